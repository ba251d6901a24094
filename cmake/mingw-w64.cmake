# Cross-compiling the programs for Windows with Debian's mingw-w64 (the windows preset).
# Every program is one .exe linked statically: it needs no MinGW DLL beside it, only the
# system's own.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(PANTALLA_MINGW_TRIPLE x86_64-w64-mingw32)

set(CMAKE_CXX_COMPILER ${PANTALLA_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${PANTALLA_MINGW_TRIPLE}-windres)
set(CMAKE_STRIP ${PANTALLA_MINGW_TRIPLE}-strip)

set(CMAKE_FIND_ROOT_PATH /usr/${PANTALLA_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
