# Runs fennik5-cli.exe once under wine and checks its exit code and what it
# printed: cmake -DPROGRAM=... -DEMULATOR=wine -DARGS="a;b" -DCODE=0
# -DMATCH=regex -P CheckCli.cmake
execute_process(COMMAND ${EMULATOR} ${PROGRAM} ${ARGS}
                RESULT_VARIABLE code OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT code STREQUAL CODE)
  message(FATAL_ERROR "fennik5-cli ${ARGS}: exit code ${code}, not ${CODE}\n${out}\n${err}")
endif()
if(NOT "${out}${err}" MATCHES "${MATCH}")
  message(FATAL_ERROR "fennik5-cli ${ARGS}: no \"${MATCH}\" in\n${out}\n${err}")
endif()
