# Windows: a ZIP for players, a folder holding the tool, README.txt and LICENSE.txt. The texts
# are plain text with CR LF line ends, which every Notepad shows as lines.
install(TARGETS chordsiphonator RUNTIME DESTINATION .)
set(CHORDSIPHONATOR_PLAYER_TEXTS ${CMAKE_BINARY_DIR}/player_texts)
configure_file(${PROJECT_SOURCE_DIR}/packaging/windows/README.txt.in
               ${CHORDSIPHONATOR_PLAYER_TEXTS}/README.txt @ONLY NEWLINE_STYLE CRLF)
configure_file(${PROJECT_SOURCE_DIR}/LICENSE ${CHORDSIPHONATOR_PLAYER_TEXTS}/LICENSE.txt
               @ONLY NEWLINE_STYLE CRLF)
install(FILES ${CHORDSIPHONATOR_PLAYER_TEXTS}/README.txt ${CHORDSIPHONATOR_PLAYER_TEXTS}/LICENSE.txt
        DESTINATION .)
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
