# Runs TOOL with ARGS ("|"-separated) and compares its standard output with
# the GOLDEN file; any difference or a failing run fails the test.
# The tool runs in a folder of its own under the system's temporary folder,
# removed afterwards: what its library writes where it runs (its event log)
# stays out of the build.
string(REPLACE "|" ";" arguments "${ARGS}")
execute_process(COMMAND mktemp -d --tmpdir xmodel-dump-XXXXXX OUTPUT_VARIABLE folder OUTPUT_STRIP_TRAILING_WHITESPACE)
execute_process(COMMAND ${TOOL} ${arguments} WORKING_DIRECTORY ${folder} OUTPUT_VARIABLE output ERROR_VARIABLE errors
                RESULT_VARIABLE status)
file(REMOVE_RECURSE ${folder})
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${TOOL} ${arguments} exited with ${status}: ${errors}")
endif()
file(READ ${GOLDEN} expected)
if(NOT output STREQUAL expected)
  file(WRITE ${OUTPUT} "${output}")
  message(FATAL_ERROR "output differs from ${GOLDEN}; written to ${OUTPUT}")
endif()
