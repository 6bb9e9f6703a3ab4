#pragma once
// Serving the embedded web files on our scheme. No GTK here.
#include <optional>
#include <string_view>

#include "desktop/app/http.hpp"
#include "desktop/context/context.hpp"

namespace korvel::desktop::shell {

// The table key for a request address: its path without a trailing "/", percent-decoded, with
// empty components dropped; the empty path is "/index.html".
std::string asset_key(std::string_view uri);

// The answer for a request on our scheme: the file by its key, else key + ".html", else
// key + "/index.html", else the page "/index.html" (so the interface's router decides what an
// unknown address shows). HTML carries the production content-security policy. Nothing when the
// address is not on our host or even "/index.html" is missing; a body that fails to decode is a
// 500 answer.
std::optional<HttpResponse> serve_asset(const context::AppContext& context, std::string_view uri);

}  // namespace korvel::desktop::shell
