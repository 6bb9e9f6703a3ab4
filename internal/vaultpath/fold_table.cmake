# Writes the C++ form of the web core's generated fold table (IN, a TypeScript file) to OUT, so the
# companion and the web interface key every path by the same orbits, whatever Unicode version the
# system's ICU carries. Run at build time: cmake -DIN=... -DOUT=... -P fold_table.cmake
file(READ "${IN}" text)
string(REGEX MATCH "UNICODE_VERSION = \"([0-9.]+)\"" found "${text}")
set(version "${CMAKE_MATCH_1}")
string(REGEX MATCHALL "\\[0x[0-9A-F]+, 0x[0-9A-F]+\\]" pairs "${text}")
list(LENGTH pairs count)
if(version STREQUAL "" OR count EQUAL 0)
  message(FATAL_ERROR "${IN}: no fold table (UNICODE_VERSION and [0x.., 0x..] pairs) found")
endif()
string(REPLACE "[" "{" pairs "${pairs}")
string(REPLACE "]" "}" pairs "${pairs}")
string(REPLACE ";" ", " pairs "${pairs}")
file(WRITE "${OUT}.tmp" "// Generated at build time from ${IN} (Unicode ${version}); do not edit.
inline constexpr FoldPair kFoldPairs[${count}] = {${pairs}};
")
# Rewritten only when it changed, so a rebuild does not recompile for nothing.
file(COPY_FILE "${OUT}.tmp" "${OUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUT}.tmp")
