# Run by ctest as `cmake -DPROGRAM=<test program> -DDIR=<empty folder> -P homeleft.cmake`: runs the
# program with DIR as its temporary folder and fails when it leaves its temporary home there
# (every run of the suite would otherwise leave one per test program).
cmake_minimum_required(VERSION 3.18)
file(REMOVE_RECURSE "${DIR}")
file(MAKE_DIRECTORY "${DIR}")
execute_process(COMMAND ${CMAKE_COMMAND} -E env "TMPDIR=${DIR}" ${PROGRAM} RESULT_VARIABLE rc OUTPUT_VARIABLE out
                ERROR_VARIABLE out)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "${PROGRAM} failed (${rc}):\n${out}")
endif()
file(GLOB left "${DIR}/plexa-home-*")
file(REMOVE_RECURSE "${DIR}")
if(left)
  message(FATAL_ERROR "${PROGRAM} left its temporary home behind: ${left}")
endif()
