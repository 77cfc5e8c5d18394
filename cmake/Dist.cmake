# `cmake --workflow --preset dist`: a build of the release builds, not of the tool. Its build
# step configures and builds, each in a folder of its own under this build tree, from the
# presets of the same names:
#   package  the .deb of this release and the static x86_64 tarball
#   aarch64  the static aarch64 tarball (the cross compiler; without the tests)
#   windows  the Windows ZIP (MinGW-w64; without the tests)
# and then puts the release files and their SHA256SUMS into CHORDSIPHONATOR_DIST_DIR.
set(CHORDSIPHONATOR_DIST_DIR ${PROJECT_SOURCE_DIR}/build/dist CACHE PATH
    "Where the dist build puts the release files and SHA256SUMS")

# What the builds need beyond the quick start's packages, by the Debian package that holds it,
# named here at once rather than by each build as it comes to it.
set(missing "")
foreach(need "file:file" "dpkg-shlibdeps:dpkg-dev"
             "aarch64-linux-gnu-g++:g++-aarch64-linux-gnu"
             "qemu-aarch64-static:qemu-user-static"
             "x86_64-w64-mingw32-g++-posix:g++-mingw-w64-x86-64"
             "zip:zip")
  string(REPLACE ":" ";" need "${need}")
  list(GET need 0 program)
  list(GET need 1 package)
  string(MAKE_C_IDENTIFIER "CHORDSIPHONATOR_DIST_${program}" variable)
  find_program(${variable} ${program})
  if(NOT ${variable})
    list(APPEND missing ${package})
  endif()
endforeach()
if(missing)
  list(JOIN missing " " packages)
  message(FATAL_ERROR "The release files need more packages: sudo apt-get install ${packages}")
endif()

# One release build: configure `preset` with the extra cache settings in ARGN, build `targets`
# (a list) and, where `generator` is not "-", run cpack with it.
set(release_builds "")
function(release_build preset targets generator)
  set(folder ${CMAKE_BINARY_DIR}/${preset})
  set(pack "")
  if(NOT generator STREQUAL "-")
    set(pack COMMAND ${CMAKE_COMMAND} -E chdir ${folder} ${CMAKE_CPACK_COMMAND} -G ${generator})
  endif()
  # In the console pool, one at a time: each build uses every processor itself.
  add_custom_target(release_${preset}
    COMMAND ${CMAKE_COMMAND} -S ${PROJECT_SOURCE_DIR} --preset ${preset} -B ${folder} ${ARGN}
    COMMAND ${CMAKE_COMMAND} --build ${folder} --target ${targets}
    ${pack}
    USES_TERMINAL
    VERBATIM)
  set(release_builds ${release_builds} release_${preset} PARENT_SCOPE)
endfunction()
release_build(package "all;static_tarball" DEB)
release_build(aarch64 static_tarball - -DBUILD_TESTING=OFF)
release_build(windows all ZIP -DBUILD_TESTING=OFF)

# Each release file by the build that makes it, as a pattern that must match exactly one file.
set(release_files
  package/${PROJECT_NAME}_${PROJECT_VERSION}*.deb
  package/${PROJECT_NAME}-${PROJECT_VERSION}-linux-x86_64.tar.gz
  aarch64/${PROJECT_NAME}-${PROJECT_VERSION}-linux-aarch64.tar.gz
  windows/${PROJECT_NAME}-${PROJECT_VERSION}-win64.zip)
add_custom_target(dist ALL
  COMMAND ${CMAKE_COMMAND} "-DFILES=${release_files}" -DBUILDS=${CMAKE_BINARY_DIR}
          -DOUTPUT=${CHORDSIPHONATOR_DIST_DIR} -P ${CMAKE_CURRENT_LIST_DIR}/DistFiles.cmake
  VERBATIM)
# One after the other, in this order.
set(previous "")
foreach(build IN LISTS release_builds)
  if(previous)
    add_dependencies(${build} ${previous})
  endif()
  set(previous ${build})
endforeach()
add_dependencies(dist ${release_builds})
