# Cross-building for Windows (x86_64) with Debian's mingw-w64 compilers (posix threads).
# VQ_WINDOWS_PREFIX names the folder that holds the cross-built libogg, libvorbis and soxr
# (scripts/build_windows_deps.sh); pkg-config looks only there.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)
set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32 ${VQ_WINDOWS_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# try_compile runs this file again: the prefix goes along.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES VQ_WINDOWS_PREFIX)
if(VQ_WINDOWS_PREFIX)
  set(ENV{PKG_CONFIG_LIBDIR} "${VQ_WINDOWS_PREFIX}/lib/pkgconfig")
  set(ENV{PKG_CONFIG_PATH} "")
endif()
