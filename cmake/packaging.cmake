# Install rules and the Debian package libsqlite3-mod-regex.
#
# The module goes where Debian keeps SQLite extensions that hosts load by
# path, /usr/lib/sqlite3/ (not the multiarch library directory: nothing links
# against it, and every host names the file itself). The preload library goes
# beside it, since it loads the regex.so in its own directory.

set(REGEX_PACKAGE_NAME libsqlite3-mod-regex)
set(REGEX_MODULE_DIR lib/sqlite3)
set(REGEX_DOC_DIR share/doc/${REGEX_PACKAGE_NAME})

# A loaded module needs no execute bit; Debian ships shared objects as 0644.
set(REGEX_MODULES regex)
if(TARGET regex_preload)
  list(APPEND REGEX_MODULES regex_preload)
endif()
install(TARGETS ${REGEX_MODULES}
  LIBRARY DESTINATION ${REGEX_MODULE_DIR}
  PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
install(FILES README.md docs/guide.md DESTINATION ${REGEX_DOC_DIR})

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ${REGEX_PACKAGE_NAME})
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "libsqlite3-mod-regex maintainers <maintainers@example.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
  "SQLite extension: case-insensitive Perl-compatible regex() function")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
  "Loadable SQLite extension that adds regex(subject, pattern): 1 when the
pattern, a Perl-compatible regular expression matched without regard to
letter case, matches a non-empty part of the UTF-8 subject, else 0. Load it
with .load /usr/lib/sqlite3/regex in the sqlite3 shell, or with the load
extension call of any SQLite binding. A program linked with the shared SQLite
library that loads no extension itself gets the function on every connection
when started with LD_PRELOAD=/usr/lib/sqlite3/regex_preload.so.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION libs)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# Depends names the packages of what the libraries link: glibc from the
# floor (cmake/glibc-floor.cmake), and libgcc_s from the newest GCC_ symbol
# version the unwinder's calls take (GCC_4.2.0). Not dpkg-shlibdeps: it reads
# the libpthread and libdl named for a glibc older than 2.34 as needing 2.34.
# SQLite itself is the host's, not a dependency, since the module reaches it
# only through the host's routine table.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6 (>= ${REGEX_GLIBC_FLOOR}), libgcc-s1 (>= 4.2)")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS sqlite3)
set(CPACK_STRIP_FILES ON)

include(CPack)
