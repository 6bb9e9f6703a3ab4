/*
 * Serves a client's JSON-RPC messages from registered tools, resources, templates and prompts.
 * Text enters a session through handle_text, is parsed and classified, and reaches dispatch, which
 * answers ping and initialize at once and passes other requests to the executor, where
 * handle_request picks the method. Before initialize succeeds, those other requests are refused.
 * The server's mutex guards the entry lists and each session's mutex guards its version,
 * subscriptions and running requests. Handlers and subscription callbacks run with neither lock
 * held, so they may call back into the server or session.
 */
#include "internal/mcpsdk/server.hpp"

#include "common/random.hpp"
#include "internal/mcpsdk/schema.hpp"

#include <re2/re2.h>

#include <algorithm>

namespace korvel::mcpsdk {

namespace {

std::string dq(std::string_view text) { return to_text(Json(std::string(text))); }

// Params of a method that takes an object: absent means empty.
Json object_params(const Json& params) {
  if (params.is_null()) return Json::object();
  // classify lets array params through, so they are refused here, as invalid params and not as an
  // invalid request.
  if (!params.is_object()) throw invalid_params("params must be an object");
  return params;
}

// This server hands out no cursors, so any cursor a client sends is one it made up.
void refuse_cursor(const Json& params) {
  // A null cursor is treated like a missing one.
  if (auto c = params.find("cursor"); c != params.end() && !c->is_null())
    throw invalid_params("unknown cursor " + to_text(*c));
}

// Params must already be an object, as object_params ensures. A missing key and a value of another
// type give the same error.
std::string required_string(const Json& params, const char* key) {
  auto it = params.find(key);
  if (it == params.end() || !it->is_string())
    throw invalid_params(std::string("\"") + key + "\" must be a string");
  return it->get<std::string>();
}

// Optional fields that are empty are left out of the answer, so a client sees no key instead of an
// empty string.
void put_if(Json& obj, const char* key, const std::string& value) {
  if (!value.empty()) obj[key] = value;
}

std::string template_pattern(const std::string& uri_template) {
  std::string out;
  size_t pos = 0;
  while (pos < uri_template.size()) {
    size_t open = uri_template.find('{', pos);
    size_t close = open == std::string::npos ? std::string::npos : uri_template.find('}', open);
    // With no further brace pair the rest of the template is literal text, including a brace that
    // is left open.
    if (close == std::string::npos) {
      out += RE2::QuoteMeta(uri_template.substr(pos));
      break;
    }
    out += RE2::QuoteMeta(uri_template.substr(pos, open - pos));
    out += uri_template[open + 1] == '+' ? "(.+)" : "([^/]+)";
    pos = close + 1;
  }
  return out;
}

// A JsonRpcError keeps its own code, message and data. Any other exception becomes an internal
// error with its message and no data.
Json error_from(const Json& id, const std::exception& e) {
  if (auto rpc = dynamic_cast<const JsonRpcError*>(&e))
    return make_error(id, rpc->code(), rpc->what(), rpc->data());
  return make_error(id, errc::internal_error, e.what());
}

}  // namespace

Json text_content(std::string_view text) {
  Json c = Json::object();
  c["type"] = "text";
  c["text"] = std::string(text);
  return c;
}

ToolResult ToolResult::text(std::string text) {
  ToolResult r;
  r.content.push_back(text_content(text));
  return r;
}

ToolResult ToolResult::structured(Json value) {
  ToolResult r;
  // The text copy is written first because the next line moves the value away. Clients that read
  // only content still get the whole value as JSON.
  r.content.push_back(text_content(to_text(value)));
  r.structured_content = std::move(value);
  return r;
}

// Marks a failure reported inside a normal result; it does not produce a JSON-RPC error object.
ToolResult ToolResult::error(std::string message) {
  ToolResult r = text(std::move(message));
  r.is_error = true;
  return r;
}

RequestContext::RequestContext(std::shared_ptr<Session> session, Json id, std::string method,
                               cancel::Context cancellation)
    : session_(std::move(session)),
      id_(std::move(id)),
      method_(std::move(method)),
      cancellation_(std::move(cancellation)) {}

// --- Server ---------------------------------------------------------------------------------

Server::Server(Implementation impl, ServerOptions options)
    : impl_(std::move(impl)), options_(std::move(options)) {}

// open_session calls shared_from_this, which needs the server to be owned by a shared_ptr from the
// start.
std::shared_ptr<Server> Server::create(Implementation impl, ServerOptions options) {
  return std::shared_ptr<Server>(new Server(std::move(impl), std::move(options)));
}

namespace {
// Adds an entry, or replaces the one with the same name at its old place, so list order is the
// order of first registration. The caller holds the server's mutex. Replacing swaps only the
// pointer, so a call that already holds the old entry finishes with it.
template <typename Entry, typename Name>
void put_entry(std::vector<std::shared_ptr<const Entry>>& list, std::shared_ptr<const Entry> entry,
               Name name_of) {
  for (auto& e : list) {
    if (name_of(*e) == name_of(*entry)) {
      e = std::move(entry);
      return;
    }
  }
  list.push_back(std::move(entry));
}
}  // namespace

void Server::add_tool(Tool tool, ToolHandler handler) {
  auto entry = std::make_shared<const ToolEntry>(ToolEntry{std::move(tool), std::move(handler)});
  std::lock_guard lock(mu_);
  put_entry(tools_, std::move(entry), [](const ToolEntry& e) { return e.tool.name; });
}

void Server::add_resource(Resource resource, ResourceHandler handler) {
  auto entry =
      std::make_shared<const ResourceEntry>(ResourceEntry{std::move(resource), std::move(handler)});
  std::lock_guard lock(mu_);
  put_entry(resources_, std::move(entry), [](const ResourceEntry& e) { return e.resource.uri; });
}

void Server::add_resource_template(ResourceTemplate resource_template, ResourceHandler handler) {
  // The pattern is compiled before the template is moved into the entry, and outside the lock.
  // Whether it compiled is checked when a resource is read.
  auto matcher = std::make_shared<const RE2>(template_pattern(resource_template.uri_template));
  auto entry = std::make_shared<const TemplateEntry>(
      TemplateEntry{std::move(resource_template), std::move(handler), std::move(matcher)});
  std::lock_guard lock(mu_);
  put_entry(templates_, std::move(entry),
            [](const TemplateEntry& e) { return e.resource_template.uri_template; });
}

void Server::add_prompt(Prompt prompt, PromptHandler handler) {
  auto entry = std::make_shared<const PromptEntry>(PromptEntry{std::move(prompt), std::move(handler)});
  std::lock_guard lock(mu_);
  put_entry(prompts_, std::move(entry), [](const PromptEntry& e) { return e.prompt.name; });
}

// The server keeps only a weak pointer, so the caller must hold the returned session to keep it
// alive. An empty id is replaced by a generated one.
std::shared_ptr<Session> Server::open_session(Executor run, std::function<void(const Json&)> send,
                                              std::string id) {
  if (id.empty()) id = rnd::hex(16);
  auto session =
      std::make_shared<Session>(shared_from_this(), std::move(run), std::move(send), std::move(id));
  std::lock_guard lock(mu_);
  // Sessions dropped without close leave expired pointers behind; clearing them at each opening
  // keeps the list from growing with them.
  std::erase_if(sessions_, [](const std::weak_ptr<Session>& w) { return w.expired(); });
  sessions_.push_back(session);
  return session;
}

// Returns owning pointers to the open sessions, so the caller can use them after the lock is
// released.
std::vector<std::shared_ptr<Session>> Server::sessions() const {
  std::vector<std::shared_ptr<Session>> out;
  std::lock_guard lock(mu_);
  for (const auto& w : sessions_)
    if (auto s = w.lock(); s && !s->closed()) out.push_back(std::move(s));
  return out;
}

// Called from Session::close. It removes the given session and any expired entries on the way.
void Server::forget(const Session* session) {
  std::lock_guard lock(mu_);
  std::erase_if(sessions_, [session](const std::weak_ptr<Session>& w) {
    auto s = w.lock();
    return !s || s.get() == session;
  });
}

void Server::resource_updated(const std::string& uri) {
  // Works on a snapshot, so the server's lock is not held while messages are sent. The URI must
  // equal the subscribed string exactly.
  for (const auto& s : sessions()) {
    if (!s->subscribed(uri)) continue;
    Json params = Json::object();
    params["uri"] = uri;
    s->notify("notifications/resources/updated", std::move(params));
  }
}

// Reports only the kinds that have entries at the time of the call. A tool added to an empty
// server after a client's initialize is therefore missing from what that client was told.
Json Server::capabilities() const {
  std::lock_guard lock(mu_);
  Json caps = Json::object();
  if (!prompts_.empty()) caps["prompts"] = Json::object();
  if (!resources_.empty() || !templates_.empty()) {
    Json r = Json::object();
    // Tied to the same callback that handle_request tests before it serves the subscribe methods,
    // so the offer and the behaviour agree.
    if (options_.on_subscribe) r["subscribe"] = true;
    caps["resources"] = std::move(r);
  }
  if (!tools_.empty()) caps["tools"] = Json::object();
  return caps;
}

// Bad params throw before the session is touched, so the client can try again. On success the
// chosen version is stored, and a version that is not empty is what marks a session as
// initialized.
Json Server::initialize(Session& session, const Json& raw) {
  const Json params = object_params(raw);
  auto v = params.find("protocolVersion");
  if (v == params.end() || !v->is_string()) throw invalid_params("\"protocolVersion\" must be a string");
  const std::string version = negotiate_version(v->get<std::string>());
  {
    std::lock_guard lock(session.mu_);
    // Tested and set under one lock, so of two simultaneous initialize requests only one succeeds.
    if (!session.version_.empty())
      throw JsonRpcError(errc::invalid_request, "Invalid Request: the session is already initialized");
    session.version_ = version;
    session.client_info_ = params.value("clientInfo", Json::object());
    session.client_capabilities_ = params.value("capabilities", Json::object());
  }
  Json info = Json::object();
  info["name"] = impl_.name;
  put_if(info, "title", impl_.title);
  info["version"] = impl_.version;
  Json result = Json::object();
  result["protocolVersion"] = version;
  // capabilities takes the server's mutex, and the session's was released above, so the two are
  // not held together.
  result["capabilities"] = capabilities();
  result["serverInfo"] = std::move(info);
  put_if(result, "instructions", options_.instructions);
  return result;
}

Json Server::list_tools(const Json& raw) const {
  const Json params = object_params(raw);
  refuse_cursor(params);
  Json list = Json::array();
  std::lock_guard lock(mu_);
  for (const auto& e : tools_) {
    const Tool& t = e->tool;
    Json j = Json::object();
    j["name"] = t.name;
    put_if(j, "title", t.title);
    put_if(j, "description", t.description);
    // A tool registered without an input schema is listed as taking any object.
    j["inputSchema"] = t.input_schema.is_null() ? Json{{"type", "object"}} : t.input_schema;
    if (!t.output_schema.is_null()) j["outputSchema"] = t.output_schema;
    if (t.annotations) {
      const ToolAnnotations& a = *t.annotations;
      Json aj = Json::object();
      put_if(aj, "title", a.title);
      // These tests ask whether a hint was set, not whether it is true, so an explicit false is
      // sent and an unset hint is left out.
      if (a.read_only_hint) aj["readOnlyHint"] = *a.read_only_hint;
      if (a.destructive_hint) aj["destructiveHint"] = *a.destructive_hint;
      if (a.idempotent_hint) aj["idempotentHint"] = *a.idempotent_hint;
      if (a.open_world_hint) aj["openWorldHint"] = *a.open_world_hint;
      j["annotations"] = std::move(aj);
    }
    list.push_back(std::move(j));
  }
  Json result = Json::object();
  result["tools"] = std::move(list);
  return result;
}

// Runs a tool in four steps: find the entry, check the arguments against its input schema, call
// the handler, and check the structured output against its output schema. Bad arguments never
// reach the handler.
Json Server::call_tool(const RequestContext& ctx, const Json& raw) {
  const Json params = object_params(raw);
  const std::string name = required_string(params, "name");
  std::shared_ptr<const ToolEntry> entry;
  {
    std::lock_guard lock(mu_);
    for (const auto& e : tools_)
      if (e->tool.name == name) entry = e;
  }
  if (!entry) throw invalid_params("unknown tool " + dq(name));
  // Missing and null arguments both become an empty object, which the schema then checks, so a
  // tool with a required field still refuses them.
  Json args = params.value("arguments", Json(nullptr));
  if (args.is_null()) args = Json::object();
  if (!args.is_object()) throw invalid_params("\"arguments\" must be an object");
  if (!entry->tool.input_schema.is_null()) {
    if (auto problem = schema::validate(entry->tool.input_schema, args, "arguments"))
      throw invalid_params(*problem);
  }

  ToolResult r;
  try {
    r = entry->handler(ctx, args);
  } catch (const JsonRpcError&) {
    throw;
  } catch (const std::exception& e) {
    r = ToolResult::error(e.what());
  }

  // Error results skip the check, since ToolResult::error carries only text and would fail any
  // output schema.
  if (!r.is_error && !entry->tool.output_schema.is_null()) {
    // A result that breaks the tool's own promise is a fault of the server, not of the client.
    if (r.structured_content.is_null())
      throw JsonRpcError(errc::internal_error,
                         "Internal error: tool " + dq(name) + " returned no structured content");
    if (auto problem = schema::validate(entry->tool.output_schema, r.structured_content, "output"))
      throw JsonRpcError(errc::internal_error,
                         "Internal error: tool " + dq(name) + " output: " + *problem);
  }
  Json result = Json::object();
  result["content"] = Json::array();
  for (auto& c : r.content) result["content"].push_back(std::move(c));
  if (!r.structured_content.is_null()) result["structuredContent"] = std::move(r.structured_content);
  // Written only when true; a missing key means success.
  if (r.is_error) result["isError"] = true;
  return result;
}

Json Server::list_resources(const Json& raw) const {
  const Json params = object_params(raw);
  refuse_cursor(params);
  Json list = Json::array();
  std::lock_guard lock(mu_);
  for (const auto& e : resources_) {
    const Resource& r = e->resource;
    Json j = Json::object();
    j["uri"] = r.uri;
    j["name"] = r.name;
    put_if(j, "title", r.title);
    put_if(j, "description", r.description);
    put_if(j, "mimeType", r.mime_type);
    list.push_back(std::move(j));
  }
  Json result = Json::object();
  result["resources"] = std::move(list);
  return result;
}

Json Server::list_templates(const Json& raw) const {
  const Json params = object_params(raw);
  refuse_cursor(params);
  Json list = Json::array();
  std::lock_guard lock(mu_);
  for (const auto& e : templates_) {
    const ResourceTemplate& t = e->resource_template;
    Json j = Json::object();
    j["uriTemplate"] = t.uri_template;
    j["name"] = t.name;
    put_if(j, "title", t.title);
    put_if(j, "description", t.description);
    put_if(j, "mimeType", t.mime_type);
    list.push_back(std::move(j));
  }
  Json result = Json::object();
  result["resourceTemplates"] = std::move(list);
  return result;
}

// An exact URI wins over any template, and among templates the first registered match is used. The
// handler is copied under the lock and called after it is released.
Json Server::read_resource(const RequestContext& ctx, const Json& raw) {
  const Json params = object_params(raw);
  const std::string uri = required_string(params, "uri");
  ResourceHandler handler;
  {
    std::lock_guard lock(mu_);
    for (const auto& e : resources_)
      if (e->resource.uri == uri) handler = e->handler;
    if (!handler) {
      for (const auto& e : templates_) {
        // The whole URI must match, not a part of it. Templates whose pattern did not compile are
        // skipped.
        if (e->matcher->ok() && RE2::FullMatch(uri, *e->matcher)) {
          handler = e->handler;
          break;
        }
      }
    }
  }
  if (!handler) throw JsonRpcError(errc::resource_not_found, "Resource not found", Json{{"uri", uri}});
  Json contents = Json::array();
  // One URI may yield several contents, each with its own URI. Text and blob are written
  // independently, when they are set.
  for (const ResourceContents& c : handler(ctx, uri)) {
    Json j = Json::object();
    j["uri"] = c.uri;
    put_if(j, "mimeType", c.mime_type);
    if (c.text) j["text"] = *c.text;
    if (c.blob) j["blob"] = *c.blob;
    contents.push_back(std::move(j));
  }
  Json result = Json::object();
  result["contents"] = std::move(contents);
  return result;
}

// Needs on_subscribe to be set, which handle_request checks for both directions. Both directions
// answer with an empty object.
Json Server::subscribe(const RequestContext& ctx, const Json& raw, bool on) {
  const Json params = object_params(raw);
  const std::string uri = required_string(params, "uri");
  Session& session = ctx.session();
  if (on) {
    // Called before the URI is recorded, so a callback that throws refuses the subscription and
    // leaves nothing behind.
    options_.on_subscribe(ctx, uri);
    std::lock_guard lock(session.mu_);
    session.subscriptions_.insert(uri);
  } else {
    {
      std::lock_guard lock(session.mu_);
      // Erased before the callback, so resource_updated stops finding the URI even if the callback
      // throws. Erasing a URI that was not subscribed does nothing.
      session.subscriptions_.erase(uri);
    }
    if (options_.on_unsubscribe) options_.on_unsubscribe(ctx, uri);
  }
  return Json::object();
}

Json Server::list_prompts(const Json& raw) const {
  const Json params = object_params(raw);
  refuse_cursor(params);
  Json list = Json::array();
  std::lock_guard lock(mu_);
  for (const auto& e : prompts_) {
    const Prompt& p = e->prompt;
    Json j = Json::object();
    j["name"] = p.name;
    put_if(j, "title", p.title);
    put_if(j, "description", p.description);
    Json args = Json::array();
    for (const auto& a : p.arguments) {
      Json aj = Json::object();
      aj["name"] = a.name;
      put_if(aj, "title", a.title);
      put_if(aj, "description", a.description);
      if (a.required) aj["required"] = true;
      args.push_back(std::move(aj));
    }
    // Sent even when empty, so a prompt without arguments lists [].
    j["arguments"] = std::move(args);
    list.push_back(std::move(j));
  }
  Json result = Json::object();
  result["prompts"] = std::move(list);
  return result;
}

Json Server::get_prompt(const RequestContext& ctx, const Json& raw) {
  const Json params = object_params(raw);
  const std::string name = required_string(params, "name");
  std::shared_ptr<const PromptEntry> entry;
  {
    std::lock_guard lock(mu_);
    for (const auto& e : prompts_)
      if (e->prompt.name == name) entry = e;
  }
  if (!entry) throw invalid_params("unknown prompt " + dq(name));
  std::map<std::string, std::string> args;
  if (auto a = params.find("arguments"); a != params.end() && !a->is_null()) {
    if (!a->is_object()) throw invalid_params("\"arguments\" must be an object");
    for (const auto& [key, value] : a->items()) {
      // The handler takes a map of strings, so the number 5 is refused and not converted to "5".
      if (!value.is_string()) throw invalid_params("argument " + dq(key) + " must be a string");
      args[key] = value.get<std::string>();
    }
  }
  // Unlike in call_tool, exceptions are not turned into a result here; dispatch answers them as
  // JSON-RPC errors.
  PromptResult r = entry->handler(ctx, args);
  Json result = Json::object();
  put_if(result, "description", r.description);
  Json messages = Json::array();
  for (auto& m : r.messages) {
    Json mj = Json::object();
    mj["role"] = m.role;
    mj["content"] = std::move(m.content);
    messages.push_back(std::move(mj));
  }
  result["messages"] = std::move(messages);
  return result;
}

Json Server::handle_request(const RequestContext& ctx, const Request& req) {
  const std::string& m = req.method;
  if (m == "ping") return Json::object();
  if (m == "tools/list") return list_tools(req.params);
  if (m == "tools/call") return call_tool(ctx, req.params);
  if (m == "resources/list") return list_resources(req.params);
  if (m == "resources/templates/list") return list_templates(req.params);
  if (m == "resources/read") return read_resource(ctx, req.params);
  // Without the callback both methods fall through to the method-not-found error at the end.
  if (options_.on_subscribe) {
    if (m == "resources/subscribe") return subscribe(ctx, req.params, true);
    if (m == "resources/unsubscribe") return subscribe(ctx, req.params, false);
  }
  if (m == "prompts/list") return list_prompts(req.params);
  if (m == "prompts/get") return get_prompt(ctx, req.params);
  throw JsonRpcError(errc::method_not_found, "Method not found: " + m);
}

// --- Session --------------------------------------------------------------------------------

Session::Session(std::shared_ptr<Server> server, Executor run, std::function<void(const Json&)> send,
                 std::string id)
    : server_(std::move(server)), run_(std::move(run)), send_(std::move(send)), id_(std::move(id)) {}

bool Session::initialized() const {
  std::lock_guard lock(mu_);
  return !version_.empty();
}

std::string Session::protocol_version() const {
  std::lock_guard lock(mu_);
  return version_;
}

Json Session::client_info() const {
  std::lock_guard lock(mu_);
  return client_info_;
}

Json Session::client_capabilities() const {
  std::lock_guard lock(mu_);
  return client_capabilities_;
}

bool Session::subscribed(const std::string& uri) const {
  std::lock_guard lock(mu_);
  return subscriptions_.count(uri) > 0;
}

std::vector<std::string> Session::subscriptions() const {
  std::lock_guard lock(mu_);
  return {subscriptions_.begin(), subscriptions_.end()};
}

// Drops the message silently when the session is closed, not yet initialized or has no send
// function. send_ runs without the session's lock.
void Session::notify(std::string_view method, Json params) {
  if (closed_.load() || !initialized() || !send_) return;
  send_(make_notification(method, std::move(params)));
}

void Session::close() {
  // The exchange lets only the first call go on, so closing twice is harmless.
  if (closed_.exchange(true)) return;
  {
    std::lock_guard lock(mu_);
    subscriptions_.clear();
  }
  // The session's lock is released first, because forget takes the server's lock.
  server_->forget(this);
}

// Answers one request through done, which gets nullopt when there is nothing to send. ping works
// even before initialize. Other requests are recorded in running_ and handed to the executor with
// their own cancellation.
void Session::dispatch(Request req, std::function<void(std::optional<Json>)> done) {
  if (req.method == "ping") {
    done(make_result(req.id, Json::object()));
    return;
  }
  if (req.method == "initialize") {
    try {
      // Runs on the calling thread and not through the executor, so the version is stored before
      // the answer goes out.
      done(make_result(req.id, server_->initialize(*this, req.params)));
    } catch (const std::exception& e) {
      done(error_from(req.id, e));
    }
    return;
  }
  if (!initialized()) {
    done(make_error(req.id, errc::invalid_request,
                    "Invalid Request: " + dq(req.method) + " before initialize"));
    return;
  }
  const cancel::Context cancellation = cancel::Context::background().with_cancel();
  std::multimap<std::string, cancel::Context>::iterator entry;
  {
    std::lock_guard lock(mu_);
    // The key is the id's JSON text, so 1 and "1" stay apart. A multimap lets two running requests
    // share an id, and its iterators survive other insertions and removals, so each request later
    // erases exactly its own entry.
    entry = running_.emplace(to_text(req.id), cancellation);
  }
  auto self = shared_from_this();
  // The task owns the session through self, so the session outlives a request that is still
  // waiting for a worker.
  run_([self, req = std::move(req), done = std::move(done), cancellation, entry]() {
    std::optional<Json> answer;
    // A request cancelled while it waited for a worker is not started at all.
    if (!cancellation.done()) {
      try {
        const RequestContext ctx(self, req.id, req.method, cancellation);
        answer = make_result(req.id, self->server_->handle_request(ctx, req));
      } catch (const std::exception& e) {
        answer = error_from(req.id, e);
      }
    }
    {
      std::lock_guard lock(self->mu_);
      // Removed on every path, failed and cancelled ones included, and before the answer goes out,
      // so a later cancellation no longer finds it.
      self->running_.erase(entry);
    }
    // The client that cancelled has stopped waiting and would take a late answer for a fault. A
    // cancellation that lands after this check is too late and changes nothing.
    if (cancellation.done()) answer.reset();
    done(std::move(answer));
  });
}

void Session::notified(const Notification& note) {
  // notifications/initialized needs nothing: the session is usable from its initialize answer on.
  if (note.method != "notifications/cancelled" || !note.params.is_object()) return;
  auto id = note.params.find("requestId");
  if (id == note.params.end()) return;
  // An id that is not running (already answered, never sent, or spelled otherwise) is ignored.
  std::vector<cancel::Context> cancelled;
  {
    std::lock_guard lock(mu_);
    // Uses the same id text as dispatch, and cancels every running request with that id if there
    // are several.
    auto [first, last] = running_.equal_range(to_text(*id));
    for (auto it = first; it != last; ++it) cancelled.push_back(it->second);
  }
  // Outside the lock: cancelling runs the handlers' callbacks, which may use the session.
  for (const auto& c : cancelled) c.cancel();
}

void Session::handle_text(std::string_view text, Reply reply) {
  Json message;
  try {
    message = parse_message(text);
  } catch (const JsonRpcError& e) {
    // The id is null because text that cannot be parsed has no id to repeat.
    reply(make_error(nullptr, e.code(), e.what(), e.data()));
    return;
  }
  handle(std::move(message), std::move(reply));
}

// Handles one message or a batch. For a single message reply gets the answer, or nullopt for a
// notification or a client's response, so the caller learns that nothing is to be sent.
void Session::handle(Json message, Reply reply) {
  if (!message.is_array()) {
    Message m = classify(message);
    if (auto* req = std::get_if<Request>(&m)) {
      dispatch(std::move(*req), std::move(reply));
    } else if (auto* note = std::get_if<Notification>(&m)) {
      notified(*note);
      reply(std::nullopt);
    } else if (auto* bad = std::get_if<Invalid>(&m)) {
      reply(std::move(bad->error));
    } else {
      reply(std::nullopt);
    }
    return;
  }

  if (message.empty()) {
    // An empty batch gets one error object and not an array.
    reply(make_error(nullptr, errc::invalid_request, "Invalid Request: empty batch"));
    return;
  }
  const std::string version = protocol_version();
  // Before initialize the version is empty and fails this test too, so a batch cannot be a
  // session's first message.
  if (!version_allows_batches(version)) {
    reply(make_error(nullptr, errc::invalid_request,
                     version.empty() ? "Invalid Request: a batch cannot initialize a session"
                                     : "Invalid Request: batches are not supported in protocol "
                                       "version " + version));
    return;
  }

  // Answers come back in any order; the batch answer lists them as they finish, which JSON-RPC
  // allows (clients match answers by id).
  struct Batch {
    std::mutex mu;  // guards pending and answers
    size_t pending = 0;
    Json answers = Json::array();
    Reply reply;
  };
  auto batch = std::make_shared<Batch>();
  batch->reply = std::move(reply);
  std::vector<Request> requests;
  // Sorts every element before any request is dispatched, so the number of requests is known in
  // time. Nothing else uses the batch yet, so answers is filled here without its lock.
  // Notifications act at once, so a cancellation can reach requests already running but not those
  // of its own batch.
  for (const auto& element : message) {
    Message m = classify(element);
    if (auto* req = std::get_if<Request>(&m)) {
      if (req->method == "initialize")
        batch->answers.push_back(make_error(req->id, errc::invalid_request,
                                            "Invalid Request: initialize must not be part of a batch"));
      else
        requests.push_back(std::move(*req));
    } else if (auto* note = std::get_if<Notification>(&m)) {
      notified(*note);
    } else if (auto* bad = std::get_if<Invalid>(&m)) {
      batch->answers.push_back(std::move(bad->error));
    }
  }
  // With two requests pending starts at 3. If the executor runs them inline it falls to 1, and the
  // final finish_one below brings it to 0 and replies. Without the extra one, the first request
  // could finish the batch early.
  batch->pending = requests.size() + 1;  // +1 keeps the batch open while dispatching
  auto finish_one = [batch](std::optional<Json> answer) {
    std::unique_lock lock(batch->mu);
    if (answer) batch->answers.push_back(std::move(*answer));
    // Only the call that reaches 0 gets past this line, so reply is called once. The lock is
    // released before it runs.
    if (--batch->pending > 0) return;
    Json answers = std::move(batch->answers);
    lock.unlock();
    // A batch of notifications only, or one whose requests were all cancelled, has no answers and
    // sends nothing instead of an empty array.
    if (answers.empty())
      batch->reply(std::nullopt);
    else
      batch->reply(std::move(answers));
  };
  for (auto& req : requests) dispatch(std::move(req), finish_one);
  finish_one(std::nullopt);
}

}  // namespace korvel::mcpsdk
