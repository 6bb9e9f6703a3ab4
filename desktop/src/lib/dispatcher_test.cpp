/*
 * Sends calls through the dispatcher with two tables: the program's own, for name matching and
 * argument errors, and a small one whose bodies echo, block or throw on purpose. The tests check
 * that a known command gets exactly one reply, on the right thread, and that whatever a body
 * throws becomes an error reply. Replies from workers are gathered in a `ReplyCollector`, which
 * the test waits on before it looks at them. The pointer `g_release` is shared between test and
 * worker, and lets a test hold a body back.
 */
#include "desktop/src/lib/dispatcher.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <set>

#include "desktop/src/lib/command_table.hpp"
#include "desktop/testing/app.hpp"

namespace korvel::desktop {
namespace {

using nlohmann::json;
using testing::ReplyCollector;
using testing::TestApp;

// Headers, window and repeated keys keep their defaults, so these calls come from "main" and carry
// no duplicate fields.
CommandCall call_of(std::string name, Payload payload = json::object()) {
  CommandCall call;
  call.name = std::move(name);
  call.payload = std::move(payload);
  return call;
}

TEST(CommandTable, NamesAreUniqueAndEveryEntryHasABody) {
  std::set<std::string_view> names;
  for (const auto& spec : command_table()) {
    // `insert` reports false in `second` when the name was already there.
    EXPECT_TRUE(names.insert(spec.name).second) << spec.name;
    EXPECT_NE(spec.body, nullptr) << spec.name;
  }
  for (auto name : {"about_info", "secret_get", "secret_set", "secret_delete"}) {
    const CommandSpec* spec = find_command(command_table(), name);
    ASSERT_NE(spec, nullptr) << name;
    // These four are expected to answer before dispatch returns; changing their flag in the table
    // fails here.
    EXPECT_FALSE(spec->async) << name;
  }
}

TEST(Dispatcher, NamesMatchOnlyByteForByte) {
  TestApp t;
  for (const char* name : {"About_info", "about_info ", " about_info", "about-info", "ABOUT_INFO", "", "secret_get\n"}) {
    int answers = 0;
    // False means the name was not found, and then the callback must stay unused, because the
    // shell gives its own answer.
    EXPECT_FALSE(dispatch_app_command(t.app, call_of(name), [&](Reply) { ++answers; })) << name;
    EXPECT_EQ(answers, 0) << name;
  }
  EXPECT_EQ(t.secrets->calls(), 0u);
}

TEST(Dispatcher, ArgumentErrorsAnswerWithTheCommandLayerTexts) {
  TestApp t;
  struct Case {
    std::string name;
    Payload payload;
    std::string error;
  };
  // The `secret_set` rows show the order inside that body: with the name "nope" the missing value
  // is reported first, since the name is not checked until both arguments have been read.
  const Case cases[] = {
      {"secret_get", json::object(), "command secret_get missing required key name"},
      {"secret_get", json::parse(R"({"name":5})"),
       "invalid args `name` for command `secret_get`: invalid type: integer `5`, expected a string"},
      {"secret_get", json::parse(R"({"name":null})"),
       "invalid args `name` for command `secret_get`: invalid type: null, expected a string"},
      {"secret_get", std::string("refresh-token"),
       "command secret_get expected a value for key name but the IPC call used a bytes payload"},
      {"secret_delete", std::string(), "command secret_delete expected a value for key name but the IPC call used a bytes payload"},
      // Arguments are read in order: the first failure is the reply.
      {"secret_set", json::object(), "command secret_set missing required key name"},
      {"secret_set", json::parse(R"({"name":"nope"})"), "command secret_set missing required key value"},
      {"secret_set", json::parse(R"({"name":"nope","value":["x"]})"),
       "invalid args `value` for command `secret_set`: invalid type: sequence, expected a string"},
  };
  for (const auto& c : cases) {
    Reply reply = testing::dispatch(t.app, call_of(c.name, c.payload));
    EXPECT_EQ(reply.kind, Reply::Kind::Error) << c.error;
    EXPECT_EQ(reply.body, c.error);
  }
  // No body ran.
  EXPECT_EQ(t.secrets->calls(), 0u);
}

TEST(Dispatcher, ExtraMembersAreIgnored) {
  TestApp t;
  Reply reply = testing::dispatch(t.app, call_of("secret_get", json::parse(R"({"extra":[1,2],"name":"refresh-token","x":null})")));
  EXPECT_EQ(reply.kind, Reply::Kind::Json);
  // `Args` looks up just the keys a body asks for, so "extra" and "x" cause no error. The `null`
  // is the reply for a secret with no entry in the store.
  EXPECT_EQ(reply.body, "null");
}

// Bodies for a table of our own: the program's table has no asynchronous command yet.
std::promise<void>* g_release = nullptr;
// A promise gives out its future once, so no more than one echo may run while `g_release` is set;
// a second `get_future` would throw. The limit is read after the wait, so a bad argument is also
// reported from the worker.
Reply async_echo(const App&, const CommandCall&, const Args& args) {
  if (g_release != nullptr) g_release->get_future().wait();
  return Reply::json(Json{{"limit", args.unsigned_integer("limit")}});
}
Reply throws_command_error(const App&, const CommandCall&, const Args&) { throw CommandError("vault not found"); }
Reply throws_runtime_error(const App&, const CommandCall&, const Args&) { throw std::runtime_error("disk on fire"); }
// An int matches neither the `CommandError` nor the `std::exception` handler, so it reaches the
// last one, whose text is built from the command's name.
Reply throws_int(const App&, const CommandCall&, const Args&) { throw 42; }
// The byte 0xFF is not valid UTF-8, so `dump` throws while the reply is being built, inside the
// body, where the dispatcher can still turn it into an error.
Reply unwritable(const App&, const CommandCall&, const Args&) { return Reply::json(Json("\xFF")); }

// `throws_int` appears under both modes, so the same failure is tested on a worker and on the
// calling thread. Queued tasks point at these entries, so the table must outlive them.
constexpr CommandSpec kTestTable[] = {
    {"echo", true, &async_echo},
    {"fail", true, &throws_command_error},
    {"crash", true, &throws_runtime_error},
    {"throw_int", true, &throws_int},
    {"sync_throw_int", false, &throws_int},
    {"unwritable", false, &unwritable},
};

TEST(Dispatcher, AsyncCommandsAnswerExactlyOnceFromAWorker) {
  TestApp t;
  ReplyCollector collector;
  std::promise<void> release;
  // Set before the dispatch, so that the body finds the promise and waits.
  g_release = &release;
  // Handled at once, before the body could run: the body waits for the release below.
  ASSERT_TRUE(dispatch_command(kTestTable, t.app, call_of("echo", json::parse(R"({"limit":3})")), collector.callback()));
  // The body is still blocked, so a reply here would mean that the dispatcher had answered by
  // itself.
  EXPECT_TRUE(collector.replies().empty());
  release.set_value();
  ASSERT_TRUE(collector.wait_for(1));
  // Cleared once the reply has arrived, when the body no longer uses it. Left set, the later echo
  // calls would ask the same promise for a second future and fail with that error instead of their
  // argument errors.
  g_release = nullptr;

  // Failures of every kind, and argument errors, still answer from the task.
  const std::pair<const char*, Payload> calls[] = {
      {"fail", json::object()},
      {"crash", json::object()},
      {"throw_int", json::object()},
      {"echo", json::parse(R"({"limit":-1})")},
      {"echo", std::string("raw")},
  };
  for (const auto& [name, payload] : calls) {
    ASSERT_TRUE(dispatch_command(kTestTable, t.app, call_of(name, payload), collector.callback()));
  }
  // Six replies: the released echo and the five calls above.
  ASSERT_TRUE(collector.wait_for(6));

  auto replies = collector.replies();
  ASSERT_EQ(replies.size(), 6u);
  EXPECT_EQ(replies[0].kind, Reply::Kind::Json);
  EXPECT_EQ(replies[0].body, R"({"limit":3})");
  // The first reply is certain to be the echo, which was awaited before the others were sent. The
  // other five may finish in any order, so they are compared as a multiset, which also notices a
  // text that came twice.
  std::multiset<std::string> errors;
  for (size_t i = 1; i < replies.size(); ++i) {
    EXPECT_EQ(replies[i].kind, Reply::Kind::Error);
    errors.insert(replies[i].body);
  }
  EXPECT_EQ(errors, (std::multiset<std::string>{
                        "vault not found",
                        "disk on fire",
                        "command throw_int failed",
                        "invalid args `limit` for command `echo`: invalid value: integer `-1`, expected u64",
                        "command echo expected a value for key limit but the IPC call used a bytes payload",
                    }));
  for (auto id : collector.threads()) EXPECT_NE(id, std::this_thread::get_id());
}

TEST(Dispatcher, ManyAsyncCallsEachAnswerOnce) {
  TestApp t;
  ReplyCollector collector;
  constexpr int kCalls = 200;
  for (int i = 0; i < kCalls; ++i) {
    // The limit is built from an int, so JSON holds it as a signed number, unlike a parsed `3`,
    // which is held as unsigned; `unsigned_integer` must accept both.
    ASSERT_TRUE(dispatch_command(kTestTable, t.app, call_of("echo", json{{"limit", i}}), collector.callback()));
  }
  ASSERT_TRUE(collector.wait_for(kCalls));
  std::set<std::string> bodies;
  for (const auto& r : collector.replies()) bodies.insert(r.body);
  EXPECT_EQ(collector.replies().size(), static_cast<size_t>(kCalls));
  // Each call has its own limit, so 200 different bodies show that no reply was lost, repeated in
  // place of another or given to the wrong call.
  EXPECT_EQ(bodies.size(), static_cast<size_t>(kCalls));
}

TEST(Dispatcher, SyncFailuresAreAnsweredAndNeverEscape) {
  TestApp t;
  int answers = 0;
  Reply reply;
  // The callback can write to locals without a lock, because a synchronous command answers on this
  // thread before the dispatch returns.
  ASSERT_TRUE(dispatch_command(kTestTable, t.app, call_of("sync_throw_int"), [&](Reply r) {
    ++answers;
    reply = std::move(r);
  }));
  EXPECT_EQ(answers, 1);
  EXPECT_EQ(reply.kind, Reply::Kind::Error);
  EXPECT_EQ(reply.body, "command sync_throw_int failed");

  // A value the JSON writer refuses becomes the writer's error text.
  ASSERT_TRUE(dispatch_command(kTestTable, t.app, call_of("unwritable"), [&](Reply r) { reply = std::move(r); }));
  EXPECT_EQ(reply.kind, Reply::Kind::Error);
  // Only a fragment is checked, since the full wording belongs to the JSON library.
  EXPECT_NE(reply.body.find("UTF-8"), std::string::npos) << reply.body;

  // A reply callback that throws does not reach the caller.
  EXPECT_NO_THROW(dispatch_command(kTestTable, t.app, call_of("sync_throw_int"), [](Reply) { throw 1; }));
}

}  // namespace
}  // namespace korvel::desktop
