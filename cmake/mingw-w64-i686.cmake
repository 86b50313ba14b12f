# 32-bit Windows with Debian's MinGW-w64 cross compiler. The POSIX-threads variant is used:
# its libstdc++ has the whole thread support library (std::thread and std::mutex are missing
# from GCC 12's win32 variant). Linked statically, it adds no DLL.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86)

set(TARVELIN_MINGW i686-w64-mingw32)
set(CMAKE_C_COMPILER ${TARVELIN_MINGW}-gcc-posix)
set(CMAKE_CXX_COMPILER ${TARVELIN_MINGW}-g++-posix)
set(CMAKE_RC_COMPILER ${TARVELIN_MINGW}-windres)
set(CMAKE_OBJDUMP ${TARVELIN_MINGW}-objdump)

set(CMAKE_FIND_ROOT_PATH /usr/${TARVELIN_MINGW})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
