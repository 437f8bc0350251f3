# The one way a test joins the suite. Each test carries its folder's label,
# set at the top of the folder's CMakeLists.txt with
# regex_test_folder(<label>) (a subfolder inherits it), so that
# `ctest -L <label>` runs one folder, and any LABELS given besides (`threads`
# for the tests ThreadSanitizer runs).
#
#   regex_add_test(PROGRAM <target> SOURCES <file>... [LIBRARIES <lib>...]
#                  [PREFIX <prefix>] [LABELS <label>...] [PROPERTIES <name> <value>...])
#     A GoogleTest program; every test in it becomes a CTest test of its own,
#     run in a process of its own, named <prefix><suite>.<test>.
#
#   regex_add_test(NAME <name> COMMAND <command>... [LABELS <label>...]
#                  [PROPERTIES <name> <value>...])
#     Any other program or script; it passes when it exits with 0.
include(GoogleTest)

function(regex_test_folder label)
  set_property(DIRECTORY PROPERTY LABELS ${label})
endfunction()

# Under ThreadSanitizer, every test reads the suppressions of the races it
# reports that are none (each explained in the file).
if(REGEX_SANITIZE MATCHES "thread")
  set(regex_test_environment
      ENVIRONMENT "TSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/tests/thread_sanitizer.supp")
endif()

function(regex_add_test)
  cmake_parse_arguments(PARSE_ARGV 0 test "" "PROGRAM;NAME;PREFIX"
                        "SOURCES;LIBRARIES;COMMAND;LABELS;PROPERTIES")
  if(test_PROGRAM)
    add_executable(${test_PROGRAM} ${test_SOURCES})
    target_link_libraries(${test_PROGRAM} PRIVATE ${test_LIBRARIES} GTest::gtest_main)
    gtest_discover_tests(${test_PROGRAM} TEST_PREFIX "${test_PREFIX}"
                         PROPERTIES ${regex_test_environment} LABELS "${test_LABELS}"
                                    ${test_PROPERTIES})
  else()
    add_test(NAME ${test_NAME} COMMAND ${test_COMMAND})
    set_tests_properties(${test_NAME} PROPERTIES ${regex_test_environment} LABELS "${test_LABELS}"
                                                 ${test_PROPERTIES})
  endif()
endfunction()
