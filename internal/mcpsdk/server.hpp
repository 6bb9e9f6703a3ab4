#pragma once
// A Model Context Protocol server: the catalogue of tools, resources and prompts with their
// handlers, and the sessions that clients hold with it. Transports (stdio.hpp, http.hpp) turn bytes
// into messages for a Session and carry its answers and notifications back.
#include "internal/cancel/context.hpp"
#include "internal/mcpsdk/jsonrpc.hpp"

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace re2 {
class RE2;
}

namespace korvel::mcpsdk {

class Server;
class Session;

// The implementation record of the initialize answer.
struct Implementation {
  std::string name;
  std::string title;  // left out when empty
  std::string version;
};

// Tool annotations; only the hints that are set are sent.
struct ToolAnnotations {
  std::string title;
  std::optional<bool> read_only_hint;
  std::optional<bool> destructive_hint;
  std::optional<bool> idempotent_hint;
  std::optional<bool> open_world_hint;
};

struct Tool {
  std::string name;
  std::string title;        // left out when empty
  std::string description;
  Json input_schema;        // an object schema; arguments are checked against it before the handler
  Json output_schema;       // null for none; else an object schema that structured results must fit
  std::optional<ToolAnnotations> annotations;
};

// Content items are sent as they are; text() builds the common one.
Json text_content(std::string_view text);

struct ToolResult {
  std::vector<Json> content;
  Json structured_content;  // null for none
  bool is_error = false;

  // One text item.
  static ToolResult text(std::string text);
  // The value as structured content, and the same JSON as one text item.
  static ToolResult structured(Json value);
  // A tool error result (isError) whose one text item is the message.
  static ToolResult error(std::string message);
};

struct Resource {
  std::string uri;
  std::string name;
  std::string title;
  std::string description;
  std::string mime_type;
};

// URI templates with {name} (one path segment) and {+name} (the rest, slashes included).
struct ResourceTemplate {
  std::string uri_template;
  std::string name;
  std::string title;
  std::string description;
  std::string mime_type;
};

struct ResourceContents {
  std::string uri;
  std::string mime_type;
  std::optional<std::string> text;
  std::optional<std::string> blob;  // base64, for binary contents
};

struct PromptArgument {
  std::string name;
  std::string title;
  std::string description;
  bool required = false;
};

struct Prompt {
  std::string name;
  std::string title;
  std::string description;
  std::vector<PromptArgument> arguments;
};

struct PromptMessage {
  std::string role;  // "user" or "assistant"
  Json content;      // a content item, for example text_content(...)
};

struct PromptResult {
  std::string description;
  std::vector<PromptMessage> messages;
};

// What a handler knows about the request it serves.
class RequestContext {
 public:
  RequestContext(std::shared_ptr<Session> session, Json id, std::string method,
                 cancel::Context cancellation = cancel::Context::background());
  Session& session() const { return *session_; }
  const std::shared_ptr<Session>& session_ptr() const { return session_; }
  const Json& id() const { return id_; }
  const std::string& method() const { return method_; }
  // Ends when the client cancels the request (notifications/cancelled). Its answer is then dropped
  // whatever the handler returns, so long work should poll this and stop early.
  const cancel::Context& cancellation() const { return cancellation_; }

 private:
  std::shared_ptr<Session> session_;
  Json id_;
  std::string method_;
  cancel::Context cancellation_;
};

// Handlers run on the transport's worker threads, several at once, also within one session.
// A tool handler's exception becomes a tool error result with its message, except JsonRpcError,
// which answers with that protocol error. In the other handlers any exception answers with a
// protocol error: JsonRpcError as it is, anything else as -32603 with the exception's message.
using ToolHandler = std::function<ToolResult(const RequestContext&, const Json& arguments)>;
using ResourceHandler =
    std::function<std::vector<ResourceContents>(const RequestContext&, const std::string& uri)>;
using PromptHandler = std::function<PromptResult(const RequestContext&,
                                                 const std::map<std::string, std::string>& args)>;
// Throw to refuse a subscription; on return the session records the URI exactly as sent.
using SubscribeHandler = std::function<void(const RequestContext&, const std::string& uri)>;

struct ServerOptions {
  std::string instructions;  // left out of the initialize answer when empty
  // With handlers set the server announces that its resources can be subscribed to. Unsubscribing
  // always succeeds once the handler returns (it is only informed).
  SubscribeHandler on_subscribe;
  SubscribeHandler on_unsubscribe;
};

// Runs a handler job on some worker thread.
using Executor = std::function<void(std::function<void()>)>;

class Server : public std::enable_shared_from_this<Server> {
 public:
  static std::shared_ptr<Server> create(Implementation impl, ServerOptions options = {});
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  // Registration keeps order; a name registered again replaces the earlier entry in place.
  void add_tool(Tool tool, ToolHandler handler);
  void add_resource(Resource resource, ResourceHandler handler);
  void add_resource_template(ResourceTemplate resource_template, ResourceHandler handler);
  void add_prompt(Prompt prompt, PromptHandler handler);

  // Sends notifications/resources/updated to every open session subscribed to exactly this URI
  // text. Safe from any thread.
  void resource_updated(const std::string& uri);

  // A new session. `send` carries server-initiated messages (notifications) to the client; it may
  // be called from any thread, one message at a time per call. `run` runs handler jobs.
  std::shared_ptr<Session> open_session(Executor run, std::function<void(const Json&)> send,
                                        std::string id = {});

  const Implementation& implementation() const { return impl_; }
  std::vector<std::shared_ptr<Session>> sessions() const;

 private:
  friend class Session;
  struct ToolEntry {
    Tool tool;
    ToolHandler handler;
  };
  struct ResourceEntry {
    Resource resource;
    ResourceHandler handler;
  };
  struct TemplateEntry {
    ResourceTemplate resource_template;
    ResourceHandler handler;
    std::shared_ptr<const re2::RE2> matcher;  // the whole URI
  };
  struct PromptEntry {
    Prompt prompt;
    PromptHandler handler;
  };

  Server(Implementation impl, ServerOptions options);
  void forget(const Session* session);
  Json handle_request(const RequestContext& ctx, const Request& request);
  Json initialize(Session& session, const Json& params);
  Json capabilities() const;
  Json list_tools(const Json& params) const;
  Json call_tool(const RequestContext& ctx, const Json& params);
  Json list_resources(const Json& params) const;
  Json list_templates(const Json& params) const;
  Json read_resource(const RequestContext& ctx, const Json& params);
  Json subscribe(const RequestContext& ctx, const Json& params, bool on);
  Json list_prompts(const Json& params) const;
  Json get_prompt(const RequestContext& ctx, const Json& params);

  Implementation impl_;
  ServerOptions options_;
  mutable std::mutex mu_;  // guards the five lists below
  std::vector<std::shared_ptr<const ToolEntry>> tools_;
  std::vector<std::shared_ptr<const ResourceEntry>> resources_;
  std::vector<std::shared_ptr<const TemplateEntry>> templates_;
  std::vector<std::shared_ptr<const PromptEntry>> prompts_;
  std::vector<std::weak_ptr<Session>> sessions_;
};

// One client's session: its negotiated version, client record, subscriptions and open requests.
class Session : public std::enable_shared_from_this<Session> {
 public:
  using Reply = std::function<void(std::optional<Json> response)>;

  // Handles one incoming message or batch. `reply` is called exactly once, possibly on another
  // thread and possibly before handle returns: with the response (an array for a batch), or
  // nullopt when nothing is due (notifications, client responses, and requests that the client
  // cancelled while they ran).
  void handle(Json message, Reply reply);
  // Parses the text first; a parse failure replies with the -32700 error.
  void handle_text(std::string_view text, Reply reply);

  // Sends a server-initiated notification through the session's send function, unless closed.
  void notify(std::string_view method, Json params);

  const std::string& id() const { return id_; }
  bool initialized() const;
  std::string protocol_version() const;  // empty before initialize
  Json client_info() const;
  Json client_capabilities() const;
  bool subscribed(const std::string& uri) const;
  std::vector<std::string> subscriptions() const;
  Server& server() const { return *server_; }

  // Ends the session: no further notifications, subscriptions dropped, the server forgets it.
  // Requests still running finish and still answer through their reply. Idempotent.
  void close();
  bool closed() const { return closed_.load(); }

  Session(std::shared_ptr<Server> server, Executor run, std::function<void(const Json&)> send,
          std::string id);

 private:
  friend class Server;
  void dispatch(Request request, std::function<void(std::optional<Json>)> done);
  void notified(const Notification& notification);

  std::shared_ptr<Server> server_;
  Executor run_;
  std::function<void(const Json&)> send_;
  std::string id_;
  std::atomic<bool> closed_{false};
  mutable std::mutex mu_;  // guards the members below
  std::string version_;
  Json client_info_;
  Json client_capabilities_;
  std::set<std::string> subscriptions_;
  // The requests running on the executor by their id's JSON text (a client may reuse an id), each
  // with the context that its cancellation ends. Guarded by mu_.
  std::multimap<std::string, cancel::Context> running_;
};

}  // namespace korvel::mcpsdk
