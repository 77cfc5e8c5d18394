# Windows: a ZIP for players with the tool and its README at the top.
install(TARGETS chordsiphonator RUNTIME DESTINATION .)
install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION .)
set(CPACK_GENERATOR ZIP)
