# Read by cpack: the carried operating system joins the package's
# description when scripts/package names it.
if(FENNIK_CARRIED_OS)
  string(APPEND CPACK_DEBIAN_PACKAGE_DESCRIPTION
         "\n.\nIt carries the Fennik 5 operating system ${FENNIK_CARRIED_OS}.")
endif()
