# Writes the build revision header: the given revision, else the source tree's own commit, else the
# stand-in "4b64b12" (a source archive without git). Run once when CMake configures and again at the
# start of every build, so a build folder follows its tree's HEAD; the header is rewritten only when
# the revision changes, so an unchanged HEAD rebuilds nothing.
#
# Inputs: KORVEL_SOURCE_DIR, KORVEL_REVISION_HEADER, KORVEL_GIVEN_REVISION (may be empty), and
# GIT_EXECUTABLE (may be empty).

set(revision "${KORVEL_GIVEN_REVISION}")
# Build folders configured before kept the stand-in in their cache; it means "none given".
if(revision STREQUAL "4b64b12")
  set(revision "")
endif()
if(NOT revision AND GIT_EXECUTABLE)
  # Only a checkout of this tree counts, not some repository it happens to sit in.
  execute_process(COMMAND ${GIT_EXECUTABLE} rev-parse --show-toplevel --short HEAD
    WORKING_DIRECTORY ${KORVEL_SOURCE_DIR} RESULT_VARIABLE git_result
    OUTPUT_VARIABLE git_output ERROR_QUIET OUTPUT_STRIP_TRAILING_WHITESPACE)
  string(REPLACE "\n" ";" git_output "${git_output}")
  list(LENGTH git_output git_lines)
  if(git_result EQUAL 0 AND git_lines EQUAL 2)
    list(GET git_output 0 git_toplevel)
    list(GET git_output 1 git_revision)
    file(REAL_PATH "${git_toplevel}" git_toplevel)
    file(REAL_PATH "${KORVEL_SOURCE_DIR}" source_dir)
    if(git_toplevel STREQUAL source_dir)
      set(revision "${git_revision}")
    endif()
  endif()
endif()
if(NOT revision)
  set(revision "4b64b12")
endif()

string(REPLACE "\\" "\\\\" revision_literal "${revision}")
string(REPLACE "\"" "\\\"" revision_literal "${revision_literal}")
# file(CONFIGURE) leaves the file untouched when its content would not change.
file(CONFIGURE OUTPUT ${KORVEL_REVISION_HEADER} @ONLY CONTENT [[
#pragma once
// Generated from the KORVEL_BUILD_REVISION setting or the source tree's HEAD at build time.
#define KORVEL_BUILD_REVISION "@revision_literal@"
]])
