#include "desktop/context/context.hpp"

namespace korvel::desktop::context {

// Written by embed_gen from the web interface's desktop build.
EmbeddedFileTable korvel_web_files_with_hashes();

AppContext build_app_context() { return build_app_context_from(korvel_web_files_with_hashes(), builtin_icon_png()); }

}  // namespace korvel::desktop::context
