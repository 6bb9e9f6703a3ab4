#include "desktop/context/context.hpp"

namespace korvel::desktop::context {

// Written by embed_gen from the web interface's desktop build.
EmbeddedFileTable korvel_web_files_with_hashes();

AppContext build_app_context(std::span<const std::string_view> own_commands) {
  return build_app_context_from(korvel_web_files_with_hashes(), builtin_icon_png(), own_commands);
}

}  // namespace korvel::desktop::context
