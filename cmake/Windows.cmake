# The Windows build: QZPointCloudLib.dll with its import library QZPointCloudLib.lib, linked
# with a static libxml2 and the static mingw runtime so that it imports only Windows system
# DLLs. Included by the top-level CMakeLists.txt when building for Windows.

# Every file that includes libxml2 sees its static build; windows.h comes without the min and
# max macros.
target_compile_definitions(qz_objects PUBLIC LIBXML_STATIC PRIVATE WIN32_LEAN_AND_MEAN NOMINMAX)

# The export table: the six functions, undecorated, ordinals 1 to 6 in name order. The entry
# point hands libxml2 its thread notifications.
target_sources(QZPointCloudLib PRIVATE ${CMAKE_SOURCE_DIR}/src/QZPointCloudLib.def
                                       ${CMAKE_SOURCE_DIR}/src/cloud/DllMain.cpp)
set_target_properties(QZPointCloudLib PROPERTIES
  PREFIX ""
  IMPORT_PREFIX ""
  IMPORT_SUFFIX ".lib"
  LINK_DEPENDS ${CMAKE_SOURCE_DIR}/src/QZPointCloudLib.def
  LINK_OPTIONS "-Wl,--no-undefined;-Wl,--exclude-all-symbols")
target_compile_definitions(QZPointCloudLib PRIVATE WIN32_LEAN_AND_MEAN NOMINMAX)

# Programs and the DLL side by side, so that every test program finds the DLL by name.
set(CMAKE_RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin)
set_target_properties(QZPointCloudLib PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin)
