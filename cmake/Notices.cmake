# Script run at build time (cmake -P): writes the notices of the libraries a static program has
# linked in, each with its licence as the Debian package that holds it gives it and where its
# source is to be had.
#   cmake -DCOMPILER=g++ "-DLIBRARIES=libc.a;libstdc++.a" -DPROGRAM=bin/chordsiphonator
#         -DLICENCE=copyright "-DCONTACT=Name <address>" -DOUTPUT=NOTICES
#         [-DNEWLINE_STYLE=CRLF] -P Notices.cmake
# LICENCE names the file that holds the tool's own licence beside the notices.
# Each library is the file the compiler links (-print-file-name); dpkg names its package.
cmake_minimum_required(VERSION 3.25)
find_program(dpkg_query dpkg-query)
set(packages "")
set(libraries_of_package "")
foreach(library IN LISTS LIBRARIES)
  execute_process(COMMAND ${COMPILER} -print-file-name=${library}
                  OUTPUT_VARIABLE path OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
  if(NOT IS_ABSOLUTE "${path}")
    message(FATAL_ERROR "${COMPILER} links no ${library}")
  endif()
  file(REAL_PATH "${path}" path)
  if(NOT dpkg_query)
    list(APPEND packages "?${library}")
    continue()
  endif()
  execute_process(COMMAND ${dpkg_query} --search "${path}" OUTPUT_VARIABLE owner
                  RESULT_VARIABLE failed ERROR_QUIET)
  string(REGEX REPLACE "[:,].*" "" package "${owner}")
  if(failed OR package STREQUAL "")
    message(FATAL_ERROR "No Debian package holds ${path} (${library})")
  endif()
  list(APPEND packages ${package})
  string(MAKE_C_IDENTIFIER "${package}" key)
  list(APPEND libraries_${key} ${library})
endforeach()
list(REMOVE_DUPLICATES packages)

set(text "${PROGRAM} is statically linked: besides Chordsiphonator's own code (MIT licence,
in ${LICENCE}) it holds parts of the libraries below, as the compiler links them. Each is given
with the Debian package it was linked from, that package's source and its copyright file.
The GCC runtime libraries (libstdc++, libgcc) are under the GNU General Public License
version 3 with the GCC Runtime Library Exception, which lets programs compiled by GCC be
shipped under terms of their own.
")
if("libc.a" IN_LIST LIBRARIES)
  string(APPEND text "The GNU C library is under the GNU Lesser General Public License: you may
relink the program with a changed copy of it, from Chordsiphonator's source (which its
developers give on request: ${CONTACT}) and the library's source named below.
")
endif()
if("libwinpthread.a" IN_LIST LIBRARIES)
  string(APPEND text "The MinGW-w64 runtime and its POSIX threads library (winpthreads) are
under the permissive terms its copyright file below gives (the Zope Public License, MIT- and
BSD-style licences, and public domain).
")
endif()
set(seen_copyrights "")
foreach(package IN LISTS packages)
  string(APPEND text "\n")
  if(package MATCHES "^\\?(.*)")
    string(APPEND text "${CMAKE_MATCH_1}: built where no Debian package database names its "
                       "package; see the licence of the compiler's own distribution.\n")
    continue()
  endif()
  string(MAKE_C_IDENTIFIER "${package}" key)
  list(JOIN libraries_${key} ", " libraries)
  execute_process(
    COMMAND ${dpkg_query} --show "--showformat=\${Version}\n\${source:Package}\n\${source:Version}"
            ${package}
    OUTPUT_VARIABLE fields COMMAND_ERROR_IS_FATAL ANY)
  string(REPLACE "\n" ";" fields "${fields}")
  list(GET fields 0 version)
  list(GET fields 1 source)
  list(GET fields 2 source_version)
  string(REPEAT "=" 78 rule)
  string(APPEND text "${rule}\n${libraries}: Debian package ${package} ${version}\n"
    "Source: Debian source package ${source} ${source_version}, `apt-get source "
    "${source}=${source_version}` or https://sources.debian.org/src/${source}/${source_version}/\n")
  # Packages built from one source share one copyright file (through a link): given once.
  file(REAL_PATH "/usr/share/doc/${package}/copyright" copyright)
  if(NOT EXISTS "${copyright}")
    message(FATAL_ERROR "${package} has no /usr/share/doc/${package}/copyright")
  endif()
  if(copyright IN_LIST seen_copyrights)
    string(APPEND text "Copyright and licence: as for the package above, from the same source.\n")
    continue()
  endif()
  list(APPEND seen_copyrights "${copyright}")
  file(READ "${copyright}" terms)
  string(APPEND text "Its copyright file (/usr/share/doc/${package}/copyright):\n\n${terms}")
endforeach()

if(NEWLINE_STYLE STREQUAL "CRLF")
  string(REPLACE "\n" "\r\n" text "${text}")
endif()
file(WRITE "${OUTPUT}.new" "${text}")
file(RENAME "${OUTPUT}.new" "${OUTPUT}")
