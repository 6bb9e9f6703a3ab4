#pragma once
// The program's folder under the user's configuration folder and the folders inside it (index,
// vault-state): one place that creates them private to the user and words their failures.
#include <filesystem>
#include <string_view>

#include "desktop/src/lib/app.hpp"

namespace korvel::desktop {

inline constexpr std::string_view kUnknownPathText = "unknown path";

// The program's folder, or the folder `sub` inside it, created with mode 0700 (and its parents)
// when missing. Throws CommandError: "unknown path" when no configuration folder is known, else
// the system error's text.
std::filesystem::path app_folder(const App& app, std::string_view sub = {});

}  // namespace korvel::desktop
