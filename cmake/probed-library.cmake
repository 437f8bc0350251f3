# The library built again with its engine's answers counted
# (src/engine/engine_probe.h), for the tests that ask which engine answered
# a call: regex_core_probed for programs that link the library's code,
# regex_probed.so for those that load it into SQLite, exporting
# regex_engine_answers beside the entry point. Built only when a test needs
# it, and never installed: the library that ships is regex.so, untouched.
get_target_property(regex_probed_core_sources regex_core SOURCES)
# The module's own sources, without the glibc floor's wrappers, which only
# the shipped library's link options make sense of.
get_target_property(regex_probed_module_sources regex SOURCES)
list(FILTER regex_probed_module_sources INCLUDE REGEX "src/extension/")
set(regex_probed_sources_absolute)
foreach(source IN LISTS regex_probed_core_sources ITEMS src/engine/engine_probe.cpp)
  cmake_path(ABSOLUTE_PATH source BASE_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR})
  list(APPEND regex_probed_sources_absolute ${source})
endforeach()
add_library(regex_core_probed STATIC EXCLUDE_FROM_ALL ${regex_probed_sources_absolute})
target_include_directories(regex_core_probed PUBLIC
                           $<TARGET_PROPERTY:regex_core,INTERFACE_INCLUDE_DIRECTORIES>)
target_link_libraries(regex_core_probed PUBLIC regex_pcre)
target_compile_definitions(regex_core_probed
  PRIVATE $<TARGET_PROPERTY:regex_core,COMPILE_DEFINITIONS>
  PUBLIC REGEX_ENGINE_PROBE=1)
# Compiled as the shipped library is: its options (the functions' alignment)
# and, where it has it, optimisation across its sources at link time.
target_compile_options(regex_core_probed PRIVATE $<TARGET_PROPERTY:regex_core,COMPILE_OPTIONS>)
get_target_property(regex_probed_link_time_optimization regex_core INTERPROCEDURAL_OPTIMIZATION)
# Seen by dlsym; the version script keeps every other symbol local.
set_target_properties(regex_core_probed PROPERTIES CXX_VISIBILITY_PRESET default)

add_library(regex_probed MODULE EXCLUDE_FROM_ALL ${regex_probed_module_sources})
set_target_properties(regex_probed PROPERTIES PREFIX "")
target_link_libraries(regex_probed PRIVATE regex_core_probed)
target_link_options(regex_probed PRIVATE
  -Wl,--version-script=${CMAKE_CURRENT_SOURCE_DIR}/cmake/probed-exports.map
  -Wl,--no-undefined -Wl,-z,defs -Wl,-z,nodelete)
# Its own C++ runtime, as regex.so carries, for hosts without one (the arm64
# tests under qemu-user); the sanitizers need the shared one.
if(NOT REGEX_SANITIZE)
  target_link_options(regex_probed PRIVATE -static-libstdc++)
endif()
if(regex_probed_link_time_optimization)
  set_property(TARGET regex_core_probed regex_probed PROPERTY INTERPROCEDURAL_OPTIMIZATION TRUE)
endif()
set_property(TARGET regex_probed APPEND PROPERTY LINK_DEPENDS
  ${CMAKE_CURRENT_SOURCE_DIR}/cmake/probed-exports.map)
