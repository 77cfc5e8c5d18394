# Run by cpack before each generator packs (CPACK_PRE_BUILD_SCRIPTS, set in Reproducible.cmake):
# the folders cpack and the install step made in the staged tree have the modes of the build's
# umask; in the packages every folder is rwxr-xr-x. Files have theirs from the install rules.
file(CHMOD_RECURSE "${CPACK_TEMPORARY_DIRECTORY}" DIRECTORY_PERMISSIONS
     OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
