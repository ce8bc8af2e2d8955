# Cross-compiles for 32-bit x86 Windows with mingw-w64; the programs run under wine.
#
#   cmake -S . -B build/windows/build -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-mingw-i686.cmake \
#         -DQZ_WINDOWS_DEPS=<prefix holding the cross-built libxml2 and GoogleTest>
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86)
set(QZ_MINGW_TRIPLET i686-w64-mingw32)

# The posix thread model: std::thread and std::mutex exist, which the tests need. The default
# (win32) model has neither.
set(CMAKE_C_COMPILER ${QZ_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${QZ_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${QZ_MINGW_TRIPLET}-windres)

# Float arithmetic in SSE registers: each operation rounds to 32 bits as on x86-64, where x87
# registers would keep excess precision and change the lookups' bits.
set(CMAKE_C_FLAGS_INIT "-msse2 -mfpmath=sse")
set(CMAKE_CXX_FLAGS_INIT "-msse2 -mfpmath=sse")

# The C++ runtime, libgcc and winpthreads are linked in: the DLL and the test programs import
# only Windows system DLLs.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-static")

# Headers, libraries and packages come from the mingw sysroot and the dependency prefix only.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES QZ_WINDOWS_DEPS)
set(CMAKE_FIND_ROOT_PATH /usr/${QZ_MINGW_TRIPLET})
if(QZ_WINDOWS_DEPS)
  list(APPEND CMAKE_FIND_ROOT_PATH ${QZ_WINDOWS_DEPS})
  list(APPEND CMAKE_PREFIX_PATH ${QZ_WINDOWS_DEPS})
  # pkg-config sees the cross-built libxml2 and never the host's.
  set(ENV{PKG_CONFIG_LIBDIR} ${QZ_WINDOWS_DEPS}/lib/pkgconfig)
  set(ENV{PKG_CONFIG_PATH} "")
endif()
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Test programs, test discovery included, run under wine.
find_program(QZ_WINE wine NO_CMAKE_FIND_ROOT_PATH)
if(QZ_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${QZ_WINE})
endif()
