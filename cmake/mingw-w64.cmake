# Cross-compiles for 64-bit Windows with Debian's mingw-w64 (the posix thread
# model, which C++ threads and thread_local need):
#   cmake -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake [-DCMAKE_FIND_ROOT_PATH=PREFIX] ...
# Libraries built for Windows outside the toolchain (PCRE, say) are found under
# the prefixes given in CMAKE_FIND_ROOT_PATH, by find_* and by pkg-config alike,
# and never on the build machine's own system.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(MINGW_TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${MINGW_TRIPLE}-windres)

list(APPEND CMAKE_FIND_ROOT_PATH /usr/${MINGW_TRIPLE})
# try_compile reads this file again, in the same process and so with the same
# environment: it must see the same prefixes.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES CMAKE_FIND_ROOT_PATH)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# pkg-config reads the .pc files of the target's prefixes only, so that the
# build machine's own libraries (its libpcre, say) can never stand in.
set(mingw_pkg_config_dirs "")
foreach(root IN LISTS CMAKE_FIND_ROOT_PATH)
  list(APPEND mingw_pkg_config_dirs ${root}/lib/pkgconfig ${root}/share/pkgconfig)
endforeach()
string(REPLACE ";" ":" mingw_pkg_config_dirs "${mingw_pkg_config_dirs}")
set(ENV{PKG_CONFIG_LIBDIR} "${mingw_pkg_config_dirs}")
unset(ENV{PKG_CONFIG_PATH})
