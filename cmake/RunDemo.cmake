# Script run by the `demo` target; see Demo.cmake.
file(REMOVE_RECURSE "${FOLDER}")
file(MAKE_DIRECTORY "${FOLDER}")

execute_process(
  COMMAND ${EMULATOR} "${MAKE_ARCHIVE}" "${FOLDER}/music.res" --tracks 8 --track-bytes 120000
          --expected "${FOLDER}/expected"
  COMMAND_ERROR_IS_FATAL ANY)

# The tool draws its frame in UTF-8 only when the locale says UTF-8 (the first non-empty of
# LC_ALL, LC_CTYPE and LANG, by its name); without it a UTF-8 terminal shows code page 437
# bytes as stray characters, so the demo says how to get the frame drawn. Windows programs
# take no locale from the environment.
set(locale "")
foreach(variable LC_ALL LC_CTYPE LANG)
  if(locale STREQUAL "" AND NOT "$ENV{${variable}}" STREQUAL "")
    set(locale "$ENV{${variable}}")
  endif()
endforeach()
string(TOLOWER "${locale}" locale)
if(NOT EMULATOR MATCHES "wine" AND NOT locale MATCHES "(^|\\.)utf-?8(@|$)")
  message(STATUS "No UTF-8 locale is set, so the banner's frame is code page 437 bytes, as a DOS "
                 "console shows them. On a UTF-8 terminal, "
                 "`LANG=C.UTF-8 cmake --workflow --preset demo` draws it in UTF-8.")
endif()
message(STATUS "Running ${TOOL} in ${FOLDER}")
# Under Wine, started from a terminal, the tool would find a console of its own and wait for
# Enter before it ends, as after a double-click; input from /dev/null is no console.
if(EMULATOR)
  set(input INPUT_FILE /dev/null)
endif()
execute_process(COMMAND ${EMULATOR} "${TOOL}" WORKING_DIRECTORY "${FOLDER}" RESULT_VARIABLE status
                ${input})
message("")
message(STATUS "Exit status: ${status}")

file(GLOB expected RELATIVE "${FOLDER}/expected" "${FOLDER}/expected/*.wav")
file(GLOB extracted RELATIVE "${FOLDER}/MUSIC" "${FOLDER}/MUSIC/*.wav")
list(SORT extracted)
set(mismatches 0)
foreach(name IN LISTS extracted)
  file(SIZE "${FOLDER}/MUSIC/${name}" size)
  execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files "${FOLDER}/MUSIC/${name}"
                          "${FOLDER}/expected/${name}" RESULT_VARIABLE differs)
  if(differs)
    set(verdict "DIFFERS from the expected cut")
    math(EXPR mismatches "${mismatches} + 1")
  else()
    set(verdict "as expected")
  endif()
  message(STATUS "  MUSIC/${name}  ${size} bytes  ${verdict}")
endforeach()
list(LENGTH expected expectedCount)
list(LENGTH extracted extractedCount)
message(STATUS "${extractedCount} tracks extracted, ${expectedCount} expected; play one with "
               "`aplay ${FOLDER}/MUSIC/music01.wav` (aplay is in Debian's alsa-utils)")
if(NOT status EQUAL 0 OR mismatches GREATER 0 OR NOT extractedCount EQUAL expectedCount)
  message(FATAL_ERROR "The demo did not extract what it should.")
endif()
