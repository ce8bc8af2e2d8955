# The Windows test build, included by tests/CMakeLists.txt before the test programs are made.

# Left out: the network barrier tests of the XML cursor, which serve files over POSIX sockets,
# and the tests of the command-line tool, which is not built for Windows.
list(FILTER QZ_TEST_SOURCES EXCLUDE REGEX "/io/xml_source_test\\.cpp$")
list(FILTER QZ_TEST_SOURCES EXCLUDE REGEX "/tools/")
# Left out too: loading with failing allocations, whose replaced operator new needs POSIX's
# aligned allocation.
list(FILTER QZ_TEST_SOURCES EXCLUDE REGEX "/cloud/load_allocation_failure_test\\.cpp$")
# The pinned answers are hashes over samples whose values come from the C library's sin and
# cos, which differ between runtimes; the lookups themselves are compared bit for bit with
# Linux by lookup_bits.
list(FILTER QZ_TEST_SOURCES EXCLUDE REGEX "/spatial/pinned_answers_test\\.cpp$")

# The POSIX calls the tests make that mingw lacks.
set(QZ_POSIX_SHIMS -include ${CMAKE_CURRENT_LIST_DIR}/PosixShims.h)
add_compile_options("$<$<COMPILE_LANGUAGE:CXX>:${QZ_POSIX_SHIMS}>")
target_compile_options(qz_test_encoder PRIVATE ${QZ_POSIX_SHIMS})
