# Script run by the target `static_tarball` (cmake/StaticTarball.cmake): stages the tarball's
# tree in STAGE/TOP and packs it into OUTPUT so that two builds of one source give the same
# bytes: GNU tar in name order, owned by root, modes without group or world write, every time
# SOURCE_DATE_EPOCH (where the build's environment gives it) or EPOCH; gzip with no name or time.
set(top "${STAGE}/${TOP}")
file(REMOVE_RECURSE "${STAGE}")
file(MAKE_DIRECTORY "${top}/bin" "${top}/share/man/man1" "${top}/share/doc/chordsiphonator")

# Stripped as the .deb's program, and without the compilers' notes in .comment.
file(COPY_FILE "${PROGRAM}" "${top}/bin/chordsiphonator")
execute_process(COMMAND "${STRIP}" "${top}/bin/chordsiphonator" COMMAND_ERROR_IS_FATAL ANY)
execute_process(COMMAND "${OBJCOPY}" --remove-section=.comment "${top}/bin/chordsiphonator"
                COMMAND_ERROR_IS_FATAL ANY)
file(CHMOD "${top}/bin/chordsiphonator" PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE
     GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
file(COPY "${MAN_PAGE}" DESTINATION "${top}/share/man/man1")
file(COPY ${DOCS} DESTINATION "${top}/share/doc/chordsiphonator")

if(NOT "$ENV{SOURCE_DATE_EPOCH}" STREQUAL "")
  set(EPOCH "$ENV{SOURCE_DATE_EPOCH}")
endif()
execute_process(
  COMMAND "${TAR}" --create --format=gnu --sort=name --owner=0 --group=0 --numeric-owner
          --mode=u+w,go-w,a+rX --mtime=@${EPOCH} --directory=${STAGE} ${TOP}
  COMMAND "${GZIP}" -9n
  OUTPUT_FILE "${OUTPUT}.new"
  COMMAND_ERROR_IS_FATAL ANY)
file(RENAME "${OUTPUT}.new" "${OUTPUT}")
message(STATUS "Packed ${OUTPUT}")
