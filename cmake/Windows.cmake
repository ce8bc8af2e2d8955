# The Windows build: QZPointCloudLib.dll and QZPointCloudWriter.dll with their import libraries
# (QZPointCloudLib.lib, QZPointCloudWriter.lib), linked with the static mingw runtime (and the
# loader with a static libxml2) so that they import only Windows system DLLs. Included by the
# top-level CMakeLists.txt when building for Windows; the export tables come from the .def
# files (cmake/Exports.cmake).

# Every file that includes libxml2 sees its static build; windows.h comes without the min and
# max macros.
target_compile_definitions(qz_objects PUBLIC LIBXML_STATIC PRIVATE WIN32_LEAN_AND_MEAN NOMINMAX)
target_compile_definitions(qz_writer_core PRIVATE WIN32_LEAN_AND_MEAN NOMINMAX)

# The loader's entry point hands libxml2 its thread notifications; its exception unwinder is
# readied while the DLL loads.
target_sources(QZPointCloudLib PRIVATE ${PROJECT_SOURCE_DIR}/src/cloud/DllMain.cpp
                                       ${PROJECT_SOURCE_DIR}/src/cloud/UnwinderWarmUp.cpp)

# Programs and the DLLs side by side, so that every test program finds the DLLs by name.
set(CMAKE_RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/bin)
foreach(library QZPointCloudLib QZPointCloudWriter)
  set_target_properties(${library} PROPERTIES
    PREFIX ""
    IMPORT_PREFIX ""
    IMPORT_SUFFIX ".lib"
    RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/bin)
  target_link_options(${library} PRIVATE -Wl,--no-undefined -Wl,--exclude-all-symbols)
  target_compile_definitions(${library} PRIVATE WIN32_LEAN_AND_MEAN NOMINMAX)
endforeach()
