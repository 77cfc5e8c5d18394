# `uninstall`: removes what `cmake --install` put under this tree's prefix, as its manifest
# (install_manifest.txt) lists it, and then the folders the install made for it, once empty;
# folders that were there before stay. Which folders the install made is recorded in
# install_folders.txt as it runs, for a direct install only (not for cpack's, nor into DESTDIR).

# The folders under the prefix that the installed files go to, and the prefix itself.
function(chordsiphonator_uninstall)
  set(folders "")
  foreach(destination IN LISTS ARGN)
    while(destination AND NOT IS_ABSOLUTE "${destination}" AND NOT destination STREQUAL ".")
      list(APPEND folders "${destination}")
      get_filename_component(destination "${destination}" DIRECTORY)
    endwhile()
  endforeach()
  list(APPEND folders ".")
  list(REMOVE_DUPLICATES folders)
  set(made ${CMAKE_BINARY_DIR}/install_folders.txt)
  install(CODE "set(CHORDSIPHONATOR_INSTALL_FOLDERS \"${folders}\")
set(CHORDSIPHONATOR_FOLDERS_MADE \"${made}\")
set(CHORDSIPHONATOR_CONFIGURED_PREFIX \"${CMAKE_INSTALL_PREFIX}\")")
  install(SCRIPT ${PROJECT_SOURCE_DIR}/cmake/RecordInstallFolders.cmake)
  add_custom_target(uninstall
    COMMAND ${CMAKE_COMMAND} -DMANIFEST=${CMAKE_BINARY_DIR}/install_manifest.txt
            -DFOLDERS=${made} -P ${PROJECT_SOURCE_DIR}/cmake/RunUninstall.cmake
    VERBATIM)
endfunction()
