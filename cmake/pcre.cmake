# PCRE 8, built from source into a static library that only this project
# links, with its symbols hidden: the library's copy of PCRE is its own, so
# PCRE's process-wide hooks (allocation, callouts) are the library's alone
# and no other user of PCRE in the host process sees them or is seen.
#
# The source is Debian's pcre3 source package, fetched once into .deps/ at
# the top of the repository, or any PCRE 8.x source tree given as
# -DREGEX_PCRE_SOURCE_DIR=DIR. It is built with Debian's settings: UTF-8,
# Unicode properties, the JIT, newline LF, match and recursion limits of
# 10,000,000, 2-byte links; but the interpreter's recursion is kept on the
# heap (NO_RECURSE), in frames src/engine/match_frames.h hands out, so that a
# match's depth does not depend on the calling thread's stack.
#
# Defines the target regex_pcre, whose users get <pcre.h>.

set(REGEX_PCRE_SOURCE_DIR "" CACHE PATH "PCRE 8.x source tree (default: Debian's pcre3 source package, fetched)")

set(pcre_source ${REGEX_PCRE_SOURCE_DIR})
if(NOT pcre_source)
  set(pcre_deps ${CMAKE_CURRENT_LIST_DIR}/../.deps/sources)
  if(NOT EXISTS ${pcre_deps}/pcre3/pcre_compile.c)
    message(STATUS "Fetching Debian's pcre3 source package into ${pcre_deps}")
    execute_process(
      COMMAND ${CMAKE_CURRENT_LIST_DIR}/../scripts/debian-source ${pcre_deps} pcre3
      RESULT_VARIABLE fetched)
    if(NOT fetched EQUAL 0)
      message(FATAL_ERROR "Could not fetch Debian's pcre3 source package; "
                          "give a PCRE 8.x source tree with -DREGEX_PCRE_SOURCE_DIR=DIR")
    endif()
  endif()
  get_filename_component(pcre_source ${pcre_deps}/pcre3 REALPATH)
endif()
if(NOT EXISTS ${pcre_source}/pcre_compile.c OR NOT EXISTS ${pcre_source}/pcre.h.generic)
  message(FATAL_ERROR "${pcre_source} is not a PCRE 8.x source tree")
endif()

# The generated files a PCRE build makes for itself: the public header, the
# default character tables, and a config.h with the settings above (every
# setting PCRE's generic config leaves out, then the generic one for the rest).
set(pcre_generated ${CMAKE_CURRENT_BINARY_DIR}/regex_pcre)
configure_file(${pcre_source}/pcre.h.generic ${pcre_generated}/pcre.h COPYONLY)
configure_file(${pcre_source}/pcre_chartables.c.dist ${pcre_generated}/pcre_chartables.c COPYONLY)
file(WRITE ${pcre_generated}/config.h.new
"#define SUPPORT_PCRE8 1
#define SUPPORT_UTF 1
#define SUPPORT_UCP 1
#define SUPPORT_JIT 1
#define HAVE_STDINT_H 1
#define HAVE_INTTYPES_H 1
#define HAVE_LIMITS_H 1
#define HAVE_STRING_H 1
#define HAVE_STDLIB_H 1
#define HAVE_MEMMOVE 1
#define NEWLINE 10
#define LINK_SIZE 2
#define MATCH_LIMIT 10000000
#define MATCH_LIMIT_RECURSION 10000000
#define PARENS_NEST_LIMIT 250
#define POSIX_MALLOC_THRESHOLD 10
#define NO_RECURSE 1
#include \"${pcre_source}/config.h.generic\"
")
file(COPY_FILE ${pcre_generated}/config.h.new ${pcre_generated}/config.h ONLY_IF_DIFFERENT)

# The JIT compiler comes in through a file of ours that includes
# pcre_jit_compile.c and adds fork handlers for its allocator's lock.
set(pcre_sources
  pcre_byte_order.c pcre_compile.c pcre_config.c pcre_dfa_exec.c pcre_exec.c
  pcre_fullinfo.c pcre_get.c pcre_globals.c pcre_maketables.c
  pcre_newline.c pcre_ord2utf8.c pcre_refcount.c pcre_string_utils.c pcre_study.c
  pcre_tables.c pcre_ucd.c pcre_valid_utf8.c pcre_version.c pcre_xclass.c)
list(TRANSFORM pcre_sources PREPEND ${pcre_source}/)
set(pcre_jit_source ${CMAKE_CURRENT_LIST_DIR}/../src/engine/pcre_jit_fork.c)
add_library(regex_pcre STATIC ${pcre_sources} ${pcre_jit_source}
                              ${pcre_generated}/pcre_chartables.c)
# config.h and pcre.h are found in the generated directory before the source
# tree, which may hold a pcre.h of its own.
target_include_directories(regex_pcre BEFORE PRIVATE ${pcre_generated} ${pcre_source})
target_include_directories(regex_pcre SYSTEM INTERFACE ${pcre_generated})
target_compile_definitions(regex_pcre PRIVATE HAVE_CONFIG_H)
# No dllimport on Windows: the library is linked in, not a DLL.
target_compile_definitions(regex_pcre PUBLIC PCRE_STATIC)
set_target_properties(regex_pcre PROPERTIES
  C_STANDARD 99
  C_VISIBILITY_PRESET hidden
  POSITION_INDEPENDENT_CODE ON)
# Third-party code, built as it is: its own warnings are not ours to fix, and
# neither is the undefined behaviour it relies on by design (pcre_exec's
# frame-size probe offsets a null pointer; option bits are shifted into the
# sign bit). AddressSanitizer and ThreadSanitizer still instrument it.
target_compile_options(regex_pcre PRIVATE -w -fno-sanitize=undefined)
# The JIT compiler reads a field of its compiler object after freeing it, on
# the path where memory runs out (the value is never used), which would end
# every out-of-memory test under AddressSanitizer; and it fills a few tables
# of constants and CPU features on first use, racing with itself when two
# threads compile their first patterns at once (each writes the same
# values), which ThreadSanitizer reports.
if(REGEX_SANITIZE MATCHES "address|thread")
  set_source_files_properties(${pcre_jit_source} PROPERTIES
    COMPILE_OPTIONS -fno-sanitize=address,thread)
endif()
