# Whether clang's thread-safety analysis catches a track named while the ledger's lock is held:
# src/naming_ledger.cc compiles as it is, and fails once the lock is no longer let go around
# the naming call. Run by ctest with COMPILER, SOURCE (naming_ledger.cc), INCLUDE (src/) and
# SCRATCH (a folder of its own).

set(unlocked "  mutex_.unlock();\n  const Named named = nameTrack(")
set(locked "  const Named named = nameTrack(")
file(READ ${SOURCE} source)
string(FIND "${source}" "${unlocked}" at)
if(at EQUAL -1)
  message(FATAL_ERROR "${SOURCE} no longer lets the lock go just before nameTrack: update this check")
endif()
string(REPLACE "${unlocked}" "${locked}" misused "${source}")
file(MAKE_DIRECTORY ${SCRATCH})
file(WRITE ${SCRATCH}/naming_under_the_lock.cc "${misused}")

set(flags -std=c++20 -fsyntax-only -Wthread-safety -Werror -I${INCLUDE})
execute_process(COMMAND ${COMPILER} ${flags} ${SOURCE}
                RESULT_VARIABLE asIs OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(NOT asIs EQUAL 0)
  message(FATAL_ERROR "naming_ledger.cc does not compile as it is:\n${out}")
endif()
execute_process(COMMAND ${COMPILER} ${flags} ${SCRATCH}/naming_under_the_lock.cc
                RESULT_VARIABLE underLock OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(underLock EQUAL 0)
  message(FATAL_ERROR "nameTrack called under the ledger's lock compiles: EXCLUDES is missing")
endif()
if(NOT out MATCHES "cannot call function 'nameTrack' while mutex 'mutex_' is held")
  message(FATAL_ERROR "nameTrack under the lock fails for another reason:\n${out}")
endif()
message(STATUS "nameTrack under the ledger's lock is refused:\n${out}")
