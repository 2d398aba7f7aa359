# A test program that ctest runs as one test (its cases share one private server, or it is a
# script) is registered with ravelin_add_test, which takes add_test's NAME/COMMAND form. ctest then
# reports it skipped when it passed but skipped cases (GoogleTest's "[  SKIPPED ]", or a line
# "SKIPPED: why" from a script), and failed when it failed, whatever it skipped. Tests of
# gtest_discover_tests need nothing: each case is its own test and CMake sets its skip pattern.
function(ravelin_add_test)
  cmake_parse_arguments(PARSE_ARGV 0 arg "COMMAND_EXPAND_LISTS" "NAME;WORKING_DIRECTORY" "COMMAND;CONFIGURATIONS")
  # the program in front becomes the runner's first argument; a target name as add_test takes it
  list(GET arg_COMMAND 0 program)
  if(TARGET ${program})
    get_target_property(type ${program} TYPE)
    if(type STREQUAL "EXECUTABLE")
      # replaced as text: list(POP_FRONT) would split the arguments that hold a ";"
      string(LENGTH "${program}" length)
      string(SUBSTRING "${arg_COMMAND}" ${length} -1 arguments)
      set(arg_COMMAND "$<TARGET_FILE:${program}>${arguments}")
    endif()
  endif()
  set(more)
  if(arg_WORKING_DIRECTORY)
    list(APPEND more WORKING_DIRECTORY ${arg_WORKING_DIRECTORY})
  endif()
  if(arg_CONFIGURATIONS)
    list(APPEND more CONFIGURATIONS ${arg_CONFIGURATIONS})
  endif()
  if(arg_COMMAND_EXPAND_LISTS)
    list(APPEND more COMMAND_EXPAND_LISTS)
  endif()
  add_test(NAME ${arg_NAME} ${more}
    COMMAND bash ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/run_whole_test.sh ${arg_COMMAND})
  set_tests_properties(${arg_NAME} PROPERTIES SKIP_REGULAR_EXPRESSION "(^|\n)whole-test: skipped")
  set_property(GLOBAL APPEND PROPERTY RAVELIN_WHOLE_TESTS ${arg_NAME})
endfunction()

# Called once at the end of the top level: a test registered with add_test itself would report
# "Passed" with every case skipped, so the configuration stops and names it.
function(ravelin_check_whole_tests)
  get_property(whole GLOBAL PROPERTY RAVELIN_WHOLE_TESTS)
  set(plain)
  set(dirs ${CMAKE_SOURCE_DIR})
  while(dirs)
    list(POP_FRONT dirs dir)
    get_property(tests DIRECTORY ${dir} PROPERTY TESTS)
    foreach(test IN LISTS tests)
      if(NOT test IN_LIST whole)
        list(APPEND plain "${test} (${dir})")
      endif()
    endforeach()
    get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
    list(APPEND dirs ${subdirs})
  endwhile()
  if(plain)
    list(JOIN plain "\n  " plain)
    message(FATAL_ERROR "Register these tests with ravelin_add_test (tests/support/whole_test.cmake) "
      "instead of add_test, so that ctest reports their skipped cases as skipped:\n  ${plain}")
  endif()
endfunction()
