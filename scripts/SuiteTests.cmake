# Writes one CTest entry per test suite of a GoogleTest binary: run after the binary is linked.
# -D TEST_EXECUTABLE=<binary> -D TEST_FILE=<the CTest file to write> [-D PRELOAD=<library preloaded in each>]
execute_process(COMMAND ${TEST_EXECUTABLE} --gtest_list_tests
  OUTPUT_VARIABLE listing RESULT_VARIABLE status ENCODING UTF-8
  TIMEOUT 120)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${TEST_EXECUTABLE} --gtest_list_tests failed (${status}):\n${listing}")
endif()
string(REPLACE "\n" ";" lines "${listing}")
set(content "")
foreach(line IN LISTS lines)
  # Suites are the unindented lines "Name." (typed and value-parameterised ones carry a comment).
  if(line MATCHES "^([A-Za-z0-9_/]+)\\.( .*)?$")
    set(suite ${CMAKE_MATCH_1})
    string(APPEND content "add_test([=[${suite}]=] [==[${TEST_EXECUTABLE}]==] [=[--gtest_filter=${suite}.*]=])\n")
    # The suites that play the demo take the longest: ctest starts them first, so that on a fresh
    # clone (no timings kept from an earlier run) they do not queue behind the short ones at the end.
    if(suite MATCHES "Program")
      string(APPEND content "set_tests_properties([=[${suite}]=] PROPERTIES COST 100)\n")
    endif()
    if(PRELOAD)
      string(APPEND content "set_tests_properties([=[${suite}]=] PROPERTIES ENVIRONMENT [==[QM_TEST=1;LD_PRELOAD=${PRELOAD}]==])\n")
    else()
      string(APPEND content "set_tests_properties([=[${suite}]=] PROPERTIES ENVIRONMENT QM_TEST=1)\n")
    endif()
  endif()
endforeach()
file(WRITE ${TEST_FILE} "${content}")
