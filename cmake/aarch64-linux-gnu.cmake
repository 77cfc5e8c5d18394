# Cross build for 64-bit Arm Linux (Debian: g++-aarch64-linux-gnu), tested under qemu-user.
#   cmake --preset aarch64   or   cmake -DCMAKE_TOOLCHAIN_FILE=cmake/aarch64-linux-gnu.cmake ...
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CHORDSIPHONATOR_CROSS_TRIPLE aarch64-linux-gnu)
set(CHORDSIPHONATOR_QEMU_ARCH aarch64)
include(${CMAKE_CURRENT_LIST_DIR}/LinuxCross.cmake)
