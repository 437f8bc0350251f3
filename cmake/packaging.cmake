# Install rules, and the licence files that travel with every artefact made
# from this build tree.
#
# The module goes where Debian keeps SQLite extensions that hosts load by
# path, /usr/lib/sqlite3/ (not the multiarch library directory: nothing links
# against it, and every host names the file itself). The preload library goes
# beside it, since it loads the regex.so in its own directory. The packages
# themselves are made by scripts/release from the built libraries
# (packages/debian, packages/npm, packages/python).

set(REGEX_MODULE_DIR lib/sqlite3)
set(REGEX_DOC_DIR share/doc/libsqlite3-mod-regex)

# A loaded module needs no execute bit; Debian ships shared objects as 0644.
set(REGEX_MODULES regex)
if(TARGET regex_preload)
  list(APPEND REGEX_MODULES regex_preload)
endif()
install(TARGETS ${REGEX_MODULES}
  LIBRARY DESTINATION ${REGEX_MODULE_DIR}
  PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)

# BUILD_DIR/notices: our licence, the third-party notice, and the licence
# texts of what is linked in, taken from the very sources the libraries were
# built from: PCRE's from its source tree, mingw-w64's (the DLL's runtime)
# from Debian's package of it. Every package holds this folder as it is.
set(REGEX_NOTICES_DIR ${CMAKE_BINARY_DIR}/notices)
configure_file(LICENSE ${REGEX_NOTICES_DIR}/LICENSE COPYONLY)
configure_file(packages/notices/THIRD-PARTY-NOTICES.md ${REGEX_NOTICES_DIR}/THIRD-PARTY-NOTICES.md COPYONLY)
configure_file(${pcre_source}/LICENCE ${REGEX_NOTICES_DIR}/PCRE-LICENCE COPYONLY)
if(WIN32)
  set(mingw_copyright /usr/share/doc/mingw-w64-x86-64-dev/copyright)
  if(NOT EXISTS ${mingw_copyright})
    message(FATAL_ERROR "no ${mingw_copyright}: the DLL's runtime licence must ship with it")
  endif()
  configure_file(${mingw_copyright} ${REGEX_NOTICES_DIR}/MINGW-W64-COPYRIGHT COPYONLY)
endif()
install(DIRECTORY ${REGEX_NOTICES_DIR}/ DESTINATION ${REGEX_DOC_DIR})
install(FILES README.md DESTINATION ${REGEX_DOC_DIR})
install(DIRECTORY docs/ DESTINATION ${REGEX_DOC_DIR}/docs FILES_MATCHING PATTERN "*.md")
