# Runs the built tool under Valgrind's memcheck on a generated archive, once through to the end
# and once into a refused write; each run must report no memory error and no leak, and the
# extracted tracks must be the generator's own cut.
#
#   cmake -DVALGRIND=... -DTOOL=... -DMAKE_ARCHIVE=... -P ValgrindRun.cmake
#
# It works in a new folder of its own under TMPDIR, removed when the run passes and kept for a
# look when it fails.
if(NOT VALGRIND)
  message("valgrind is not installed: skipped")
  return()
endif()

set(temporary "$ENV{TMPDIR}")
if(NOT temporary)
  set(temporary /tmp)
endif()
execute_process(COMMAND mktemp -d "${temporary}/chordsiphonator-valgrind-XXXXXX"
                OUTPUT_VARIABLE FOLDER OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
message("working in ${FOLDER}")
execute_process(
  COMMAND "${MAKE_ARCHIVE}" "${FOLDER}/music.res" --tracks 6 --track-bytes 150000 --seed 4
          --expected "${FOLDER}/expected"
  OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)

# A distinct status for memcheck's findings, apart from the tool's own 0 and 1.
set(kMemcheckFound 99)

function(run_under_memcheck expected_status)
  execute_process(
    COMMAND ${LIMIT} "${VALGRIND}" --error-exitcode=${kMemcheckFound} --leak-check=full
            --show-leak-kinds=all --errors-for-leak-kinds=all "${TOOL}"
    WORKING_DIRECTORY "${FOLDER}" RESULT_VARIABLE status OUTPUT_VARIABLE output
    ERROR_VARIABLE report)
  if(NOT status EQUAL expected_status)
    message(FATAL_ERROR "status ${status}, not ${expected_status}\n${output}\n${report}")
  endif()
  if(NOT report MATCHES "ERROR SUMMARY: 0 errors" OR NOT report MATCHES "in use at exit: 0 bytes")
    message(FATAL_ERROR "memcheck found errors or leaks:\n${report}")
  endif()
endfunction()

run_under_memcheck(0)
file(GLOB expected RELATIVE "${FOLDER}/expected" "${FOLDER}/expected/*.wav")
file(GLOB extracted RELATIVE "${FOLDER}/MUSIC" "${FOLDER}/MUSIC/*.wav")
if(NOT expected STREQUAL extracted)
  message(FATAL_ERROR "extracted [${extracted}], expected [${expected}]")
endif()
foreach(name IN LISTS expected)
  execute_process(COMMAND "${CMAKE_COMMAND}" -E compare_files "${FOLDER}/MUSIC/${name}"
                          "${FOLDER}/expected/${name}" RESULT_VARIABLE differs)
  if(differs)
    message(FATAL_ERROR "MUSIC/${name} differs from the expected cut")
  endif()
endforeach()

# The same archive again, with a file-size limit below the first track.
find_program(PRLIMIT_PROGRAM prlimit)
if(PRLIMIT_PROGRAM)
  set(LIMIT "${PRLIMIT_PROGRAM}" --fsize=100000)
  run_under_memcheck(1)
  message("memcheck: no errors and no leaks, in a complete run and in a failed one")
else()
  message("memcheck: no errors and no leaks in a complete run; no prlimit for a failed one")
endif()
file(REMOVE_RECURSE "${FOLDER}")
