#pragma once
// Registers the program for the user as the handler of its URL schemes: a .desktop file in
// $XDG_DATA_HOME/applications naming x-scheme-handler/<scheme>, made the default handler through
// GIO (the same mimeapps.list entry "xdg-mime default" writes). Main thread.
#include <optional>
#include <string>

#include "desktop/context/context.hpp"

namespace korvel::desktop {

// An error text when the registration failed; the caller goes on either way.
std::optional<std::string> register_deep_link_schemes(const context::AppContext& context);

}  // namespace korvel::desktop
