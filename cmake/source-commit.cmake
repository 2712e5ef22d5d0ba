# Writes OUTPUT, the C++ source of marvok::sourceCommit(), with the commit the
# tree at SOURCE_DIR was built from: git's HEAD in a checkout, otherwise the
# hash that git archive wrote into cmake/source-commit.txt (export-subst),
# otherwise "unknown". Run at every build; the file is rewritten only when the
# commit changed, so that an unchanged commit rebuilds nothing.
set(commit "")
if(EXISTS "${SOURCE_DIR}/.git")
  find_program(GIT git)
  if(GIT)
    execute_process(COMMAND "${GIT}" -C "${SOURCE_DIR}" rev-parse --verify -q HEAD
                    OUTPUT_VARIABLE commit OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET RESULT_VARIABLE failed)
    if(failed)
      set(commit "")
    endif()
  endif()
endif()
if(commit STREQUAL "" AND EXISTS "${SOURCE_DIR}/cmake/source-commit.txt")
  file(STRINGS "${SOURCE_DIR}/cmake/source-commit.txt" line LIMIT_COUNT 1)
  # An archive made without export-subst keeps the placeholder.
  if(line MATCHES "^([0-9a-f]+) ")
    set(commit "${CMAKE_MATCH_1}")
  endif()
endif()
if(commit MATCHES "^[0-9a-f]+$")
  string(SUBSTRING "${commit}" 0 12 commit)
else()
  set(commit "unknown")
endif()
file(CONFIGURE OUTPUT "${OUTPUT}" CONTENT [[
// Made by cmake/source-commit.cmake at build time.
#include "base/version.h"

std::string_view marvok::sourceCommit() { return "@commit@"; }
]] @ONLY)
