# Checks the Windows ZIP as a player unpacks it: one folder holding exactly chordsiphonator.exe
# (a Windows program), README.txt and LICENSE.txt, both plain ASCII with CR LF line ends, and
# NOTICES.txt (the libraries linked in, each with its licence), with CR LF line ends.
#   cmake -DZIP=chordsiphonator-1.0-win64.zip -DSCRATCH=FOLDER -P WindowsZip.cmake
# or, to make the ZIP first with cpack:
#   cmake -DCPACK=cpack -DCONFIG=build/CPackConfig.cmake -DSCRATCH=FOLDER -P WindowsZip.cmake
# The scratch folder gets a name of its own inside SCRATCH and is removed after a pass.

string(RANDOM LENGTH 10 suffix)
get_filename_component(SCRATCH "${SCRATCH}" ABSOLUTE)
set(work "${SCRATCH}/windows-zip-${suffix}")
file(MAKE_DIRECTORY "${work}/unpacked")

if(NOT ZIP)
  execute_process(COMMAND "${CPACK}" --config "${CONFIG}" -G ZIP -B "${work}/package"
                  OUTPUT_VARIABLE log ERROR_VARIABLE log RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "cpack failed:\n${log}")
  endif()
  file(GLOB ZIP "${work}/package/*.zip")
endif()
get_filename_component(ZIP "${ZIP}" ABSOLUTE)
list(LENGTH ZIP zips)
if(NOT zips EQUAL 1 OR NOT EXISTS "${ZIP}")
  message(FATAL_ERROR "Not one ZIP: '${ZIP}'")
endif()
file(ARCHIVE_EXTRACT INPUT "${ZIP}" DESTINATION "${work}/unpacked")

file(GLOB_RECURSE entries LIST_DIRECTORIES false RELATIVE "${work}/unpacked" "${work}/unpacked/*")
get_filename_component(folder "${ZIP}" NAME_WLE)
set(expected "${folder}/LICENSE.txt;${folder}/NOTICES.txt;${folder}/README.txt;${folder}/chordsiphonator.exe")
list(SORT entries)
if(NOT entries STREQUAL expected)
  message(FATAL_ERROR "The ZIP holds\n  ${entries}\nnot\n  ${expected}")
endif()

set(root "${work}/unpacked/${folder}")
file(READ "${root}/chordsiphonator.exe" head LIMIT 2 HEX)
if(NOT head STREQUAL "4d5a")  # "MZ"
  message(FATAL_ERROR "chordsiphonator.exe is no Windows program")
endif()

foreach(text README.txt LICENSE.txt)
  file(READ "${root}/${text}" bytes HEX)
  string(LENGTH "${bytes}" length)
  if(length EQUAL 0)
    message(FATAL_ERROR "${text} is empty")
  endif()
  # Each byte as two hex digits, on even offsets: a line feed must follow a carriage return,
  # a carriage return must come before a line feed, and every byte must be printable ASCII.
  string(REGEX MATCHALL ".." pairs "${bytes}")
  set(previous "")
  set(line 1)
  foreach(pair IN LISTS pairs)
    if(pair STREQUAL "0a")
      if(NOT previous STREQUAL "0d")
        message(FATAL_ERROR "${text}: line ${line} ends with a bare LF, not CR LF")
      endif()
      math(EXPR line "${line} + 1")
    elseif(previous STREQUAL "0d")
      message(FATAL_ERROR "${text}: a CR without LF on line ${line}")
    elseif(NOT pair STREQUAL "0d" AND NOT pair MATCHES "^[2-7][0-9a-f]$")
      message(FATAL_ERROR "${text}: byte 0x${pair} on line ${line} is no printable ASCII")
    endif()
    set(previous "${pair}")
  endforeach()
  if(NOT previous STREQUAL "0a")
    message(FATAL_ERROR "${text}: the last line has no CR LF")
  endif()
  math(EXPR lines "${line} - 1")
  message(STATUS "${text}: ${lines} lines, ASCII, CR LF")
endforeach()

file(READ "${root}/README.txt" readme)
foreach(topic "chordsiphonator.exe" "MUSIC.RES" "musicNN.wav" "Press Enter to close this window."
              ".\\chordsiphonator" "More info" "Run anyway" "--help" "--version"
              "Done!" "No MUSIC.RES found. Terminating..."
              "Destination file can not be created. Terminating..."
              "Destination file can not be written. Terminating..."
              "MUSIC.RES can not be read. Terminating..." "LICENSE.txt")
  string(FIND "${readme}" "${topic}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "README.txt does not mention \"${topic}\"")
  endif()
endforeach()
file(READ "${root}/LICENSE.txt" license)
string(FIND "${license}" "Copyright (c) 2026 the Chordsiphonator developers" at)
if(at EQUAL -1 OR NOT license MATCHES "^MIT License")
  message(FATAL_ERROR "LICENSE.txt is not the project's MIT licence")
endif()

# The notices quote the libraries' copyright files, UTF-8 names included: only the line ends and
# the libraries are checked, on the bytes as two hex digits each with a space after.
file(READ "${root}/NOTICES.txt" hex HEX)
string(REGEX REPLACE "(..)" "\\1 " pairs "${hex}")
string(REGEX MATCHALL "0a " line_feeds "${pairs}")
string(REGEX MATCHALL "0d " returns "${pairs}")
string(REGEX MATCHALL "0d 0a " line_ends "${pairs}")
list(LENGTH line_feeds line_feeds)
list(LENGTH returns returns)
list(LENGTH line_ends line_ends)
if(line_ends EQUAL 0 OR NOT line_feeds EQUAL line_ends OR NOT returns EQUAL line_ends)
  message(FATAL_ERROR "NOTICES.txt has line ends that are not CR LF")
endif()
file(READ "${root}/NOTICES.txt" notices)
foreach(library libstdc++.a libwinpthread.a "GCC Runtime Library Exception")
  string(FIND "${notices}" "${library}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "NOTICES.txt does not mention \"${library}\"")
  endif()
endforeach()

file(REMOVE_RECURSE "${work}")
message(STATUS "${ZIP}: ${entries}")
