# Cross build for IBM Z Linux (Debian: g++-s390x-linux-gnu), a big-endian target, tested under
# qemu-user.   cmake --preset s390x   or   cmake -DCMAKE_TOOLCHAIN_FILE=cmake/s390x-linux-gnu.cmake
set(CMAKE_SYSTEM_PROCESSOR s390x)
set(CHORDSIPHONATOR_CROSS_TRIPLE s390x-linux-gnu)
set(CHORDSIPHONATOR_QEMU_ARCH s390x)
set(CHORDSIPHONATOR_CROSS_BIG_ENDIAN ON)
include(${CMAKE_CURRENT_LIST_DIR}/LinuxCross.cmake)
