# What `cmake --install` and `cpack` ship; each system has its own layout and packages.
set(CHORDSIPHONATOR_PACKAGE_CONTACT "Chordsiphonator developers <developers@chordsiphon.example>"
    CACHE STRING "The packages' maintainer, as \"Name <address>\"")
if(WIN32)
  include(${CMAKE_CURRENT_LIST_DIR}/PackagingWindows.cmake)
else()
  include(${CMAKE_CURRENT_LIST_DIR}/PackagingLinux.cmake)
endif()
include(CPack)
