# Initial cache for regex.dll (cmake -C windows/dll-settings.cmake), beside the
# toolchain file cmake/mingw-w64.cmake.
set(CMAKE_BUILD_TYPE Release CACHE STRING "")
set(REGEX_WERROR ON CACHE BOOL "")
# The test suite and the benchmark are Linux programs (GoogleTest, the
# system's SQLite); the DLL is tested under wine by the programs in windows/.
set(REGEX_TESTS OFF CACHE BOOL "")
set(REGEX_BENCH OFF CACHE BOOL "")
# The DLL carries its C and C++ runtime (libstdc++, libgcc, winpthread) so
# that it needs nothing but Windows' own DLLs, and exports only what is marked
# __declspec(dllexport): sqlite3_extension_init.
set(CMAKE_MODULE_LINKER_FLAGS "-static -s -Wl,--exclude-all-symbols" CACHE STRING "")
