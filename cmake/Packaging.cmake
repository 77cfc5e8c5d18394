# `cpack` (or the `windows` package preset): a ZIP of the tool and its README.
install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION .)
set(CPACK_GENERATOR ZIP)
include(CPack)
