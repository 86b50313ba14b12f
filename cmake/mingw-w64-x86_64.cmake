# 64-bit Windows with Debian's MinGW-w64 cross compiler. Linked statically, it adds no DLL.
set(CMAKE_SYSTEM_PROCESSOR AMD64)
set(TARVELIN_MINGW x86_64-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64-common.cmake)
