#pragma once
// The command transport: a POST to ipc://localhost/<command> from one of our pages becomes a
// CommandCall; a Reply becomes the HTTP answer. No GTK here.
#include <optional>
#include <string>
#include <variant>

#include "desktop/app/http.hpp"
#include "desktop/src/lib/command.hpp"

namespace korvel::desktop::shell {

// A call to dispatch, or the answer to give at once (preflight, refusal, unreadable body).
using IpcOutcome = std::variant<CommandCall, HttpResponse>;

// Reads one request on the ipc scheme. `window_label` is the label of the web view that sent it
// (empty when the view is not one of ours); the page never names its own window.
IpcOutcome read_ipc_request(const HttpRequest& request, const std::string& window_label);

// 200 with application/json or application/octet-stream; an error is 400 with the JSON string of
// its text. Every answer names our origin (and only it) as allowed to read it.
HttpResponse ipc_response(const Reply& reply);

// The shell's answer when the dispatcher does not know the name: "Command {} not found".
HttpResponse command_not_found(const std::string& name);

}  // namespace korvel::desktop::shell
