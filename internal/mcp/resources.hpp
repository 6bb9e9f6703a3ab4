#pragma once
// Note URIs ("korvel://vault/<id>/<path>") and the subscription check of the note resource.
#include <string>
#include <utility>

#include "internal/mcp/backend.hpp"
#include "internal/mcpsdk/server.hpp"

namespace korvel::mcp {

// Each "/"-separated part of the path percent-encoded as a URI path segment.
std::string URI(const std::string& vault_id, const std::string& path);
// The vault id and the vault path of a note URI; throws "not a Korvel note URI: %q" or an escape error.
std::pair<std::string, std::string> parse_uri(const std::string& uri);

// Refuses a subscription (by throwing) unless the URI names a note that can be read now.
void subscribe_note(Backend& b, const mcpsdk::RequestContext& ctx, const std::string& uri);

}  // namespace korvel::mcp
