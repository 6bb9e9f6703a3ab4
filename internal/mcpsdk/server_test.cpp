/*
 * Drives a Server through sessions held in memory and compares the JSON that comes back, often as
 * exact text so that key order and left-out fields are checked too. The fixture builds a fresh
 * server before each test, and a MemoryClient opens a session on it with two callbacks, one that
 * starts jobs on threads and one that stores notifications. A request goes in through the session
 * and its answer returns through a promise the test waits on, so calls read as synchronous while
 * handlers run elsewhere. Most requests need initialize first; the concurrency and cancellation
 * tests keep futures instead of blocking.
 */
#include "internal/mcpsdk/server.hpp"

#include "internal/mcpsdk/testing/held_tool.hpp"
#include "internal/mcpsdk/schema.hpp"

#include <gtest/gtest.h>

#include <condition_variable>
#include <future>
#include <thread>

namespace korvel::mcpsdk {
namespace {

using namespace std::chrono_literals;

// A client talking to a session in memory; handler jobs run on threads of their own so that
// concurrency inside one session is real.
class MemoryClient {
 public:
  explicit MemoryClient(const std::shared_ptr<Server>& server) {
    // Both callbacks capture this and can be called from handler threads, so the client must stay
    // where it is and outlive its jobs. The destructor's joins see to the second.
    session = server->open_session(
        [this](std::function<void()> job) {
          std::lock_guard lock(mu_);
          threads_.emplace_back(std::move(job));
        },
        [this](const Json& message) {
          std::lock_guard lock(mu_);
          sent_.push_back(message);
          cv_.notify_all();
        });
  }
  ~MemoryClient() {
    std::vector<std::thread> threads;
    {
      // The threads are swapped out under the lock but joined without it. A job that is still
      // running may need mu_ to store a notification, and joining it while holding mu_ would
      // deadlock.
      std::lock_guard lock(mu_);
      threads.swap(threads_);
    }
    for (auto& t : threads) t.join();
  }

  // Blocks until the session calls back. An empty optional means the message gets no answer, as
  // for a notification. There is no time limit, so a callback that never comes would hang the
  // test.
  std::optional<Json> send_text(std::string_view text) {
    // A promise can only be moved, so it is held through a shared_ptr to keep the lambda copyable.
    // The lambda's share also keeps the promise alive until the answer has been set.
    auto p = std::make_shared<std::promise<std::optional<Json>>>();
    auto f = p->get_future();
    session->handle_text(text, [p](std::optional<Json> r) { p->set_value(std::move(r)); });
    return f.get();
  }
  std::optional<Json> send(const Json& message) { return send_text(to_text(message)); }

  // Numbers requests from 1 and leaves "params" out altogether when it is null. If no answer
  // comes, the expectation fails and a null Json is returned, so a later at() throws instead of
  // reading an empty optional.
  Json request(const std::string& method, Json params = nullptr) {
    Json m = {{"jsonrpc", "2.0"}, {"id", ++next_id_}, {"method", method}};
    if (!params.is_null()) m["params"] = std::move(params);
    auto answer = send(m);
    EXPECT_TRUE(answer.has_value());
    if (answer) {
      // next_id_ still holds the id just sent, because send() blocks and nothing else raises it.
      // It has no lock, so request() belongs to one thread at a time.
      EXPECT_EQ(answer->at("id"), next_id_);
    }
    return answer.value_or(Json());
  }
  // Does both halves of the handshake and returns the whole first answer, error or not. The
  // notification follows whatever that answer was, and must itself get none.
  Json initialize(const std::string& version = "2025-06-18") {
    Json r = request("initialize", {{"protocolVersion", version},
                                    {"capabilities", Json::object()},
                                    {"clientInfo", {{"name", "test"}, {"version", "1"}}}});
    EXPECT_FALSE(send(Json{{"jsonrpc", "2.0"}, {"method", "notifications/initialized"}}).has_value());
    return r;
  }
  // Returns a copy made under the lock, so a test can index it while handler threads go on adding.
  std::vector<Json> notifications() {
    std::lock_guard lock(mu_);
    return sent_;
  }

  std::shared_ptr<Session> session;

 private:
  // Guards threads_ and sent_, which the session's callbacks change from other threads.
  std::mutex mu_;
  std::condition_variable cv_;
  std::vector<std::thread> threads_;
  std::vector<Json> sent_;
  int next_id_ = 0;
};

// at() throws when there is no "error" member, so a success answer ends the test here rather than
// passing for some code.
int error_code(const Json& answer) { return answer.at("error").at("code").get<int>(); }
std::string error_message(const Json& answer) { return answer.at("error").at("message"); }

// A small catalogue shaped like the notes server: tools with schemas and hints, a note template,
// two prompts, subscriptions that refuse unknown notes.
struct McpsdkServer : ::testing::Test {
  // Counts runs of the read_note handler. It is atomic because handlers run on the client's
  // threads while the test thread reads it.
  std::atomic<int> echo_calls{0};
  std::shared_ptr<Server> server;

  void SetUp() override {
    ServerOptions options;
    options.instructions = "line one\nline two";
    // Having subscription handlers is what puts "subscribe":true into the announced capabilities;
    // a server without them does not know the method. The text thrown here reaches the client
    // unchanged.
    options.on_subscribe = [](const RequestContext&, const std::string& uri) {
      if (uri.find("missing") != std::string::npos)
        throw std::runtime_error("no note at \"missing.md\"; use list_notes");
    };
    options.on_unsubscribe = [](const RequestContext&, const std::string&) {};
    server = Server::create({"korvel", "Korvel", "abc123"}, options);

    // The required property stands between two optional ones, so the listed "required" array must
    // be just ["path"].
    Json in = schema::Object()
                  .optional("vault_id", schema::string("the vault"))
                  .required("path", schema::string("the note's path"))
                  .optional("limit", schema::integer("how many"))
                  .build();
    // All three properties are required, so a handler that leaves one out breaks the output check.
    Json out = schema::Object()
                   .required("path", schema::string())
                   .required("size", schema::integer())
                   .required("tags", schema::array_of(schema::string()))
                   .build();
    // Hints that are not set stay out of the listing, so only these two appear for read_note.
    ToolAnnotations read;
    read.read_only_hint = true;
    read.open_world_hint = false;
    // The path picks the outcome: "missing.md" gives a tool error, "rpc.md" a protocol error,
    // "bad-output.md" a result that breaks the schema, and other paths a valid structured result.
    server->add_tool({"read_note", "", "Read a note.", in, out, read},
                     [this](const RequestContext&, const Json& args) {
                       ++echo_calls;
                       const std::string path = args.at("path");
                       if (path == "missing.md") throw std::runtime_error("no note at \"missing.md\"");
                       // A JsonRpcError keeps its code, message and data and becomes the answer's
                       // "error", whereas the plain exception above becomes a normal result with
                       // "isError":true.
                       if (path == "rpc.md") throw JsonRpcError(-32099, "custom", {{"k", 1}});
                       if (path == "bad-output.md") return ToolResult::structured({{"path", 1}});
                       Json o = Json::object();
                       o["path"] = path;  // keys go out in this order, not sorted
                       o["size"] = 3;
                       o["tags"] = Json::array();
                       return ToolResult::structured(o);
                     });
    ToolAnnotations change;
    change.destructive_hint = true;
    change.open_world_hint = false;
    // With a null output schema the tool lists no "outputSchema" and may answer with plain text.
    server->add_tool({"delete_note", "", "Delete a note.", schema::Object().required("path", schema::string()).build(),
                      nullptr, change},
                     [](const RequestContext&, const Json&) { return ToolResult::text("gone"); });

    server->add_resource_template(
        {"korvel://vault/{vault_id}/{+path}", "note", "Korvel note", "A note's text.", "text/markdown"},
        [](const RequestContext&, const std::string& uri) -> std::vector<ResourceContents> {
          // The handler's own not-found uses invalid_params and carries the uri as data, so tests
          // can tell it from the answer given when no template matches.
          if (uri.find("missing") != std::string::npos)
            throw JsonRpcError(errc::invalid_params, "Resource not found", {{"uri", uri}});
          return {{uri, "text/markdown", std::string("# text of ") + uri, std::nullopt}};
        });
    server->add_prompt({"summarize_folder", "Summarize a folder", "Read and summarize.",
                        {{"folder", "", "the folder", true}, {"vault_id", "", "the vault", false}}},
                       [](const RequestContext&, const std::map<std::string, std::string>& args) {
                         // An absent folder and an empty one are treated alike, since a
                         // prompts/get without arguments still gets this far.
                         auto it = args.find("folder");
                         if (it == args.end() || it->second.empty())
                           throw std::runtime_error("give the folder to summarize");
                         return PromptResult{"Summary of " + it->second,
                                             {{"user", text_content("Summarize " + it->second)}}};
                       });
  }
};

TEST_F(McpsdkServer, HandshakeAnnouncesWhatIsRegistered) {
  MemoryClient c(server);
  Json r = c.initialize();
  // Compared as text to pin the key order. The tools, prompts and resources registered by the
  // fixture each show up as a capability.
  EXPECT_EQ(to_text(r.at("result")),
            R"({"protocolVersion":"2025-06-18","capabilities":{"prompts":{},"resources":{"subscribe":true},"tools":{}},)"
            R"("serverInfo":{"name":"korvel","title":"Korvel","version":"abc123"},"instructions":"line one\nline two"})");
  EXPECT_TRUE(c.session->initialized());
  EXPECT_EQ(c.session->client_info().at("name"), "test");
  // A session can be initialized once; asking again is refused even with a supported version.
  EXPECT_EQ(error_code(c.request("initialize", {{"protocolVersion", "2025-06-18"}})), errc::invalid_request);

  // A bare server announces nothing it cannot do.
  MemoryClient bare(Server::create({"x", "", "1"}));
  EXPECT_EQ(bare.initialize().at("result").at("capabilities"), Json::object());
}

TEST_F(McpsdkServer, VersionNegotiation) {
  // A supported version is echoed back. Anything else, older, newer or empty, is answered with
  // 2025-11-25: "2024-11-05" and "2099-01-01" both get it.
  const std::pair<const char*, const char*> cases[] = {
      {"2025-11-25", "2025-11-25"}, {"2025-06-18", "2025-06-18"}, {"2025-03-26", "2025-03-26"},
      {"2024-11-05", "2025-11-25"}, {"2099-01-01", "2025-11-25"}, {"", "2025-11-25"},
  };
  for (const auto& [asked, answered] : cases) {
    // Each case needs a session of its own, because a second initialize on the same one would be
    // refused.
    MemoryClient c(server);
    EXPECT_EQ(c.initialize(asked).at("result").at("protocolVersion"), answered) << asked;
    EXPECT_EQ(c.session->protocol_version(), answered);
  }
  MemoryClient c(server);
  // A missing version and one that is a number are bad parameters, not unknown versions, so there
  // is no fallback. The failed first try leaves the session uninitialized, which is why the second
  // gets invalid_params too.
  EXPECT_EQ(error_code(c.request("initialize", {{"capabilities", Json::object()}})), errc::invalid_params);
  EXPECT_EQ(error_code(c.request("initialize", {{"protocolVersion", 20250618}})), errc::invalid_params);
  EXPECT_FALSE(c.session->initialized());
}

TEST_F(McpsdkServer, RequestsBeforeInitializeAreRefusedButPingWorks) {
  MemoryClient c(server);
  // request() is used without initialize() here, so the session is still waiting for its
  // handshake.
  EXPECT_EQ(c.request("ping").at("result"), Json::object());
  Json r = c.request("tools/list");
  EXPECT_EQ(error_code(r), errc::invalid_request);
  EXPECT_EQ(error_message(r), R"(Invalid Request: "tools/list" before initialize)");
}

TEST_F(McpsdkServer, MalformedMessages) {
  MemoryClient c(server);
  c.initialize();
  struct Case {
    const char* text;
    int code;
    // The id the answer must carry. It is null when the text cannot be parsed or its id is not
    // usable, such as 1.5 or {}; otherwise the request's id comes back with its type kept, as with
    // "s".
    Json id;
  };
  // The cases tell apart the levels at which a message fails. Params given as a string break the
  // message form (invalid_request), while an array is well formed but not accepted by the method
  // (invalid_params).
  const Case cases[] = {
      {"{", errc::parse_error, nullptr},
      {"", errc::parse_error, nullptr},
      {"[]", errc::invalid_request, nullptr},
      {"42", errc::invalid_request, nullptr},
      {R"({"jsonrpc":"1.0","id":1,"method":"ping"})", errc::invalid_request, 1},
      {R"({"id":2,"method":"ping"})", errc::invalid_request, 2},
      {R"({"jsonrpc":"2.0","id":null,"method":"ping"})", errc::invalid_request, nullptr},
      {R"({"jsonrpc":"2.0","id":1.5,"method":"ping"})", errc::invalid_request, nullptr},
      {R"({"jsonrpc":"2.0","id":{},"method":"ping"})", errc::invalid_request, nullptr},
      {R"({"jsonrpc":"2.0","id":3,"method":7})", errc::invalid_request, 3},
      {R"({"jsonrpc":"2.0","id":4,"method":"tools/list","params":"x"})", errc::invalid_request, 4},
      {R"({"jsonrpc":"2.0","id":5})", errc::invalid_request, 5},
      {R"({"jsonrpc":"2.0","id":"s","method":"tools/nope"})", errc::method_not_found, "s"},
      {R"({"jsonrpc":"2.0","id":6,"method":"tools/list","params":[1]})", errc::invalid_params, 6},
      {R"({"jsonrpc":"2.0","id":7,"method":"tools/list","params":{"cursor":"abc"}})", errc::invalid_params, 7},
  };
  for (const auto& cs : cases) {
    auto answer = c.send_text(cs.text);
    ASSERT_TRUE(answer.has_value()) << cs.text;
    EXPECT_EQ(error_code(*answer), cs.code) << cs.text;
    EXPECT_EQ(answer->at("id"), cs.id) << cs.text;
    EXPECT_EQ(answer->at("jsonrpc"), "2.0");
  }
  // Nesting deep enough to exhaust the stack while parsing is refused before parsing; brackets
  // inside strings do not count.
  const std::string deep = R"({"jsonrpc":"2.0","id":1,"method":"tools/list","params":{"x":)" +
                           std::string(200000, '[') + std::string(200000, ']') + "}}";
  // The text opens 200,000 brackets against a limit of 1000 levels. The refusal has the ordinary
  // parse error code, with the limit named in its data.
  auto refused = c.send_text(deep);
  EXPECT_EQ(to_text(refused->at("error")), R"({"code":-32700,"message":"Parse error","data":"nested deeper than 1000 levels"})");
  // The real depth here is 2, though the string holds 5001 brackets. The last one follows an
  // escaped quote, which must not be taken for the end of the string.
  const std::string brackets = R"({"jsonrpc":"2.0","id":2,"method":"ping","params":{"x":")" + std::string(5000, '[') + R"(\"["}})";
  auto answered = c.send_text(brackets);
  // value() with a default lets a wrong answer fail the comparison and be printed, where at()
  // would throw.
  EXPECT_EQ(answered->value("result", Json()), Json::object()) << to_text(*answered);
  EXPECT_EQ(error_message(*c.send_text(R"({"jsonrpc":"2.0","id":1,"method":"nope/x"})")),
            "Method not found: nope/x");
  // Notifications, unknown ones included, and client responses get no answer.
  EXPECT_FALSE(c.send_text(R"({"jsonrpc":"2.0","method":"notifications/whatever"})"));
  // It has no method either, but its "result" marks it as a response. The case with id 5 above has
  // neither and is answered as an invalid request.
  EXPECT_FALSE(c.send_text(R"({"jsonrpc":"2.0","id":9,"result":{}})"));
  // The session keeps working after all of that.
  EXPECT_EQ(c.request("ping").at("result"), Json::object());
}

TEST_F(McpsdkServer, BatchesOnlyIn20250326) {
  // Five messages of which four expect an answer: two that succeed, a notification, an initialize
  // and an unknown method. One failing entry must not spoil the others.
  const std::string batch =
      R"([{"jsonrpc":"2.0","id":1,"method":"ping"},{"jsonrpc":"2.0","method":"notifications/x"},)"
      R"({"jsonrpc":"2.0","id":2,"method":"tools/list"},{"jsonrpc":"2.0","id":3,"method":"initialize","params":{}},)"
      R"({"jsonrpc":"2.0","id":4,"method":"nope"}])";
  {
    MemoryClient c(server);
    c.initialize("2025-03-26");
    auto answer = c.send_text(batch);
    ASSERT_TRUE(answer && answer->is_array());
    // Answers are looked up by id so that the test does not depend on their order. A repeated id
    // would leave fewer than four entries and fail the size check.
    std::map<int, Json> by_id;
    for (const auto& a : *answer) by_id[a.at("id").get<int>()] = a;
    ASSERT_EQ(by_id.size(), 4u);
    EXPECT_EQ(by_id[1].at("result"), Json::object());
    EXPECT_EQ(by_id[2].at("result").at("tools").size(), 2u);
    EXPECT_EQ(error_code(by_id[3]), errc::invalid_request);
    EXPECT_EQ(error_code(by_id[4]), errc::method_not_found);
    // A batch of notifications alone gets no answer at all, not an empty array.
    EXPECT_FALSE(c.send_text(R"([{"jsonrpc":"2.0","method":"notifications/x"}])").has_value());
  }
  for (const char* version : {"2025-06-18", "2025-11-25"}) {
    MemoryClient c(server);
    c.initialize(version);
    auto answer = c.send_text(batch);
    // The whole batch is refused with one error object; its entries get no answers of their own.
    ASSERT_TRUE(answer && answer->is_object());
    EXPECT_EQ(error_code(*answer), errc::invalid_request);
    EXPECT_EQ(error_message(*answer),
              std::string("Invalid Request: batches are not supported in protocol version ") + version);
  }
  // No version has been agreed on yet, so a batch is refused even when the initialize inside it
  // asks for the version that has batches. That initialize is not carried out.
  MemoryClient fresh(server);
  auto answer = fresh.send_text(
      R"([{"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":"2025-03-26"}}])");
  EXPECT_EQ(error_code(*answer), errc::invalid_request);
  EXPECT_FALSE(fresh.session->initialized());
}

TEST_F(McpsdkServer, ToolsListInOrderWithOnlySetHints) {
  MemoryClient c(server);
  c.initialize();
  // The array follows the order of the add_tool calls, so the indexes below rely on the fixture's
  // order.
  Json tools = c.request("tools/list").at("result").at("tools");
  ASSERT_EQ(tools.size(), 2u);
  EXPECT_EQ(tools[0].at("name"), "read_note");
  EXPECT_EQ(to_text(tools[0].at("annotations")), R"({"readOnlyHint":true,"openWorldHint":false})");
  EXPECT_EQ(tools[0].at("inputSchema").at("required"), Json::array({"path"}));
  EXPECT_TRUE(tools[0].contains("outputSchema"));
  EXPECT_EQ(tools[1].at("name"), "delete_note");
  EXPECT_EQ(to_text(tools[1].at("annotations")), R"({"destructiveHint":true,"openWorldHint":false})");
  EXPECT_FALSE(tools[1].contains("outputSchema"));
  // An empty title in the registration is left out rather than sent as an empty string.
  EXPECT_FALSE(tools[1].contains("title"));
}

TEST_F(McpsdkServer, ToolCallResults) {
  MemoryClient c(server);
  c.initialize();
  // The limit 2.0 passes as an integer because its fraction is zero; the string "3" in the next
  // test does not.
  Json ok = c.request("tools/call", {{"name", "read_note"}, {"arguments", {{"path", "a.md"}, {"limit", 2.0}}}});
  // A structured result is sent twice, as an object and as the same JSON in a text item. Both keep
  // the order in which the handler set the keys.
  EXPECT_EQ(to_text(ok.at("result")),
            R"({"content":[{"type":"text","text":"{\"path\":\"a.md\",\"size\":3,\"tags\":[]}"}],)"
            R"("structuredContent":{"path":"a.md","size":3,"tags":[]}})");

  // A failing handler is a tool error result; the session goes on.
  Json failed = c.request("tools/call", {{"name", "read_note"}, {"arguments", {{"path", "missing.md"}}}});
  EXPECT_EQ(to_text(failed.at("result")),
            R"({"content":[{"type":"text","text":"no note at \"missing.md\""}],"isError":true})");

  Json rpc = c.request("tools/call", {{"name", "read_note"}, {"arguments", {{"path", "rpc.md"}}}});
  EXPECT_EQ(to_text(rpc.at("error")), R"({"code":-32099,"message":"custom","data":{"k":1}})");

  // Output that breaks the tool's own schema is the server's fault.
  Json bad = c.request("tools/call", {{"name", "read_note"}, {"arguments", {{"path", "bad-output.md"}}}});
  EXPECT_EQ(error_code(bad), errc::internal_error);
  // The output {"path":1} has a wrong type and also lacks "size" and "tags"; the message names the
  // first missing property.
  EXPECT_EQ(error_message(bad), R"(Internal error: tool "read_note" output: output: missing required property "size")");

  Json text = c.request("tools/call", {{"name", "delete_note"}, {"arguments", {{"path", "x"}}}});
  EXPECT_EQ(to_text(text.at("result")), R"({"content":[{"type":"text","text":"gone"}]})");
}

TEST_F(McpsdkServer, ToolArgumentsAreCheckedBeforeTheHandler) {
  MemoryClient c(server);
  c.initialize();
  struct Case {
    Json params;
    const char* message;
  };
  // Messages name the place of the fault, such as arguments.limit for a value and plain arguments
  // for a missing or extra property. Leaving "arguments" out is checked like an empty object, so
  // it fails on the missing "path". An unknown tool counts as bad params, not as an unknown
  // method.
  const Case cases[] = {
      {{{"name", "nope"}}, R"(Invalid params: unknown tool "nope")"},
      {{{"arguments", Json::object()}}, R"(Invalid params: "name" must be a string)"},
      {{{"name", "read_note"}}, R"(Invalid params: arguments: missing required property "path")"},
      {{{"name", "read_note"}, {"arguments", {{"vault_id", "v"}}}},
       R"(Invalid params: arguments: missing required property "path")"},
      {{{"name", "read_note"}, {"arguments", {{"path", 1}}}},
       "Invalid params: arguments.path: expected string, got integer"},
      {{{"name", "read_note"}, {"arguments", {{"path", "a"}, {"limit", "3"}}}},
       "Invalid params: arguments.limit: expected integer, got string"},
      {{{"name", "read_note"}, {"arguments", {{"path", "a"}, {"other", 1}}}},
       R"(Invalid params: arguments: unexpected property "other")"},
      {{{"name", "read_note"}, {"arguments", "path"}}, R"(Invalid params: "arguments" must be an object)"},
  };
  for (const auto& cs : cases) {
    Json r = c.request("tools/call", cs.params);
    EXPECT_EQ(error_code(r), errc::invalid_params) << to_text(cs.params);
    EXPECT_EQ(error_message(r), cs.message);
  }
  // The handler raises the counter before anything else, so zero proves that none of the read_note
  // cases got into it.
  EXPECT_EQ(echo_calls.load(), 0);
}

TEST_F(McpsdkServer, ResourcesReadThroughTheTemplate) {
  MemoryClient c(server);
  c.initialize();
  // A template is not a resource: it is listed by its own method and leaves this list empty.
  EXPECT_EQ(c.request("resources/list").at("result"), Json({{"resources", Json::array()}}));
  EXPECT_EQ(to_text(c.request("resources/templates/list").at("result")),
            R"({"resourceTemplates":[{"uriTemplate":"korvel://vault/{vault_id}/{+path}","name":"note",)"
            R"("title":"Korvel note","description":"A note's text.","mimeType":"text/markdown"}]})");

  // The escapes %20 and %3F and the bare & must come back exactly as sent, in the "uri" field as
  // well as in the text the handler builds from it.
  const std::string uri = "korvel://vault/work/My%20Notes/A&B%3F.md";
  Json read = c.request("resources/read", {{"uri", uri}});
  EXPECT_EQ(to_text(read.at("result")),
            R"({"contents":[{"uri":"korvel://vault/work/My%20Notes/A&B%3F.md","mimeType":"text/markdown",)"
            R"("text":"# text of korvel://vault/work/My%20Notes/A&B%3F.md"}]})");

  Json missing = c.request("resources/read", {{"uri", "korvel://vault/work/missing.md"}});
  EXPECT_EQ(to_text(missing.at("error")),
            R"({"code":-32602,"message":"Resource not found","data":{"uri":"korvel://vault/work/missing.md"}})");
  // No template matches (the vault segment is empty): the protocol's own not-found code.
  Json nomatch = c.request("resources/read", {{"uri", "korvel://vault//x.md"}});
  EXPECT_EQ(to_text(nomatch.at("error")),
            R"({"code":-32002,"message":"Resource not found","data":{"uri":"korvel://vault//x.md"}})");
  EXPECT_EQ(error_code(c.request("resources/read", Json::object())), errc::invalid_params);
}

TEST_F(McpsdkServer, SubscriptionsAreExactAndPerSession) {
  // Three sessions share one server. The one named late never shakes hands or subscribes, yet it
  // counts as open at the end.
  MemoryClient a(server), b(server), late(server);
  a.initialize();
  b.initialize();
  const std::string uri = "korvel://vault/work/Note.md";
  EXPECT_EQ(a.request("resources/subscribe", {{"uri", uri}}).at("result"), Json::object());
  // Differs from the first uri only in the case of one letter, so an update of Note.md must not
  // reach b.
  EXPECT_TRUE(b.request("resources/subscribe", {{"uri", "korvel://vault/work/note.md"}}).contains("result"));
  Json refused = a.request("resources/subscribe", {{"uri", "korvel://vault/work/missing.md"}});
  // An exception from on_subscribe refuses the subscription: the client gets its message, and a's
  // list below holds just the first uri.
  EXPECT_EQ(error_code(refused), errc::internal_error);
  EXPECT_EQ(error_message(refused), R"(no note at "missing.md"; use list_notes)");
  EXPECT_EQ(a.session->subscriptions(), std::vector<std::string>{uri});

  // The checks follow at once without waiting, so they rely on notifications having been handed
  // over by the time this call returns.
  server->resource_updated(uri);
  ASSERT_EQ(a.notifications().size(), 1u);
  EXPECT_EQ(to_text(a.notifications()[0]),
            R"({"jsonrpc":"2.0","method":"notifications/resources/updated","params":{"uri":"korvel://vault/work/Note.md"}})");
  EXPECT_TRUE(b.notifications().empty());
  EXPECT_TRUE(late.notifications().empty());

  EXPECT_EQ(a.request("resources/unsubscribe", {{"uri", uri}}).at("result"), Json::object());
  // The count stays at 1: after unsubscribing, the same update adds nothing.
  server->resource_updated(uri);
  EXPECT_EQ(a.notifications().size(), 1u);

  // b is still subscribed to note.md, so its silence after the next update comes from closing.
  // Closing also takes it off the server's list, leaving two of three.
  b.session->close();
  server->resource_updated("korvel://vault/work/note.md");
  EXPECT_TRUE(b.notifications().empty());
  EXPECT_EQ(server->sessions().size(), 2u);  // a and late
}

TEST_F(McpsdkServer, SubscribeIsUnknownWithoutHandlers) {
  // No subscription handlers are given, so "resources" is announced without "subscribe" and the
  // method counts as unknown.
  auto plain = Server::create({"x", "", "1"});
  plain->add_resource({"mem://a", "a", "", "", "text/plain"},
                      [](const RequestContext&, const std::string& uri) -> std::vector<ResourceContents> {
                        return {{uri, "text/plain", std::string("A"), std::nullopt}};
                      });
  MemoryClient c(plain);
  EXPECT_EQ(to_text(c.initialize().at("result").at("capabilities")), R"({"resources":{}})");
  EXPECT_EQ(error_code(c.request("resources/subscribe", {{"uri", "mem://a"}})), errc::method_not_found);
  EXPECT_EQ(c.request("resources/read", {{"uri", "mem://a"}}).at("result").at("contents")[0].at("text"), "A");
}

TEST_F(McpsdkServer, Prompts) {
  MemoryClient c(server);
  c.initialize();
  // Optional parts are left out when they say nothing: neither argument has a title, and vault_id
  // shows no "required" because it is false.
  EXPECT_EQ(to_text(c.request("prompts/list").at("result")),
            R"({"prompts":[{"name":"summarize_folder","title":"Summarize a folder","description":"Read and summarize.",)"
            R"("arguments":[{"name":"folder","description":"the folder","required":true},)"
            R"({"name":"vault_id","description":"the vault"}]}]})");
  EXPECT_EQ(to_text(c.request("prompts/get", {{"name", "summarize_folder"}, {"arguments", {{"folder", "P"}}}})
                        .at("result")),
            R"({"description":"Summary of P","messages":[{"role":"user","content":{"type":"text","text":"Summarize P"}}]})");
  // Argument checks beyond the types are the prompt's own, so its message reaches the client.
  Json empty = c.request("prompts/get", {{"name", "summarize_folder"}});
  // The server does not enforce "required" itself. The handler runs with an empty map, throws, and
  // its text goes out under the internal error code.
  EXPECT_EQ(to_text(empty.at("error")), R"({"code":-32603,"message":"give the folder to summarize"})");
  // The handler takes a map of strings, so a number is refused before the handler is called.
  EXPECT_EQ(error_message(c.request("prompts/get", {{"name", "summarize_folder"}, {"arguments", {{"folder", 1}}}})),
            R"(Invalid params: argument "folder" must be a string)");
  EXPECT_EQ(error_message(c.request("prompts/get", {{"name", "nope"}})), R"(Invalid params: unknown prompt "nope")");
}

TEST(McpsdkConcurrency, CallsInOneSessionRunAtTheSameTime) {
  auto server = Server::create({"x", "", "1"});
  std::mutex mu;
  std::condition_variable cv;
  int started = 0;
  server->add_tool({"wait", "", "", schema::Object().build(), nullptr, std::nullopt},
                   [&](const RequestContext&, const Json&) {
                     // wait_for gives up mu while it waits, which lets the second call in to raise
                     // started to 2. If calls ran one after another, the first would time out and
                     // answer "alone".
                     std::unique_lock lock(mu);
                     ++started;
                     cv.notify_all();
                     // Each call waits for the other: only concurrent handling lets both finish.
                     bool both = cv.wait_for(lock, 10s, [&] { return started == 2; });
                     return ToolResult::text(both ? "both" : "alone");
                   });
  // Declared after mu, cv and started, so it is destroyed first and joins the handler threads
  // before the objects they use by reference are gone.
  MemoryClient c(server);
  c.initialize();
  // Returns a future at once. request() would block until the first call was answered, and the
  // second would never be sent in time.
  auto call = [&](int id) {
    auto p = std::make_shared<std::promise<std::optional<Json>>>();
    c.session->handle(Json{{"jsonrpc", "2.0"}, {"id", id}, {"method", "tools/call"}, {"params", {{"name", "wait"}}}},
                      [p](std::optional<Json> r) { p->set_value(std::move(r)); });
    return p->get_future();
  };
  auto f1 = call(1), f2 = call(2);
  EXPECT_EQ(f1.get()->at("result").at("content")[0].at("text"), "both");
  EXPECT_EQ(f2.get()->at("result").at("content")[0].at("text"), "both");
}

// A request that the client cancels is not answered: the client stopped waiting for it and takes a
// late answer for a fault. Its handler sees the cancellation and can stop; the session goes on.
// Only the running request with exactly that id is cancelled ("1" is not 1).
TEST(McpsdkCancellation, ACancelledRequestIsNotAnsweredAndItsHandlerStops) {
  using testing::cancel_message;
  using testing::HeldTool;
  auto server = Server::create({"x", "", "1"});
  // Declared before the client so that it outlives the handler threads, which the client joins
  // when it is destroyed.
  HeldTool held;
  held.add_to(*server);
  MemoryClient c(server);
  // This version is chosen for the last step, which needs batches.
  c.initialize("2025-03-26");
  auto call = [&](const Json& message) {
    auto p = std::make_shared<std::promise<std::optional<Json>>>();
    c.session->handle(message, [p](std::optional<Json> r) { p->set_value(std::move(r)); });
    return p->get_future();
  };
  auto held_call = [](Json id) {
    return Json{{"jsonrpc", "2.0"}, {"id", std::move(id)}, {"method", "tools/call"}, {"params", {{"name", "held"}}}};
  };

  auto first = call(held_call(1));
  // Cancelling touches running requests, so the test must first know that the handler has started.
  ASSERT_TRUE(held.wait_started(1));
  // None of these matches the running request: "1" has the wrong type, 2 is not running and null
  // is no request's id. They must be ignored without an answer.
  for (const Json& other : {Json("1"), Json(2), Json(nullptr)}) EXPECT_FALSE(c.send(cancel_message(other)).has_value());
  // The ping is answered while the held call is still running, so one waiting handler does not
  // block the session.
  EXPECT_EQ(c.request("ping").at("result"), Json::object());
  held.release();
  EXPECT_EQ(first.get()->at("result").at("content")[0].at("text"), "released");

  // Set back by hand so that the next call is held again instead of returning at once.
  held.released = false;
  auto second = call(held_call("two"));
  ASSERT_TRUE(held.wait_started(2));
  EXPECT_FALSE(c.send(cancel_message("two")).has_value());
  // Waiting with a limit first keeps get() from blocking for good if the callback never comes.
  ASSERT_EQ(second.wait_for(10s), std::future_status::ready);
  // The callback still runs for a cancelled request, but with an empty optional. A caller that
  // counts open requests can therefore rely on being called.
  EXPECT_EQ(second.get(), std::nullopt);
  EXPECT_TRUE(held.cancelled_in_session.load());
  EXPECT_EQ(c.request("tools/list").at("result").at("tools").size(), 1u);

  // In a batch, the cancelled request is left out of the batch's answer.
  auto batch = call(Json::array({held_call(3), Json{{"jsonrpc", "2.0"}, {"id", 4}, {"method", "ping"}}}));
  ASSERT_TRUE(held.wait_started(3));
  EXPECT_FALSE(c.send(cancel_message(3)).has_value());
  ASSERT_EQ(batch.wait_for(10s), std::future_status::ready);
  // One entry is left, and the answer is still an array, as for other batches.
  EXPECT_EQ(batch.get(), (Json::array({{{"jsonrpc", "2.0"}, {"id", 4}, {"result", Json::object()}}})));
}

TEST(McpsdkJsonText, InvalidUtf8IsReplacedNotThrown) {
  // The byte 0xFF never occurs in UTF-8. The literal is split because "b" is a hex digit and would
  // otherwise be read as part of the escape.
  Json v = std::string("a\xff" "b");
  // EF BF BD is the UTF-8 form of U+FFFD, the replacement character; the letters around it are
  // kept.
  EXPECT_EQ(to_text(v), "\"a\xEF\xBF\xBD" "b\"");
}

}  // namespace
}  // namespace korvel::mcpsdk
