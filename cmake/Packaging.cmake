# What `cmake --install` and `cpack` ship; each system has its own layout and packages.
if(WIN32)
  include(${CMAKE_CURRENT_LIST_DIR}/PackagingWindows.cmake)
else()
  include(${CMAKE_CURRENT_LIST_DIR}/PackagingLinux.cmake)
endif()
include(CPack)
