# Cross-build for 64-bit Windows with Debian's MinGW-w64 (POSIX threads).
#   cmake -S . -B build-windows -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)
set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
# Test programs run through Wine when ctest starts them.
find_program(QUENDAL_WINE NAMES wine64 wine PATHS /usr/lib/wine)
find_program(QUENDAL_SETARCH setarch)
if(QUENDAL_WINE AND QUENDAL_SETARCH)
  # Debian's Wine runs without its preloader, which would reserve the
  # addresses Windows needs before anything else is mapped. Linux places the
  # loader's heap anywhere in a gigabyte above it, so now and then the heap
  # covers the shared user data at 0x7ffe0000 and the program never starts
  # ("failed to map the shared user data: c0000018"; cmd then reports the
  # command as unknown). Without randomization (setarch -R, inherited by
  # every Wine process started from it) the heap starts right after the
  # loader, far below.
  set(CMAKE_CROSSCOMPILING_EMULATOR ${QUENDAL_SETARCH} -R ${QUENDAL_WINE})
elseif(QUENDAL_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${QUENDAL_WINE})
endif()
