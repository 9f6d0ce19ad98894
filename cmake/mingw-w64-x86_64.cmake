# Cross-builds the Windows programs with Debian's mingw-w64 for x86_64
# (package g++-mingw-w64-x86-64). The posix thread model gives libstdc++
# its std::mutex; the programs link it statically.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)
set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# Programs built here run under Wine on this machine (ctest, tests).
set(CMAKE_CROSSCOMPILING_EMULATOR wine)
# -O2, as the Linux build. Once mingw's inlining reaches them, GCC 12 takes
# some copies inside the standard library (string concatenation, a vector
# built from an array) for overlapping, out of bounds or overread (its bugs
# 105329, 106199): those warnings are off here; the Linux builds keep them
# for the same code.
set(CMAKE_CXX_FLAGS_RELEASE_INIT "-O2 -DNDEBUG")
set(CMAKE_CXX_FLAGS_INIT "-Wno-restrict -Wno-array-bounds -Wno-stringop-overread -Wno-stringop-overflow")
