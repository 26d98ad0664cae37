# Cross-compiles for Windows x86-64 with Debian's MinGW-w64 GCC, the posix
# thread model (std::thread and std::mutex need it).
#
# QV_WINDOWS_SYSROOT names the folder holding the target libraries built for
# this toolchain (scripts/build-windows.sh makes it); find_* calls look there
# and in MinGW's own tree only, never in the build machine's libraries.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(QV_WINDOWS_TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${QV_WINDOWS_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${QV_WINDOWS_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${QV_WINDOWS_TRIPLE}-windres)

# try_compile projects read this file again and need the same sysroot.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES QV_WINDOWS_SYSROOT)

set(CMAKE_FIND_ROOT_PATH /usr/${QV_WINDOWS_TRIPLE})
if(QV_WINDOWS_SYSROOT)
    list(PREPEND CMAKE_FIND_ROOT_PATH "${QV_WINDOWS_SYSROOT}")
endif()

# Programs (juceaide among them) run on the build machine; libraries, headers
# and package files come from the target's trees only.
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
