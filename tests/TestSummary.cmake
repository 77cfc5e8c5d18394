# Run by ctest once the tests are done (CTEST_CUSTOM_POST_TEST in the build tree's
# CTestCustom.cmake): names each skipped test with the reason it gave, which ctest itself keeps
# in its log alone, and ends with one line counting the tests that passed, failed and were
# skipped.
#
#   cmake -DLOG=<build>/Testing/Temporary/LastTest.log -P TestSummary.cmake
#
# It never fails: a summary that cannot be made is left out.
cmake_minimum_required(VERSION 3.25)
# ctest writes the log of the run under way to LOG.tmp, and gives it its name only after this
# script has run.
if(EXISTS "${LOG}.tmp")
  set(LOG "${LOG}.tmp")
elseif(NOT EXISTS "${LOG}")
  return()
endif()
file(READ "${LOG}" text)
# With the brackets, semicolons and backslashes of test output kept out of list syntax, so that
# a line is never taken for a list's syntax nor joined to the next one.
string(REPLACE "\r" "" text "${text}")
string(REPLACE "\\" "<backslash>" text "${text}")
string(REPLACE ";" "<semicolon>" text "${text}")
string(REPLACE "[" "<open>" text "${text}")
string(REPLACE "]" "<close>" text "${text}")
# As a list of pieces: each test's output whole, marked <output>, and the lines between outputs.
# A run of many failing tests leaves hundreds of megabytes of output, and a list grown a line at
# a time is copied for every line; only a skipped test's output is read line by line.
set(rule "----------------------------------------------------------")
string(REPLACE "\nOutput:\n${rule}\n<end of output>\n" "\nOutput:;<output>;<end of output>\n"
               text "${text}")
string(REPLACE "\nOutput:\n${rule}\n" "\nOutput:;<output>" text "${text}")
string(REPLACE "\n<end of output>\n" ";<end of output>\n" text "${text}")

function(restore line variable)
  string(REPLACE "<semicolon>" ";" line "${line}")
  string(REPLACE "<backslash>" "\\" line "${line}")
  string(REPLACE "<open>" "[" line "${line}")
  string(REPLACE "<close>" "]" line "${line}")
  set(${variable} "${line}" PARENT_SCOPE)
endfunction()

# A skipped test's reason: what GoogleTest prints after "file:line: Skipped", up to the
# "[  SKIPPED ]" line; from any other program, its last line of output.
function(skip_reason output variable)
  set(reason "")
  set(last "")
  set(in_reason OFF)
  foreach(line IN LISTS output)
    if(line MATCHES ": Skipped$")
      set(in_reason ON)
      set(reason "")
    elseif(in_reason AND (line STREQUAL "" OR line MATCHES "^<open>  SKIPPED <close>"))
      set(in_reason OFF)
    elseif(in_reason)
      string(APPEND reason " ${line}")
    elseif(NOT line STREQUAL "")
      set(last "${line}")
    endif()
  endforeach()
  if(reason STREQUAL "")
    set(reason "${last}")
  endif()
  string(STRIP "${reason}" reason)
  restore("${reason}" reason)
  set(${variable} "${reason}" PARENT_SCOPE)
endfunction()

set(total 0)
set(expected 0)  # how many tests the run has, as each entry numbers them
set(passed 0)
set(skipped 0)
set(skips "")
set(state between)
foreach(piece IN LISTS text)
  if(piece MATCHES "^<output>")
    string(SUBSTRING "${piece}" 8 -1 more)
    string(REPLACE "\n" ";" more "${more}")
    if(state STREQUAL "output_rule")
      set(output "${more}")
      set(state output)
    elseif(state STREQUAL "output")
      # Output that holds a log of its own, whose "Output:" and rule began this piece.
      list(APPEND output "${rule}" "${more}")
    endif()
    continue()
  endif()
  string(REPLACE "\n" ";" lines "${piece}")
  foreach(line IN LISTS lines)
    if(line MATCHES "^[0-9]+/([0-9]+) Test: (.*)$")
      set(expected "${CMAKE_MATCH_1}")
      set(name "${CMAKE_MATCH_2}")
      math(EXPR total "${total} + 1")
      set(output "")
      set(state header)
    elseif(state STREQUAL "header" AND line STREQUAL "Output:")
      set(state output_rule)
    elseif(state STREQUAL "output_rule")
      set(state output)
    elseif(state STREQUAL "output")
      if(line STREQUAL "<end of output>")
        set(state result)
      else()
        list(APPEND output "${line}")
      endif()
    elseif(state STREQUAL "result" AND line STREQUAL "Test Passed.")
      math(EXPR passed "${passed} + 1")
      set(state between)
    elseif(state STREQUAL "result" AND line STREQUAL "Test Pass Reason:")
      set(state pass_reason)
    elseif(state STREQUAL "pass_reason")
      if(line MATCHES "^Skip regular expression found")
        math(EXPR skipped "${skipped} + 1")
        skip_reason("${output}" reason)
        restore("${name}" shown)
        string(APPEND skips "  ${shown}\n      ${reason}\n")
      else()
        math(EXPR passed "${passed} + 1")
      endif()
      set(state between)
    endif()
  endforeach()
endforeach()
if(total EQUAL 0)
  return()
endif()
math(EXPR failed "${total} - ${passed} - ${skipped}")
set(summary "${total} tests: ${passed} passed, ${failed} failed, ${skipped} skipped")
# ctest may not have written every test's entry yet when it runs this script: then the counts
# are of those it has, and no test is counted as failed for a missing entry.
if(total LESS expected)
  string(CONCAT summary "${expected} tests: the log held ${total} of them when this summary "
                "was made, ${passed} passed, ${skipped} skipped (ctest's own line above counts "
                "them all)")
endif()
if(skipped GREATER 0)
  set(summary "\nSkipped, and why:\n${skips}\n${summary}")
endif()
# On standard output, which ctest shows; it drops what its post-test commands write to errors.
execute_process(COMMAND "${CMAKE_COMMAND}" -E echo "${summary}")
