# fennik_windows_program(TARGET DESCRIPTION): gives a Windows executable its
# version resource (from the project's version) and our application
# manifest: asInvoker, per-monitor-v2 DPI awareness, the supported systems
# and the common controls 6. The toolkit's own manifest is left out, as a
# program has one manifest only. Called after the target's other resources.
function(fennik_windows_program target description)
  set(FENNIK_RC_NAME ${target})
  set(FENNIK_RC_FILE ${target}.exe)
  set(FENNIK_RC_DESCRIPTION "${description}")
  set(FENNIK_RC_VERSION_DOTS ${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR}.${PROJECT_VERSION_PATCH}.0)
  set(FENNIK_RC_VERSION_COMMAS ${PROJECT_VERSION_MAJOR},${PROJECT_VERSION_MINOR},${PROJECT_VERSION_PATCH},0)
  set(dir ${CMAKE_CURRENT_BINARY_DIR}/${target})
  set(FENNIK_RC_MANIFEST ${dir}/${target}.manifest)
  configure_file(${CMAKE_CURRENT_SOURCE_DIR}/windows/program.manifest.in ${FENNIK_RC_MANIFEST} @ONLY)
  configure_file(${CMAKE_CURRENT_SOURCE_DIR}/windows/version.rc.in ${dir}/version.rc @ONLY)

  # A target with embedded resources has one resource script (see
  # EmbedResource.cmake): the version joins it, after the toolkit's
  # manifest is switched off. Without one, the version is its own script.
  get_target_property(lines ${target} FENNIK_RC_LINES)
  if(lines)
    set_property(TARGET ${target} APPEND PROPERTY FENNIK_RC_PREAMBLE "#define wxUSE_NO_MANIFEST 1")
    set_property(TARGET ${target} APPEND PROPERTY FENNIK_RC_LINES "#include \"${dir}/version.rc\"")
    get_target_property(binary_dir ${target} BINARY_DIR)
    set_property(SOURCE ${binary_dir}/${target}_resources/resources.rc TARGET_DIRECTORY ${target}
                 APPEND PROPERTY OBJECT_DEPENDS ${dir}/version.rc ${FENNIK_RC_MANIFEST})
  else()
    target_sources(${target} PRIVATE ${dir}/version.rc)
    set_property(SOURCE ${dir}/version.rc TARGET_DIRECTORY ${target} APPEND PROPERTY
                 OBJECT_DEPENDS ${FENNIK_RC_MANIFEST})
  endif()
endfunction()
