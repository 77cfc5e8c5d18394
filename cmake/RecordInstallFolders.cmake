# Part of the install (cmake/Uninstall.cmake): adds the folders under the prefix that do not
# exist yet, and that the install is about to make, to CHORDSIPHONATOR_FOLDERS_MADE, keeping
# those an earlier install recorded.
if(NOT "$ENV{DESTDIR}" STREQUAL "" OR
   NOT CMAKE_INSTALL_PREFIX STREQUAL CHORDSIPHONATOR_CONFIGURED_PREFIX)
  return()  # a staging install (cpack, DESTDIR): nothing to uninstall from there
endif()
set(made "")
if(EXISTS "${CHORDSIPHONATOR_FOLDERS_MADE}")
  file(STRINGS "${CHORDSIPHONATOR_FOLDERS_MADE}" made)
endif()
foreach(folder IN LISTS CHORDSIPHONATOR_INSTALL_FOLDERS)
  set(path "${CMAKE_INSTALL_PREFIX}")
  if(NOT folder STREQUAL ".")
    string(APPEND path "/${folder}")
  endif()
  if(NOT IS_DIRECTORY "${path}")
    list(APPEND made "${path}")
  endif()
endforeach()
list(REMOVE_DUPLICATES made)
list(JOIN made "\n" text)
file(WRITE "${CHORDSIPHONATOR_FOLDERS_MADE}" "${text}\n")
