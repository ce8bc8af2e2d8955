# Prints "yes" when the package version file VERSION_FILE accepts a request for
# PACKAGE_FIND_VERSION (major.minor), as find_package asks it, and "no" otherwise.
#   cmake -DPACKAGE_FIND_VERSION=1.0 -DVERSION_FILE=... -P version_answer.cmake
string(REPLACE "." ";" parts ${PACKAGE_FIND_VERSION})
list(GET parts 0 PACKAGE_FIND_VERSION_MAJOR)
list(GET parts 1 PACKAGE_FIND_VERSION_MINOR)
set(PACKAGE_FIND_VERSION_PATCH 0)
set(PACKAGE_FIND_VERSION_TWEAK 0)
set(PACKAGE_FIND_VERSION_COUNT 2)
include(${VERSION_FILE})
if(PACKAGE_VERSION_COMPATIBLE AND NOT PACKAGE_VERSION_UNSUITABLE)
  execute_process(COMMAND ${CMAKE_COMMAND} -E echo yes)
else()
  execute_process(COMMAND ${CMAKE_COMMAND} -E echo no)
endif()
