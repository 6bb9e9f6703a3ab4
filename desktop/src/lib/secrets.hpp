#pragma once
// secret_get, secret_set, secret_delete: the web interface's one secret (the refresh token of its
// sign-in) in the user's credential store, under service = application identifier, user = name.
#include "desktop/src/lib/command.hpp"

namespace korvel::desktop {

inline constexpr std::string_view kRefreshTokenSecret = "refresh-token";
inline constexpr std::size_t kMaxSecretBytes = 4096;

Reply secret_get(const App& app, const CommandCall& call, const Args& args);
Reply secret_set(const App& app, const CommandCall& call, const Args& args);
Reply secret_delete(const App& app, const CommandCall& call, const Args& args);

}  // namespace korvel::desktop
