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
