# What both Windows cross builds share, for the triple in TARVELIN_MINGW: Debian's MinGW-w64
# compilers in their POSIX-threads variant (std::thread and std::mutex are missing from GCC 12's
# win32 variant), looking for libraries and headers only in the target's own root.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_C_COMPILER ${TARVELIN_MINGW}-gcc-posix)
set(CMAKE_CXX_COMPILER ${TARVELIN_MINGW}-g++-posix)
set(CMAKE_RC_COMPILER ${TARVELIN_MINGW}-windres)
set(CMAKE_OBJDUMP ${TARVELIN_MINGW}-objdump)

set(CMAKE_FIND_ROOT_PATH /usr/${TARVELIN_MINGW})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
