# Run by cpack after each generator (CPACK_POST_BUILD_SCRIPTS, set in Reproducible.cmake): packs
# the packages again where CPack leaves a part to the build's environment, so that two builds of
# one source give the same bytes.
#
# The .deb: its generator sorts the files, owns them by root and dates them SOURCE_DATE_EPOCH,
# but its three members get the modes of the build's umask; GNU ar in deterministic mode (D)
# writes them again with mode 644, owner 0 and time 0.
# The .zip: CPack lists the files in the order the file system keeps them, with the build's
# owner and times, and its DOS times are local time. zip -X stores no owners and no
# Unix times; the files are dated SOURCE_DATE_EPOCH and zip runs in UTC, the names in order.
get_filename_component(staged_top "${CPACK_TEMPORARY_DIRECTORY}" NAME)
get_filename_component(staged_parent "${CPACK_TEMPORARY_DIRECTORY}" DIRECTORY)
set(epoch "$ENV{SOURCE_DATE_EPOCH}")

foreach(package IN LISTS CPACK_PACKAGE_FILES)
  if(package MATCHES "\\.deb$" AND CPACK_CHORDSIPHONATOR_AR)
    set(members "${CPACK_TOPLEVEL_DIRECTORY}/deb-members")
    file(REMOVE_RECURSE "${members}")
    file(MAKE_DIRECTORY "${members}")
    execute_process(COMMAND "${CPACK_CHORDSIPHONATOR_AR}" x "${package}"
                    WORKING_DIRECTORY "${members}" RESULT_VARIABLE failed)
    if(NOT failed)
      # dpkg needs debian-binary first, then control.tar, then data.tar.
      file(GLOB control RELATIVE "${members}" "${members}/control.tar*")
      file(GLOB data RELATIVE "${members}" "${members}/data.tar*")
      file(REMOVE "${package}")
      execute_process(COMMAND "${CPACK_CHORDSIPHONATOR_AR}" rcD "${package}" debian-binary
                              ${control} ${data}
                      WORKING_DIRECTORY "${members}" RESULT_VARIABLE failed)
    endif()
  elseif(package MATCHES "\\.zip$" AND CPACK_CHORDSIPHONATOR_ZIP)
    file(GLOB_RECURSE files LIST_DIRECTORIES false RELATIVE "${staged_parent}"
         "${CPACK_TEMPORARY_DIRECTORY}/*")
    list(SORT files)
    execute_process(COMMAND "${CPACK_CHORDSIPHONATOR_TOUCH}" --no-dereference --date=@${epoch}
                            ${files}
                    WORKING_DIRECTORY "${staged_parent}" RESULT_VARIABLE failed)
    if(NOT failed)
      file(REMOVE "${package}")
      execute_process(COMMAND ${CMAKE_COMMAND} -E env TZ=UTC
                              "${CPACK_CHORDSIPHONATOR_ZIP}" -X -D -9 -q "${package}" ${files}
                      WORKING_DIRECTORY "${staged_parent}" RESULT_VARIABLE failed)
    endif()
  else()
    continue()
  endif()
  if(failed)
    message(FATAL_ERROR "Packing ${package} again in a fixed order failed: ${failed}")
  endif()
  message(STATUS "Packed again in a fixed order, owners, modes and times: ${package}")
endforeach()
