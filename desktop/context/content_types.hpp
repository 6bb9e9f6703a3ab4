#pragma once
// Content types of the web interface's files, chosen by the file name's extension.
#include <string_view>

namespace korvel::desktop::context {

// The content type for a file name or path ("application/octet-stream" for unknown extensions).
// Text types carry "; charset=utf-8". Extensions compare without regard to ASCII case.
std::string_view content_type_for(std::string_view path);

}  // namespace korvel::desktop::context
