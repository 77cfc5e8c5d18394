# The static tarball for every Linux of this processor (target `static_tarball`, not built by
# default): chordsiphonator-VERSION-linux-PROCESSOR.tar.gz, named for no distribution, one folder
# with bin/chordsiphonator linked statically against the C and C++ libraries, its man page, and
# in share/doc/chordsiphonator/ the users' README, the licence (copyright, as in the .deb, which
# the README names), the changelog and the notices of the libraries linked in. Unpacked into
# ~/.local or /usr/local it sits where man finds it.
include(CheckLinkerFlag)

# The tool again from its own sources and the core's objects, linked statically. A static PIE
# keeps the program's random load address, and links the very objects of the PIE build; glibc
# has it (rcrt1.o) for x86_64 and aarch64 since 2.27. A distribution's or user's own -static,
# -static-pie or -no-pie wins, as Hardening.cmake's flags do.
get_target_property(tool_sources chordsiphonator SOURCES)
get_target_property(tool_folder chordsiphonator SOURCE_DIR)
list(TRANSFORM tool_sources PREPEND ${tool_folder}/ REGEX "^[^/]")
add_executable(chordsiphonator_static EXCLUDE_FROM_ALL ${tool_sources})
target_link_libraries(chordsiphonator_static PRIVATE chordsiphonator_core)
set_target_properties(chordsiphonator_static PROPERTIES OUTPUT_NAME chordsiphonator
                      RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/static)
string(TOUPPER "${CMAKE_BUILD_TYPE}" build_type)
set(chosen_link_flags "${CMAKE_EXE_LINKER_FLAGS} ${CMAKE_EXE_LINKER_FLAGS_${build_type}}")
if(NOT chosen_link_flags MATCHES "(^| )-static(-pie)?( |$)")
  set(static_flag -static)
  if(CMAKE_POSITION_INDEPENDENT_CODE AND NOT chosen_link_flags MATCHES "(^| )-no-pie( |$)")
    check_linker_flag(CXX -static-pie CHORDSIPHONATOR_LINKS_STATIC_PIE)
    if(CHORDSIPHONATOR_LINKS_STATIC_PIE)
      set(static_flag -static-pie)
    endif()
  endif()
  # With the libraries, as the link's last word: the compiler takes the last of -pie and
  # -static-pie, and CMake puts its -pie after the link options.
  target_link_libraries(chordsiphonator_static PRIVATE ${static_flag})
endif()

# The texts: the man page naming the documentation folder beside bin/ wherever it is unpacked,
# and the notices, which the Debian packages of the linked libraries give (cmake/Notices.cmake).
set(static_doc ${CMAKE_BINARY_DIR}/static-doc)
string(CONCAT static_docdir ".I share/doc/chordsiphonator/\nunder the folder the program's\n"
       ".I bin/\nis in, such as\n.IR ~/.local/share/doc/chordsiphonator/ .")
configure_man_page(${static_doc}/chordsiphonator.1 "${static_docdir}")
add_gzipped_file(${static_doc}/chordsiphonator.1 ${static_doc}/chordsiphonator.1.gz)
set(linked_libraries libc.a libstdc++.a libgcc.a libgcc_eh.a)
add_custom_command(OUTPUT ${static_doc}/NOTICES
  COMMAND ${CMAKE_COMMAND} -DCOMPILER=${CMAKE_CXX_COMPILER} "-DLIBRARIES=${linked_libraries}"
          -DPROGRAM=bin/chordsiphonator -DLICENCE=copyright
          "-DCONTACT=${CHORDSIPHONATOR_PACKAGE_CONTACT}"
          -DOUTPUT=${static_doc}/NOTICES -P ${CMAKE_CURRENT_LIST_DIR}/Notices.cmake
  DEPENDS ${CMAKE_CURRENT_LIST_DIR}/Notices.cmake
  VERBATIM)

set(static_docs ${user_readme} ${packaged_doc}/copyright ${static_doc}/NOTICES
    ${packaged_doc}/changelog.gz)
set(static_name ${PROJECT_NAME}-${PROJECT_VERSION}-linux-${CMAKE_SYSTEM_PROCESSOR})
set(static_tarball ${CMAKE_BINARY_DIR}/${static_name}.tar.gz)
find_program(CHORDSIPHONATOR_TAR tar REQUIRED)
add_custom_command(OUTPUT ${static_tarball}
  COMMAND ${CMAKE_COMMAND} -DPROGRAM=$<TARGET_FILE:chordsiphonator_static> -DSTRIP=${CMAKE_STRIP}
          -DOBJCOPY=${CMAKE_OBJCOPY} -DMAN_PAGE=${static_doc}/chordsiphonator.1.gz
          "-DDOCS=${static_docs}"
          -DTAR=${CHORDSIPHONATOR_TAR} -DGZIP=${CHORDSIPHONATOR_GZIP}
          -DEPOCH=${CHORDSIPHONATOR_CHANGELOG_EPOCH} -DSTAGE=${CMAKE_BINARY_DIR}/static-stage
          -DTOP=${static_name} -DOUTPUT=${static_tarball}
          -P ${CMAKE_CURRENT_LIST_DIR}/PackStaticTarball.cmake
  DEPENDS chordsiphonator_static ${CMAKE_CURRENT_LIST_DIR}/PackStaticTarball.cmake
          ${static_doc}/chordsiphonator.1.gz ${static_docs}
  VERBATIM)
add_custom_target(static_tarball DEPENDS ${static_tarball})
