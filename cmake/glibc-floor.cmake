# Holds a Linux library to glibc 2.17 (src/platform/glibc_floor.cpp says how
# and why):
#   regex_hold_to_glibc_floor(TARGET [THREADS] [DYNAMIC_LOADING])
# THREADS for a library that calls pthread functions (the C++ runtime does),
# DYNAMIC_LOADING for one that calls dlopen and its kin. Only the wrappers a
# library calls stay in it: its unused sections are dropped.
set(REGEX_GLIBC_FLOOR 2.17)

function(regex_hold_to_glibc_floor target)
  cmake_parse_arguments(PARSE_ARGV 1 uses "THREADS;DYNAMIC_LOADING" "" "")
  set(wrapped "")
  set(dependencies "")
  if(uses_THREADS)
    list(APPEND wrapped pthread_create pthread_join pthread_once __pthread_key_create
                        pthread_getattr_np pthread_attr_getstack pthread_attr_setstacksize)
    list(APPEND dependencies libpthread.so.0)
  endif()
  if(uses_DYNAMIC_LOADING)
    list(APPEND wrapped dlopen dlsym dladdr dlerror)
    list(APPEND dependencies libdl.so.2)
  endif()
  set(floor_source ${PROJECT_SOURCE_DIR}/src/platform/glibc_floor.cpp)
  target_sources(${target} PRIVATE ${floor_source})
  # .symver is a directive of the assembler: the file is compiled to an
  # object, not to the intermediate code of a link-time-optimised build.
  set_source_files_properties(${floor_source} TARGET_DIRECTORY ${target}
                              PROPERTIES COMPILE_OPTIONS "-fno-lto;-ffunction-sections")
  list(TRANSFORM wrapped PREPEND -Wl,--wrap=)
  list(TRANSFORM dependencies PREPEND -l:)
  target_link_options(${target} PRIVATE ${wrapped} -Wl,--gc-sections)
  # Named even though nothing binds to them where the library is built, to
  # hold the base versions on a glibc older than 2.34.
  target_link_libraries(${target} PRIVATE -Wl,--push-state,--no-as-needed ${dependencies}
                                          -Wl,--pop-state)
endfunction()
