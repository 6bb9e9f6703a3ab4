#pragma once
// Serving the embedded web files on our scheme. No GTK here.
#include <optional>
#include <string>
#include <string_view>

#include "desktop/app/http.hpp"
#include "desktop/context/context.hpp"

namespace korvel::desktop::shell {

// The table key for a request address: its path without a trailing "/", percent-decoded, with
// empty components dropped; the empty path is "/index.html".
std::string asset_key(std::string_view uri);

// The page learns the server it talks to from <meta name="korvel-api-base" content="<origin>">,
// written into each HTML page as it is served (the server can be chosen at run time; a tag is no
// script, so the page policy needs no exception for it).
inline constexpr std::string_view kServerMetaName = "korvel-api-base";
void add_server_meta(std::string& html, std::string_view server_origin);

// The answer for a request on our scheme: the file by its key, else key + ".html", else
// key + "/index.html", else the page "/index.html" (so the interface's router decides what an
// unknown address shows). Addresses under "/v1/" are the server's API and get 404, never the page.
// HTML carries the production content-security policy and the server tag. Nothing when the
// address is not on our host or even "/index.html" is missing; a body that fails to decode is a
// 500 answer.
std::optional<HttpResponse> serve_asset(const context::AppContext& context, std::string_view uri);

}  // namespace korvel::desktop::shell
