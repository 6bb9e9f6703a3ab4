#include "desktop/context/context.hpp"

namespace korvel::desktop::context {

// Written by embed_gen from the web interface's desktop build.
EmbeddedFiles korvel_web_files();

AppContext build_app_context() { return build_app_context_with(korvel_web_files(), builtin_icon_png()); }

}  // namespace korvel::desktop::context
