# Shared part of the cross toolchains for Linux targets (aarch64-linux-gnu.cmake, ...): the
# includer sets CHORDSIPHONATOR_CROSS_TRIPLE and CMAKE_SYSTEM_PROCESSOR. The target's programs
# and tests run under qemu-user (Debian: qemu-user-static), with the target's libraries from
# /usr/TRIPLE.
set(CMAKE_SYSTEM_NAME Linux)

find_program(CMAKE_CXX_COMPILER NAMES ${CHORDSIPHONATOR_CROSS_TRIPLE}-g++ REQUIRED)
find_program(CMAKE_C_COMPILER NAMES ${CHORDSIPHONATOR_CROSS_TRIPLE}-gcc)

set(CMAKE_FIND_ROOT_PATH /usr/${CHORDSIPHONATOR_CROSS_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

find_program(CHORDSIPHONATOR_QEMU NAMES qemu-${CHORDSIPHONATOR_QEMU_ARCH}-static
                                        qemu-${CHORDSIPHONATOR_QEMU_ARCH} REQUIRED)
set(CMAKE_CROSSCOMPILING_EMULATOR ${CHORDSIPHONATOR_QEMU} -L /usr/${CHORDSIPHONATOR_CROSS_TRIPLE})

# glibc's compiled locales hold numbers in the byte order of the machine that compiled them, so
# a big-endian program under the emulator cannot load the system's C.UTF-8 (setlocale fails and
# it runs in the C locale). The emulated programs look for locales in the build tree instead,
# where tests/CMakeLists.txt makes a big-endian C.UTF-8 (localedef, with the `locales` package).
if(CHORDSIPHONATOR_CROSS_BIG_ENDIAN)
  set(CHORDSIPHONATOR_CROSS_LOCALES ${CMAKE_BINARY_DIR}/locales)
  list(APPEND CMAKE_CROSSCOMPILING_EMULATOR -E LOCPATH=${CHORDSIPHONATOR_CROSS_LOCALES})
endif()
