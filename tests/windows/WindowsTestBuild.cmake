# The Windows test build, included by tests/CMakeLists.txt before the test programs are made:
# the POSIX calls the tests make that mingw lacks.
set(QZ_POSIX_SHIMS -include ${CMAKE_CURRENT_LIST_DIR}/PosixShims.h)
add_compile_options("$<$<COMPILE_LANGUAGE:CXX>:${QZ_POSIX_SHIMS}>")
