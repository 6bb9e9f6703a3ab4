#pragma once
// The one pattern that cuts a search text into terms, shared by the desktop's note index and the
// companion's MCP search so that both programs read a query the same way: an optional "-", an
// optional "tag:", "path:" or "file:" prefix (any case), then a quoted text (the closing quote may
// be missing) or a run of non-space characters. Groups: 1 minus, 2 prefix, 3 quoted text, 4 bare run.
//
// The two programs differ only in what counts as white space, and RE2's own \S is ASCII-only, so
// the class is written out: the companion uses ASCII white space (space, tab, line feed, carriage
// return, form feed); the desktop uses Unicode White_Space.
namespace korvel::search {

inline constexpr const char* kQueryTermPattern = R"re((?i)(-?)(?:(tag|path|file):)?(?:"([^"]*)"?|([^\t\n\f\r ]+)))re";

inline constexpr const char* kQueryTermPatternUnicodeSpace =
    R"re((?i)(-?)(?:(tag|path|file):)?(?:"([^"]*)"?|([^\t\n\v\f\r \x{85}\x{A0}\x{1680}\x{2000}-\x{200A}\x{2028}\x{2029}\x{202F}\x{205F}\x{3000}]+)))re";

}  // namespace korvel::search
