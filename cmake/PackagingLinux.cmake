# Linux and other POSIX systems: the layout of a distribution (GNUInstallDirs) and a Debian
# package of it (`cmake --workflow --preset package`); on Linux also the static tarball for
# every distribution (cmake/StaticTarball.cmake).
include(GNUInstallDirs)

# Debian's tools compress man pages and changelogs without a name or a time stamp in the header,
# at the highest level, so that two builds of one source give the same bytes.
find_program(CHORDSIPHONATOR_GZIP gzip REQUIRED)
function(add_gzipped_file source output)
  add_custom_command(OUTPUT ${output}
    COMMAND ${CHORDSIPHONATOR_GZIP} -9n -c ${source} > ${output}
    DEPENDS ${source}
    VERBATIM)
endfunction()
set(packaged_doc ${CMAKE_BINARY_DIR}/packaged-doc)
file(MAKE_DIRECTORY ${packaged_doc})
# The man page's SEE ALSO names the documentation folder of the prefix this tree installs to; the
# source's names Debian's, which the package preset installs to (CMAKE_INSTALL_PREFIX /usr).
set(man_page ${PROJECT_SOURCE_DIR}/doc/chordsiphonator.1)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${man_page})
# Writes the man page to `output` with the documentation folder given as the roff text `docdir`.
function(configure_man_page output docdir)
  file(READ ${man_page} man_text)
  set(source_docdir "\n.IR /usr/share/doc/chordsiphonator/ .\n")
  string(FIND "${man_text}" "${source_docdir}" docdir_at)
  if(docdir_at EQUAL -1)
    message(FATAL_ERROR "doc/chordsiphonator.1 names no /usr/share/doc/chordsiphonator/ to replace")
  endif()
  string(REPLACE "${source_docdir}" "\n${docdir}\n" man_text "${man_text}")
  file(CONFIGURE OUTPUT ${output} CONTENT "${man_text}" @ONLY)
endfunction()
configure_man_page(${packaged_doc}/chordsiphonator.1 ".IR ${CMAKE_INSTALL_FULL_DOCDIR}/ .")
add_gzipped_file(${packaged_doc}/chordsiphonator.1 ${packaged_doc}/chordsiphonator.1.gz)
add_gzipped_file(${PROJECT_SOURCE_DIR}/doc/changelog ${packaged_doc}/changelog.gz)
# The README for users (not this tree's, for developers). Debian Policy 12.3 wants the files of
# /usr/share/doc beyond 4 KB compressed; a README that short stays plain text, readable as it is.
set(user_readme ${PROJECT_SOURCE_DIR}/doc/README)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${user_readme})
file(SIZE ${user_readme} user_readme_size)
if(user_readme_size GREATER 4096)
  set(packaged_readme ${packaged_doc}/README.gz)
  add_gzipped_file(${user_readme} ${packaged_readme})
else()
  set(packaged_readme ${user_readme})
endif()
add_custom_target(packaged_doc ALL
  DEPENDS ${packaged_doc}/chordsiphonator.1.gz ${packaged_doc}/changelog.gz ${packaged_readme})

# The changelog's newest entry names the version being built.
file(STRINGS ${PROJECT_SOURCE_DIR}/doc/changelog newest_entry LIMIT_COUNT 1)
if(NOT newest_entry MATCHES "^chordsiphonator \\(${PROJECT_VERSION}\\) ")
  message(WARNING "doc/changelog's newest entry is not for version ${PROJECT_VERSION}: "
                  "${newest_entry}")
endif()

# The licence, in Debian's machine-readable copyright format (MIT is "Expat" there).
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/LICENSE)
file(READ ${PROJECT_SOURCE_DIR}/LICENSE licence)
if(NOT licence MATCHES "Copyright \\(c\\) ([^\n]+)\n\n(.+)$")
  message(FATAL_ERROR "LICENSE has no \"Copyright (c) ...\" line followed by the terms")
endif()
set(holders "${CMAKE_MATCH_1}")
string(STRIP "${CMAKE_MATCH_2}" terms)
string(REPLACE "\n\n" "\n.\n" terms "${terms}")
string(REPLACE "\n" "\n " terms "${terms}")
file(WRITE ${packaged_doc}/copyright
  "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n"
  "Upstream-Name: ${PROJECT_NAME}\n"
  "Upstream-Contact: ${CHORDSIPHONATOR_PACKAGE_CONTACT}\n"
  "\n"
  "Files: *\n"
  "Copyright: ${holders}\n"
  "License: Expat\n"
  " ${terms}\n")

include(${CMAKE_CURRENT_LIST_DIR}/Uninstall.cmake)
chordsiphonator_uninstall(${CMAKE_INSTALL_BINDIR} ${CMAKE_INSTALL_MANDIR}/man1 ${CMAKE_INSTALL_DOCDIR})
install(TARGETS chordsiphonator RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# The compilers' notes in .comment ("GCC: (Debian 12.2.0-14) 12.2.0", one from each object) say
# nothing a user needs; Debian's dh_strip drops them, and so does the install, after its strip.
if(CMAKE_OBJCOPY)
  install(CODE "execute_process(COMMAND \"${CMAKE_OBJCOPY}\" --remove-section=.comment
    \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/$<TARGET_FILE_NAME:chordsiphonator>\"
    COMMAND_ERROR_IS_FATAL ANY)")
endif()
install(FILES ${packaged_doc}/chordsiphonator.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${packaged_readme} ${packaged_doc}/copyright ${packaged_doc}/changelog.gz
        DESTINATION ${CMAKE_INSTALL_DOCDIR})

# The programs cpack needs for the .deb besides Debian's essential ones, with the packages that
# hold them. The package preset stops here when one is missing, naming the packages; other
# builds, which make no .deb unless asked, say nothing of them.
option(CHORDSIPHONATOR_REQUIRE_DEB_TOOLS
       "Stop at configure time when a program cpack needs for the .deb is missing" OFF)
find_program(CHORDSIPHONATOR_FILE file)
find_program(CHORDSIPHONATOR_DPKG_SHLIBDEPS dpkg-shlibdeps)
set(missing_deb_tools "")
if(NOT CHORDSIPHONATOR_FILE)
  list(APPEND missing_deb_tools file)  # CPack's DEB generator tells programs from data with it
endif()
if(NOT CHORDSIPHONATOR_DPKG_SHLIBDEPS)
  list(APPEND missing_deb_tools dpkg-dev)  # dpkg-shlibdeps, for the package's dependencies
endif()
if(missing_deb_tools AND CHORDSIPHONATOR_REQUIRE_DEB_TOOLS)
  list(LENGTH missing_deb_tools count)
  list(JOIN missing_deb_tools " " command_line)
  if(count EQUAL 1)
    set(named "the package ${missing_deb_tools}")
  else()
    list(JOIN missing_deb_tools " and " named)
    set(named "the packages ${named}")
  endif()
  message(FATAL_ERROR "The .deb package needs ${named}: sudo apt-get install ${command_line}")
endif()
# The .deb is packed again by GNU ar (cmake/RepackArchives.cmake).
set(CPACK_CHORDSIPHONATOR_AR "${CMAKE_AR}")

# Which release the packages are for: a program built here needs this release's C and C++
# libraries or newer, so its version says which, as 1.0~deb12 (Debian 12) or 1.0~ubuntu24.04.
# A "~" sorts before the end of a version, so a later release's package replaces an earlier's.
cmake_host_system_information(RESULT os_id QUERY DISTRIB_ID)
cmake_host_system_information(RESULT os_version QUERY DISTRIB_VERSION_ID)
set(release_suffix "")
if(os_id AND os_version)
  string(REGEX REPLACE "^debian$" "deb" os_id "${os_id}")
  set(release_suffix "~${os_id}${os_version}")
endif()
set(CHORDSIPHONATOR_RELEASE_SUFFIX "${release_suffix}" CACHE STRING
    "Appended to the packages' version: the system they are built for (/etc/os-release)")
set(package_version "${PROJECT_VERSION}${CHORDSIPHONATOR_RELEASE_SUFFIX}")

# The package holds the installed tree; the binary is stripped, as Debian ships them.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_CONTACT "${CHORDSIPHONATOR_PACKAGE_CONTACT}")
string(CONCAT CPACK_PACKAGE_DESCRIPTION
  "Run in a game's folder with no arguments, chordsiphonator opens the music\n"
  "archive music.res and cuts it into MUSIC/music01.wav, MUSIC/music02.wav, ...\n"
  "at every RIFF tag. It needs no configuration; of its arguments only --help\n"
  "and --version count. Failures are reported on standard output, with exit\n"
  "status 1; tracks finished before a failure stay on disk, complete.")
set(CPACK_PACKAGE_FILE_NAME "${PROJECT_NAME}-${package_version}-linux-${CMAKE_SYSTEM_PROCESSOR}")
set(CPACK_STRIP_FILES ON)
set(CPACK_THREADS 0)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CPACK_DEBIAN_PACKAGE_VERSION "${package_version}")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The libraries the tool links against (libc and libstdc++), as
# dpkg-shlibdeps finds them in the built binary.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)

if(CMAKE_SYSTEM_NAME STREQUAL "Linux")
  include(${CMAKE_CURRENT_LIST_DIR}/StaticTarball.cmake)
endif()
