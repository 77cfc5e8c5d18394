# The hardening a distribution builds its programs with, for builds that get no flags from one:
# stack protector, stack clash protection, control-flow protection, _FORTIFY_SOURCE (optimised
# builds), PIE, and full RELRO (read-only relocations, immediate binding). Each is added only when the compiler or
# linker has it and the user's or distribution's own flags do not already choose it.
option(CHORDSIPHONATOR_HARDENING "Build with stack protector, _FORTIFY_SOURCE, PIE and full RELRO"
       ON)
# MinGW's stack protector and _FORTIFY_SOURCE need libssp, which the static .exe does not link.
if(NOT CHORDSIPHONATOR_HARDENING OR WIN32)
  return()
endif()

include(CheckCXXCompilerFlag)
include(CheckCXXSourceCompiles)
include(CheckLinkerFlag)
include(CheckPIESupported)

string(TOUPPER "${CMAKE_BUILD_TYPE}" build_type)
set(chosen_compile_flags "${CMAKE_CXX_FLAGS} ${CMAKE_CXX_FLAGS_${build_type}}")
set(chosen_link_flags "${CMAKE_EXE_LINKER_FLAGS} ${CMAKE_EXE_LINKER_FLAGS_${build_type}}")

# Adds the compile `flag` unless `chosen` (a regular expression) matches the user's flags. A
# flag the compiler only warns about (clang, of another processor's flag) counts as missing.
function(harden_compile flag chosen variable)
  if(chosen_compile_flags MATCHES "${chosen}")
    return()
  endif()
  set(CMAKE_REQUIRED_FLAGS -Werror)
  check_cxx_compiler_flag(${flag} ${variable})
  if(${variable})
    target_compile_options(chordsiphonator_flags INTERFACE ${flag})
  endif()
endfunction()
harden_compile(-fstack-protector-strong "-f(no-)?stack-protector" CHORDSIPHONATOR_HAS_SSP)
harden_compile(-fstack-clash-protection "-f(no-)?stack-clash-protection"
               CHORDSIPHONATOR_HAS_STACK_CLASH)
# Control-flow protection: indirect jumps land only on marked entries (x86 CET, Arm BTI/PAC).
harden_compile(-fcf-protection "-f(no-)?cf-protection" CHORDSIPHONATOR_HAS_CF_PROTECTION)
harden_compile(-mbranch-protection=standard "-mbranch-protection"
               CHORDSIPHONATOR_HAS_BRANCH_PROTECTION)

# _FORTIFY_SOURCE works only in optimised code. Sanitizers check the same calls better, and
# some compilers (Ubuntu's) define it themselves: a second definition would be a warning.
if(NOT chosen_compile_flags MATCHES "_FORTIFY_SOURCE"
   AND NOT CHORDSIPHONATOR_SANITIZE AND NOT CHORDSIPHONATOR_SANITIZE_THREAD
   AND NOT CHORDSIPHONATOR_FUZZ)
  set(CMAKE_REQUIRED_FLAGS -O2)
  check_cxx_source_compiles("
    #ifdef _FORTIFY_SOURCE
    #error the compiler defines _FORTIFY_SOURCE itself
    #endif
    int main() { return 0; }" CHORDSIPHONATOR_FORTIFY_IS_OURS)
  unset(CMAKE_REQUIRED_FLAGS)
  if(CHORDSIPHONATOR_FORTIFY_IS_OURS)
    target_compile_definitions(chordsiphonator_flags INTERFACE
      $<$<CONFIG:Release,RelWithDebInfo,MinSizeRel>:_FORTIFY_SOURCE=2>)
  endif()
endif()

# Position-independent executables, so that the program itself is loaded at a random address.
if(NOT chosen_link_flags MATCHES "(^| )-(no-)?pie( |$)")
  check_pie_supported(LANGUAGES CXX)
  set(CMAKE_POSITION_INDEPENDENT_CODE ON)
endif()

# Full RELRO: the dynamic linker resolves every symbol at start, then makes the table read-only.
foreach(option relro now)
  if(NOT chosen_link_flags MATCHES "-z[ ,]*(no)?${option}")
    check_linker_flag(CXX LINKER:-z,${option} CHORDSIPHONATOR_LINKS_Z_${option})
    if(CHORDSIPHONATOR_LINKS_Z_${option})
      target_link_options(chordsiphonator_flags INTERFACE LINKER:-z,${option})
    endif()
  endif()
endforeach()
