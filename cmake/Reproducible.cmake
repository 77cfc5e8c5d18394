# Builds that anyone can repeat bit for bit: the same source gives the same programs and
# packages whatever the build folder, the time, umask, time zone and locale.
#
# Times: every time stamp in the packages is SOURCE_DATE_EPOCH where cpack's environment sets
# it, and otherwise the date of doc/changelog's newest entry, so that a source tree without
# .git rebuilds the same bytes (as Debian's tools do).

include(CheckCXXCompilerFlag)
include(CheckLinkerFlag)

# Paths: the source and build folders are written as "." into debug information, __FILE__ and
# so into the build id, unless the user's or distribution's own flags map them already. The
# build folder comes last, so that it wins where it lies inside the source folder.
string(TOUPPER "${CMAKE_BUILD_TYPE}" build_type)
if(NOT MSVC AND NOT "${CMAKE_CXX_FLAGS} ${CMAKE_CXX_FLAGS_${build_type}}"
                    MATCHES "-f(file|debug|macro)-prefix-map")
  set(CMAKE_REQUIRED_FLAGS -Werror)
  check_cxx_compiler_flag(-ffile-prefix-map=/a=. CHORDSIPHONATOR_HAS_FILE_PREFIX_MAP)
  unset(CMAKE_REQUIRED_FLAGS)
  if(CHORDSIPHONATOR_HAS_FILE_PREFIX_MAP)
    target_compile_options(chordsiphonator_flags INTERFACE
      -ffile-prefix-map=${PROJECT_SOURCE_DIR}=. -ffile-prefix-map=${PROJECT_BINARY_DIR}=.)
  endif()
endif()

# Windows programs: the linker would stamp the time of the link into the PE header.
if(WIN32 AND NOT MSVC)
  check_linker_flag(CXX LINKER:--no-insert-timestamp CHORDSIPHONATOR_LINKS_NO_TIMESTAMP)
  if(CHORDSIPHONATOR_LINKS_NO_TIMESTAMP)
    target_link_options(chordsiphonator_flags INTERFACE LINKER:--no-insert-timestamp)
  endif()
endif()

# Seconds since 1970 of a changelog trailer's date, "Tue, 22 Dec 2026 12:00:00 +0000".
function(changelog_epoch date variable)
  set(months Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec)
  string(CONCAT pattern "^[A-Z][a-z][a-z], +0?([0-9]+) ([A-Z][a-z][a-z]) ([0-9][0-9][0-9][0-9]) "
                        "0?([0-9]+):0?([0-9]+):0?([0-9]+) ([+-])([0-9][0-9])([0-9][0-9])$")
  if(NOT date MATCHES "${pattern}")
    message(FATAL_ERROR "doc/changelog: the newest entry's date is not of the form "
                        "\"Tue, 22 Dec 2026 12:00:00 +0000\": ${date}")
  endif()
  set(day ${CMAKE_MATCH_1})
  list(FIND months ${CMAKE_MATCH_2} month)
  set(year ${CMAKE_MATCH_3})
  math(EXPR seconds "${CMAKE_MATCH_4} * 3600 + ${CMAKE_MATCH_5} * 60 + ${CMAKE_MATCH_6}")
  math(EXPR offset "(1${CMAKE_MATCH_8} - 100) * 3600 + (1${CMAKE_MATCH_9} - 100) * 60")
  if(month EQUAL -1)
    message(FATAL_ERROR "doc/changelog: no month ${CMAKE_MATCH_2}: ${date}")
  endif()
  if(CMAKE_MATCH_7 STREQUAL "-")
    math(EXPR offset "-${offset}")
  endif()
  # Days since 1970-01-01 of a date in the proleptic Gregorian calendar, its years counted from
  # March so that the leap day comes last.
  if(month LESS 2)
    math(EXPR year "${year} - 1")
    math(EXPR month "${month} + 10")
  else()
    math(EXPR month "${month} - 2")
  endif()
  math(EXPR era "${year} / 400")
  math(EXPR year_of_era "${year} - ${era} * 400")
  math(EXPR day_of_year "(153 * ${month} + 2) / 5 + ${day} - 1")
  math(EXPR day_of_era
       "${year_of_era} * 365 + ${year_of_era} / 4 - ${year_of_era} / 100 + ${day_of_year}")
  math(EXPR days "${era} * 146097 + ${day_of_era} - 719468")
  math(EXPR epoch "${days} * 86400 + ${seconds} - ${offset}")
  set(${variable} ${epoch} PARENT_SCOPE)
endfunction()

set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
             ${PROJECT_SOURCE_DIR}/doc/changelog)
file(STRINGS ${PROJECT_SOURCE_DIR}/doc/changelog trailers REGEX "^ -- .*>  ")
list(GET trailers 0 newest_trailer)
string(REGEX REPLACE "^ -- .*>  " "" newest_date "${newest_trailer}")
changelog_epoch("${newest_date}" CHORDSIPHONATOR_CHANGELOG_EPOCH)

# cpack reads this once per generator, before it packs: the generators take their time stamps
# from SOURCE_DATE_EPOCH.
set(CPACK_PROJECT_CONFIG_FILE ${PROJECT_BINARY_DIR}/CPackProjectConfig.cmake)
file(CONFIGURE OUTPUT ${CPACK_PROJECT_CONFIG_FILE} CONTENT [[
# Made by cmake/Reproducible.cmake: the packages' time, where cpack's environment gives none.
if("$ENV{SOURCE_DATE_EPOCH}" STREQUAL "")
  set(ENV{SOURCE_DATE_EPOCH} @CHORDSIPHONATOR_CHANGELOG_EPOCH@)
endif()
]] @ONLY)

# What cpack leaves to the build's environment is set right around it: the folders' modes before
# it packs (cmake/StagedModes.cmake), the files' order, owners, modes and times in the archives
# after (cmake/RepackArchives.cmake).
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/StagedModes.cmake)
set(CPACK_POST_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/RepackArchives.cmake)
