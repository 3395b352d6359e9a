# Runs TOOL with ARGS ("|"-separated) and compares its standard output with
# the GOLDEN file; any difference or a failing run fails the test.
string(REPLACE "|" ";" arguments "${ARGS}")
execute_process(COMMAND ${TOOL} ${arguments} OUTPUT_VARIABLE output ERROR_VARIABLE errors RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${TOOL} ${arguments} exited with ${status}: ${errors}")
endif()
file(READ ${GOLDEN} expected)
if(NOT output STREQUAL expected)
  file(WRITE ${OUTPUT} "${output}")
  message(FATAL_ERROR "output differs from ${GOLDEN}; written to ${OUTPUT}")
endif()
