# Windows: a ZIP for players, a folder holding the tool, README.txt, LICENSE.txt and NOTICES.txt
# (the MinGW-w64 runtime and GCC libraries linked into the exe). The texts are plain text with
# CR LF line ends, which every Notepad shows as lines.
install(TARGETS chordsiphonator RUNTIME DESTINATION .)
set(CHORDSIPHONATOR_PLAYER_TEXTS ${CMAKE_BINARY_DIR}/player_texts)
configure_file(${PROJECT_SOURCE_DIR}/packaging/windows/README.txt.in
               ${CHORDSIPHONATOR_PLAYER_TEXTS}/README.txt @ONLY NEWLINE_STYLE CRLF)
configure_file(${PROJECT_SOURCE_DIR}/LICENSE ${CHORDSIPHONATOR_PLAYER_TEXTS}/LICENSE.txt
               @ONLY NEWLINE_STYLE CRLF)
# The notices come from the Debian packages of the cross compiler's libraries; a build elsewhere
# (MSVC, a MinGW-w64 shell) ships none.
find_program(CHORDSIPHONATOR_DPKG_QUERY dpkg-query)
set(notices "")
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_HOST_UNIX AND CHORDSIPHONATOR_DPKG_QUERY)
  set(notices ${CHORDSIPHONATOR_PLAYER_TEXTS}/NOTICES.txt)
  set(linked_libraries libstdc++.a libgcc.a libgcc_eh.a libwinpthread.a libmingw32.a
      libmingwex.a libmsvcrt.a)
  add_custom_command(OUTPUT ${notices}
    COMMAND ${CMAKE_COMMAND} -DCOMPILER=${CMAKE_CXX_COMPILER} "-DLIBRARIES=${linked_libraries}"
            -DPROGRAM=chordsiphonator.exe -DLICENCE=LICENSE.txt
            "-DCONTACT=${CHORDSIPHONATOR_PACKAGE_CONTACT}"
            -DOUTPUT=${notices} -DNEWLINE_STYLE=CRLF -P ${CMAKE_CURRENT_LIST_DIR}/Notices.cmake
    DEPENDS ${CMAKE_CURRENT_LIST_DIR}/Notices.cmake
    VERBATIM)
  add_custom_target(notices ALL DEPENDS ${notices})
endif()
install(FILES ${CHORDSIPHONATOR_PLAYER_TEXTS}/README.txt ${CHORDSIPHONATOR_PLAYER_TEXTS}/LICENSE.txt
        ${notices} DESTINATION .)
set(CPACK_GENERATOR ZIP)

# The ZIP is packed again in a fixed order, with fixed times and no owners, by zip and touch
# (cmake/RepackArchives.cmake); without them it is CPack's own, which differs from build to build.
find_program(CHORDSIPHONATOR_ZIP zip)
find_program(CHORDSIPHONATOR_TOUCH touch)
if(CHORDSIPHONATOR_ZIP AND CHORDSIPHONATOR_TOUCH)
  set(CPACK_CHORDSIPHONATOR_ZIP "${CHORDSIPHONATOR_ZIP}")
  set(CPACK_CHORDSIPHONATOR_TOUCH "${CHORDSIPHONATOR_TOUCH}")
elseif(CMAKE_HOST_UNIX)
  message(WARNING "No zip: the ZIP package will differ from build to build "
                  "(Debian: sudo apt-get install zip)")
endif()
