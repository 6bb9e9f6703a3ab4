#pragma once
// Content-security hash sources: "'sha256-<standard Base64 of the SHA-256 digest>'". The build's
// generator makes one per script file and one per inline script of each HTML file, so that the
// served policy lets exactly those run.
#include <string>
#include <string_view>
#include <vector>

namespace korvel::desktop::context {

// The hash source of a script's bytes.
std::string sha256_source(std::string_view bytes);

// The text of every inline script of an HTML document (a script element without a src
// attribute), in document order, with line breaks normalised as the browser's parser does (CR LF
// and lone CR become LF), which is what the browser hashes. Scripts inside comments are skipped.
std::vector<std::string> inline_scripts(std::string_view html);

}  // namespace korvel::desktop::context
