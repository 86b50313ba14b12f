# 32-bit Windows with Debian's MinGW-w64 cross compiler. Linked statically, it adds no DLL.
set(CMAKE_SYSTEM_PROCESSOR x86)
set(TARVELIN_MINGW i686-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64-common.cmake)
