# `demo`: generates a synthetic archive in the build tree, runs the tool on it there, and
# shows what it extracted next to the tracks a correct cut yields.
add_custom_target(demo
  COMMAND ${CMAKE_COMMAND}
          -DTOOL=$<TARGET_FILE:chordsiphonator>
          -DMAKE_ARCHIVE=$<TARGET_FILE:make_archive>
          "-DEMULATOR=${CMAKE_CROSSCOMPILING_EMULATOR}"
          -DFOLDER=${CMAKE_BINARY_DIR}/demo
          -P ${CMAKE_CURRENT_LIST_DIR}/RunDemo.cmake
  DEPENDS chordsiphonator make_archive
  USES_TERMINAL
  VERBATIM)
