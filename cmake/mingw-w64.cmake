# Cross build for 64-bit Windows with MinGW-w64 (Debian: g++-mingw-w64-x86-64), tested under Wine.
#   cmake --preset windows   or   cmake -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake ...
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(CHORDSIPHONATOR_MINGW_TRIPLE x86_64-w64-mingw32)
# The POSIX thread model gives the full C++ thread library; it is linked statically below.
find_program(CMAKE_CXX_COMPILER NAMES ${CHORDSIPHONATOR_MINGW_TRIPLE}-g++-posix
                                      ${CHORDSIPHONATOR_MINGW_TRIPLE}-g++ REQUIRED)
find_program(CMAKE_C_COMPILER NAMES ${CHORDSIPHONATOR_MINGW_TRIPLE}-gcc-posix
                                    ${CHORDSIPHONATOR_MINGW_TRIPLE}-gcc)
# The resource compiler, for the tool's manifest and version resource.
find_program(CMAKE_RC_COMPILER NAMES ${CHORDSIPHONATOR_MINGW_TRIPLE}-windres REQUIRED)

set(CMAKE_FIND_ROOT_PATH /usr/${CHORDSIPHONATOR_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# One self-contained .exe: libgcc, libstdc++ and winpthread are linked in, so it runs on a
# Windows without MinGW's DLLs.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
# -O2 rather than -O3: at -O3 this GCC (12) reports false buffer overflows inside libstdc++'s
# vector code, which -Werror turns into errors. Release programs are stripped.
set(CMAKE_CXX_FLAGS_RELEASE "-O2 -DNDEBUG" CACHE STRING "Flags of Release builds")
set(CMAKE_EXE_LINKER_FLAGS_RELEASE_INIT "-s")

# Test programs and the demo run under Wine, in a prefix of their own inside the build tree.
set(CMAKE_CROSSCOMPILING_EMULATOR "${CMAKE_CURRENT_LIST_DIR}/wine-run;${CMAKE_BINARY_DIR}/wine")
