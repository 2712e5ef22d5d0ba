# Cross-compiling for 64-bit Windows with Debian's MinGW-w64 (the posix thread
# model, whose C++ runtime has std::thread and std::mutex).
# MARVOK_WINDOWS_PREFIX names the folder where scripts/build-windows installs
# the Windows builds of the third-party libraries; only it and the MinGW-w64
# system folder are searched, never the Linux libraries of the build machine.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(MINGW_TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${MINGW_TRIPLE}-windres)
set(CMAKE_AR ${MINGW_TRIPLE}-ar CACHE FILEPATH "")
set(CMAKE_RANLIB ${MINGW_TRIPLE}-ranlib CACHE FILEPATH "")

set(CMAKE_FIND_ROOT_PATH /usr/${MINGW_TRIPLE})
if(DEFINED ENV{MARVOK_WINDOWS_PREFIX})
  set(MARVOK_WINDOWS_PREFIX $ENV{MARVOK_WINDOWS_PREFIX})
endif()
if(MARVOK_WINDOWS_PREFIX)
  list(APPEND CMAKE_FIND_ROOT_PATH ${MARVOK_WINDOWS_PREFIX})
  list(APPEND CMAKE_PREFIX_PATH ${MARVOK_WINDOWS_PREFIX})
endif()
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# One self-contained .exe: the C++ runtime, libgcc and winpthread linked in,
# so that only DLLs that come with Windows are needed.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
