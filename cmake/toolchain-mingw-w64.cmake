# Cross-compiling for 64-bit Windows with Debian's MinGW-w64 (POSIX threads).
# ZQ3_WINDOWS_PREFIX (environment or cache) is the folder holding the Qt,
# libtorrent and OpenSSL built for Windows by scripts/build-windows.sh.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(_zq3_triple x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${_zq3_triple}-gcc-posix)
set(CMAKE_CXX_COMPILER ${_zq3_triple}-g++-posix)
set(CMAKE_RC_COMPILER ${_zq3_triple}-windres)
set(CMAKE_AR ${_zq3_triple}-gcc-ar-posix CACHE FILEPATH "")
set(CMAKE_RANLIB ${_zq3_triple}-gcc-ranlib-posix CACHE FILEPATH "")

if(NOT ZQ3_WINDOWS_PREFIX AND DEFINED ENV{ZQ3_WINDOWS_PREFIX})
  set(ZQ3_WINDOWS_PREFIX "$ENV{ZQ3_WINDOWS_PREFIX}")
endif()
set(ZQ3_WINDOWS_PREFIX "${ZQ3_WINDOWS_PREFIX}" CACHE PATH
    "the Windows builds of Qt, libtorrent and OpenSSL")

# Libraries and headers come only from the MinGW sysroot and the prefix; programs
# (moc, rcc, windres) from the build machine.
set(CMAKE_FIND_ROOT_PATH ${ZQ3_WINDOWS_PREFIX} /usr/${_zq3_triple})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Boost is header-only here; its headers are the build machine's (libboost-dev),
# seen through a folder of their own so that /usr/include never enters the path.
if(ZQ3_WINDOWS_PREFIX)
  set(Boost_INCLUDE_DIR "${ZQ3_WINDOWS_PREFIX}/boost-include" CACHE PATH "")
  set(Boost_NO_BOOST_CMAKE ON CACHE BOOL "")
endif()
