# Compiler flags shared by every target of the project.

add_library(chordsiphonator_flags INTERFACE)
if(MSVC)
  target_compile_options(chordsiphonator_flags INTERFACE /W4 $<$<BOOL:${CHORDSIPHONATOR_WERROR}>:/WX>)
else()
  target_compile_options(chordsiphonator_flags INTERFACE -Wall -Wextra -Wpedantic
                         $<$<BOOL:${CHORDSIPHONATOR_WERROR}>:-Werror>)
endif()
# Clang checks which mutex guards which field (src/mutex.h); the clang preset builds with it.
if(CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  target_compile_options(chordsiphonator_flags INTERFACE -Wthread-safety)
endif()

if(CHORDSIPHONATOR_SANITIZE)
  set(sanitizers -fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
  target_compile_options(chordsiphonator_flags INTERFACE ${sanitizers})
  target_link_options(chordsiphonator_flags INTERFACE ${sanitizers})
endif()

if(CHORDSIPHONATOR_SANITIZE_THREAD)
  set(sanitizers -fsanitize=thread -fno-omit-frame-pointer)
  target_compile_options(chordsiphonator_flags INTERFACE ${sanitizers})
  target_link_options(chordsiphonator_flags INTERFACE ${sanitizers})
endif()

# libFuzzer builds: every target gets coverage feedback and the address and undefined-behaviour
# sanitizers; only the fuzz targets link libFuzzer's own main (tests/fuzz/).
if(CHORDSIPHONATOR_FUZZ)
  set(fuzzing -fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=all
              -fno-omit-frame-pointer)
  target_compile_options(chordsiphonator_flags INTERFACE ${fuzzing})
  target_link_options(chordsiphonator_flags INTERFACE ${fuzzing})
endif()

# Windows headers: only what the code uses, and no min/max macros over std::min and std::max.
if(WIN32)
  target_compile_definitions(chordsiphonator_flags INTERFACE WIN32_LEAN_AND_MEAN NOMINMAX)
endif()
