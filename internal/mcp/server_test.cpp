/*
 * Drives the MCP server with JSON-RPC requests from an in-memory client and checks the answers,
 * the error texts and the files left on disk. Most tests write notes straight into a temporary
 * directory, call start() to put a server and client over it, and then compare whole JSON values,
 * so an added or missing key fails too. Later steps in a test often build on the files and
 * versions left by earlier ones, so their order matters. Two tests also count the bytes the
 * process reads, to hold listing and backlinks to their cost. The test with several vaults builds
 * its own server instead of using the fixture.
 */
#include "internal/mcp/server.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <functional>
#include <map>
#include <set>
#include <tuple>

#include "internal/mcp/local.hpp"
#include "internal/mcp/localmulti.hpp"
#include "internal/mcp/testing/server.hpp"
#include "internal/mcpsdk/schema.hpp"

namespace korvel::mcp {
namespace {

using namespace korvel::mcp::testing;

// Keeps the order of the list, so a comparison checks the order of the catalogue as well as its
// contents.
std::vector<std::string> names(const Json& tools) {
  std::vector<std::string> out;
  for (const auto& t : tools) out.push_back(t["name"]);
  return out;
}

std::vector<std::string> paths_of(const Json& list, const char* key = "path") {
  std::vector<std::string> out;
  for (const auto& n : list) out.push_back(n[key]);
  return out;
}

// Members are destroyed in reverse order: the client goes first, then the fixture's hold on the
// server, and the directory last, when nothing here needs its files any more.
struct McpServer : ::testing::Test {
  TempDir dir;
  std::shared_ptr<mcpsdk::Server> server;
  std::unique_ptr<MemoryClient> client;

  // May be called again within a test: it then puts a new server and client over the same
  // directory, as the catalogue test does for read-only mode. The null callback means
  // subscriptions get no extra check.
  void start(bool read_only = false) {
    server = new_server(Local::new_local(dir.path().string()), {"rev1", read_only, nullptr});
    client = std::make_unique<MemoryClient>(server);
  }
};

TEST_F(McpServer, CatalogueInOrderWithHintsAndReadOnlySubset) {
  start();
  // Replaces the client from start() with one made with false, because this test sends initialize
  // and the initialized notification itself in order to look at the raw answer.
  client = std::make_unique<MemoryClient>(server, false);
  Json init = client->request("initialize", {{"protocolVersion", "2025-06-18"},
                                             {"capabilities", Json::object()},
                                             {"clientInfo", {{"name", "t"}, {"version", "1"}}}});
  EXPECT_EQ(init["result"]["serverInfo"], (Json{{"name", "korvel"}, {"title", "Korvel"}, {"version", "rev1"}}));
  EXPECT_EQ(init["result"]["instructions"], instructions());
  // Pins just the opening 33 characters and, below, the number of line breaks, so the wording in
  // between can change without touching the test.
  EXPECT_EQ(instructions().substr(0, 33), "Korvel is a Markdown notes app. N");
  EXPECT_EQ(std::count(instructions().begin(), instructions().end(), '\n'), 5);
  EXPECT_EQ(init["result"]["capabilities"]["resources"]["subscribe"], true);

  client->send(Json{{"jsonrpc", "2.0"}, {"method", "notifications/initialized"}});
  Json tools = client->request("tools/list")["result"]["tools"];
  // A new tool has to be added here at its place in the order, and also to the calls of the schema
  // test below, which compares the tools called with those listed.
  EXPECT_EQ(names(tools),
            (std::vector<std::string>{"list_vaults", "list_notes", "search_notes", "read_note", "get_backlinks",
                                      "get_outgoing_links", "list_tags", "list_templates", "create_note",
                                      "update_note", "patch_note", "move_note", "delete_note",
                                      "create_note_from_template", "create_folder", "move_folder", "delete_folder",
                                      "create_template", "update_template", "delete_template"}));
  std::map<std::string, Json> by_name;
  for (const auto& t : tools) by_name[t["name"]] = t;
  // Compared as whole objects: a reading tool carries no destructiveHint at all, while a creating
  // one states it as false.
  EXPECT_EQ(by_name["read_note"]["annotations"], (Json{{"readOnlyHint", true}, {"openWorldHint", false}}));
  EXPECT_EQ(by_name["create_folder"]["annotations"], (Json{{"destructiveHint", false}, {"openWorldHint", false}}));
  EXPECT_EQ(by_name["delete_template"]["annotations"], (Json{{"destructiveHint", true}, {"openWorldHint", false}}));
  EXPECT_EQ(by_name["update_note"]["description"],
            "Replace a note's whole text. base_version_id (from read_note) is required: the update fails if the note "
            "changed since.");
  // base_version_id is not among the required keys here, unlike in update_note: a patch may leave
  // it out.
  EXPECT_EQ(by_name["patch_note"]["inputSchema"]["required"], (Json{"path", "operation", "content"}));
  EXPECT_EQ(by_name["read_note"]["outputSchema"]["required"],
            (Json{"path", "version", "size", "updated_at", "content", "backlinks"}));

  // Read-only mode lists the first eight tools of the full catalogue, in the same order, and none
  // that writes.
  start(true);
  EXPECT_EQ(names(client->request("tools/list")["result"]["tools"]),
            (std::vector<std::string>{"list_vaults", "list_notes", "search_notes", "read_note", "get_backlinks",
                                      "get_outgoing_links", "list_tags", "list_templates"}));
}

// Each tool's answer fits the output schema it lists, with the keys that are left out when empty
// present here (a second page, a snippet, front matter, a heading, an embed, moved files), so an
// answer and its schema cannot drift apart unnoticed. The tools called are the tools listed.
TEST_F(McpServer, EveryToolsAnswerFitsItsListedOutputSchema) {
  // 51 notes here and more below, so list_notes with a limit of 50 has a second page and must show
  // next_offset. Numbers from 100 keep the names equally long.
  for (int i = 0; i < 51; ++i) dir.write("p/" + std::to_string(100 + i) + ".md", "filler");
  // The embed with a heading comes first on purpose: the key check looks at the first item of a
  // list, and this link shows target, heading, resolved path and embed at once.
  dir.write("Note.md", "---\ntitle: N\n---\nmeridian #tag\n![[Other#Part]] [[pic.png]]\n");
  dir.write("Other.md", "see [[Note]]\n");
  dir.write("pic.png", "png");
  dir.write("Templates/Meeting.md", "# {{title}}\n");
  dir.write("Box/a.md", "a");
  start();
  // update_note needs the current version of Other.md. It can be read up front because no call
  // before update_note in the list changes that note.
  const std::string version = client->ok("read_note", {{"path", "Other.md"}})["version"];
  // Run in this order, with later calls using what earlier ones leave: New.md is created, moved to
  // Moved.md and deleted; Box becomes Crate and is deleted; Daily is created, updated and deleted.
  // The backlinks of Note.md are asked for before update_note removes the link from Other.md.
  const std::vector<std::pair<std::string, Json>> calls = {
      {"list_vaults", Json::object()},
      {"list_notes", {{"limit", 50}}},
      {"search_notes", {{"query", "meridian"}}},
      {"read_note", {{"path", "Note.md"}}},
      {"get_backlinks", {{"path", "Note.md"}}},
      {"get_outgoing_links", {{"path", "Note.md"}}},
      {"list_tags", Json::object()},
      {"list_templates", Json::object()},
      {"create_note", {{"path", "New.md"}, {"content", "x"}}},
      {"update_note", {{"path", "Other.md"}, {"content", "y"}, {"base_version_id", version}}},
      {"patch_note", {{"path", "Other.md"}, {"operation", "append"}, {"content", "z"}}},
      {"move_note", {{"path", "New.md"}, {"new_path", "Moved.md"}}},
      {"delete_note", {{"path", "Moved.md"}}},
      {"create_note_from_template", {{"template", "Meeting"}}},
      {"create_folder", {{"path", "Fresh"}}},
      {"move_folder", {{"path", "Box"}, {"new_path", "Crate"}}},
      {"delete_folder", {{"path", "Crate"}}},
      {"create_template", {{"template", "Daily"}, {"content", "d"}}},
      {"update_template", {{"template", "Daily"}, {"content", "e"}}},
      {"delete_template", {{"template", "Daily"}}},
  };
  std::map<std::string, Json> schemas;
  const Json tools = client->request("tools/list")["result"]["tools"];
  for (const auto& t : tools) schemas[t["name"]] = t["outputSchema"];
  std::set<std::string> called;
  for (const auto& [tool, args] : calls) {
    called.insert(tool);
    const Json answer = client->ok(tool, args);
    // Stops before schemas[tool] could insert an empty entry for an unlisted tool, which would
    // then also count as listed in the comparison at the end.
    ASSERT_TRUE(schemas.count(tool)) << tool;
    // nullopt means that the validator found nothing to object to.
    EXPECT_EQ(mcpsdk::schema::validate(schemas[tool], answer, tool), std::nullopt) << answer.dump();
    // Every key the schema names, optional ones too, shows in these answers (lists: in their first item).
    std::function<void(const Json&, const Json&, const std::string&)> all_keys = [&](const Json& schema, const Json& value,
                                                                                    const std::string& where) {
      // An empty list has no first item to look into and passes here, so the notes above must give
      // each list at least one entry whose keys matter.
      if (schema.value("type", "") == "array" && !value.empty()) all_keys(schema["items"], value[0], where + "[0]");
      // Ends the descent at plain values and at objects whose schema names no properties.
      if (schema.value("type", "") != "object" || !schema.contains("properties") || !value.is_object()) return;
      for (const auto& [key, sub] : schema["properties"].items()) {
        if (!value.contains(key)) {
          ADD_FAILURE() << where << " has no " << key << ": " << value.dump();
          // Goes on with the next key, so one run reports all the missing ones, and does not index
          // a constant value by a key it lacks.
          continue;
        }
        all_keys(sub, value[key], where + "." + key);
      }
    };
    // The folder tools get the schema check alone. Their answers differ in keys: create_folder
    // gives folder and note, the other two give folder and files, as the Folders test shows.
    if (tool != "create_folder" && tool != "move_folder" && tool != "delete_folder") {
      all_keys(schemas[tool], answer, tool);
    }
  }
  std::set<std::string> listed;
  for (const auto& [name, schema] : schemas) listed.insert(name);
  // Fails in both directions: for a tool that is listed but not called, and for one called but not
  // listed.
  EXPECT_EQ(called, listed);
}

TEST_F(McpServer, MissingRequiredKeyIsRefusedBeforeTheHandler) {
  start();
  // Sent as a raw request and searched as text, so the test holds whether the refusal comes as a
  // protocol error or as a tool error.
  Json r = client->request("tools/call", {{"name", "read_note"}, {"arguments", Json::object()}});
  // Refused by the schema check, never reaching the backend's "no note" text.
  std::string text = r.dump();
  EXPECT_EQ(text.find("no note at"), std::string::npos) << text;
  EXPECT_NE(text.find("path"), std::string::npos) << text;
}

TEST_F(McpServer, ListNotesPagesAndChecksItsInputs) {
  // 205 notes go past the largest page of 200 and leave a last page of five. The names run from
  // 1000 to 1204, all equally long, so path order is number order.
  for (int i = 0; i < 205; ++i) dir.write("n/" + std::to_string(1000 + i) + ".md", "x");
  start();
  // A limit above the maximum is lowered to it: 500 gives 200.
  EXPECT_EQ(client->ok("list_notes", {{"limit", 500}})["notes"].size(), 200u);
  Json page = client->ok("list_notes", Json::object());
  EXPECT_EQ(page["notes"].size(), 50u);
  EXPECT_EQ(page["next_offset"], 50);
  // 200 + 5 reaches the end exactly, so there is no next_offset although the page is full.
  Json last = client->ok("list_notes", {{"offset", 200}, {"limit", 5}});
  EXPECT_EQ(last["notes"].size(), 5u);
  EXPECT_FALSE(last.contains("next_offset"));
  // A negative offset counts as 0, so the first note comes back.
  Json neg = client->ok("list_notes", {{"offset", -4}, {"limit", 1}});
  EXPECT_EQ(paths_of(neg["notes"]), (std::vector<std::string>{"n/1000.md"}));

  // The sort names are case-sensitive.
  EXPECT_EQ(client->fail("list_notes", {{"sort", "Recent"}}), "sort must be path or recent");
  // Both values are bad and the answer is about the time, so modified_since is checked before
  // sort.
  EXPECT_EQ(client->fail("list_notes", {{"sort", "bad"}, {"modified_since", "yesterday"}}),
            "modified_since must be an RFC 3339 time such as 2026-10-01T00:00:00Z");
  // Fractions of a second and a zone offset are accepted. The date lies far ahead of the files'
  // times, and the answer is an empty list, not a missing key.
  EXPECT_EQ(client->ok("list_notes", {{"modified_since", "2999-01-01T00:00:00.5+02:00"}})["notes"], Json::array());
  EXPECT_EQ(client->ok("list_notes", {{"modified_since", "2000-01-01T00:00:00Z"}, {"limit", 3}})["notes"].size(), 3u);
}

TEST_F(McpServer, ExactlyFiftyNotesHaveNoNextOffset) {
  // Exactly one default page: a full page alone must not produce a next_offset, as a client would
  // follow it to an empty page.
  for (int i = 0; i < 50; ++i) dir.write(std::to_string(100 + i) + ".md", "x");
  start();
  Json page = client->ok("list_notes", Json::object());
  EXPECT_EQ(page["notes"].size(), 50u);
  EXPECT_FALSE(page.contains("next_offset"));
}

TEST_F(McpServer, SearchLimitFallsBackToTwenty) {
  for (int i = 0; i < 60; ++i) {
    const std::string n = std::to_string(100 + i);  // named: GCC 12 -O3 misreads "s" + a temporary
    dir.write("s" + n + ".md", "apple pie\n");
  }
  start();
  // Unlike list_notes, which lowers a limit that is too high to its maximum, search goes back to
  // its default: 60 gives 20, not 50. The largest accepted value, 50, is used as it is.
  EXPECT_EQ(client->ok("search_notes", {{"query", "apple"}, {"limit", 60}})["results"].size(), 20u);
  EXPECT_EQ(client->ok("search_notes", {{"query", "apple"}, {"limit", 50}})["results"].size(), 50u);
  EXPECT_EQ(client->ok("search_notes", {{"query", "apple"}, {"limit", 0}})["results"].size(), 20u);
  EXPECT_EQ(client->ok("search_notes", {{"query", "zebra"}})["results"], Json::array());
}

TEST_F(McpServer, ReadNoteWithFrontMatterAndBacklinks) {
  dir.write("Target.md", "---\ntitle: T\ntags: [a, b]\n---\n# Target\nme: [[Target]]\n");
  // The blanks at both ends of the second line are missing from the expected text, so the line is
  // trimmed. A link to a heading that Target.md does not have still counts as a link to the note.
  dir.write("A.md", "one\n  two [[Target]] and [[Target#Part]]  \n");
  dir.write("B.md", "[link](Target.md)\n");
  dir.write("C.md", "[[Other]]\n");
  start();
  Json r = client->ok("read_note", {{"path", "Target.md"}});
  EXPECT_EQ(r["front_matter"], (Json{{"tags", {"a", "b"}}, {"title", "T"}}));
  EXPECT_EQ(r["version"].get<std::string>().substr(0, 7), "sha256:");
  // Walks the keys in their stored order, which fixes the order in which the answer is written and
  // not just its set of keys.
  std::vector<std::string> keys;
  for (auto it = r.begin(); it != r.end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"path", "version", "size", "updated_at", "front_matter", "content",
                                            "backlinks"}));
  // A note linking to itself is not its own backlink; two links on one line give two entries.
  EXPECT_EQ(r["backlinks"], (Json{{{"path", "A.md"}, {"line", 2}, {"text", "two [[Target]] and [[Target#Part]]"}},
                                  {{"path", "A.md"}, {"line", 2}, {"text", "two [[Target]] and [[Target#Part]]"}},
                                  {{"path", "B.md"}, {"line", 1}, {"text", "[link](Target.md)"}}}));

  Json plain = client->ok("read_note", {{"path", "C.md"}});
  // Without front matter the key is left out, while backlinks stays as an empty list.
  EXPECT_FALSE(plain.contains("front_matter"));
  EXPECT_EQ(plain["backlinks"], Json::array());

  // The path appears in the message as it was sent, with its non-ASCII letter unescaped.
  EXPECT_EQ(client->fail("read_note", {{"path", "Nope é.md"}}),
            "no note at \"Nope é.md\"; use list_notes or search_notes to find it");

  EXPECT_EQ(client->ok("get_backlinks", {{"path", "Target.md"}})["backlinks"].size(), 3u);
  // A missing note is an error here, not a note without backlinks.
  EXPECT_EQ(client->fail("get_backlinks", {{"path", "Gone.md"}}),
            "no note at \"Gone.md\"; use list_notes or search_notes to find it");
}

TEST_F(McpServer, OutgoingLinksAndTags) {
  dir.write("Hub.md", "[[A#Sec]] ![[pic.png]] [[Missing]] #alpha #alpha/beta\n");
  dir.write("A.md", "#alpha\n");
  dir.write("pic.png", "png");
  start();
  Json links = client->ok("get_outgoing_links", {{"path", "Hub.md"}})["links"];
  ASSERT_EQ(links.size(), 3u);
  // Links come in the order of the text. The heading is split from the target, and embed appears
  // on embeds alone.
  EXPECT_EQ(links[0], (Json{{"target", "A"}, {"heading", "Sec"}, {"resolved_path", "A.md"}, {"line", 1}}));
  EXPECT_EQ(links[1], (Json{{"target", "pic.png"}, {"resolved_path", "pic.png"}, {"line", 1}, {"embed", true}}));
  // A link that leads nowhere is still listed; the absent resolved_path is what shows it.
  EXPECT_EQ(links[2], (Json{{"target", "Missing"}, {"line", 1}}));
  Json tags = client->ok("list_tags")["tags"];
  EXPECT_FALSE(tags.empty());
  EXPECT_EQ(tags[0]["tag"], "alpha");
  // Hub.md and A.md make two: the count is of notes, not of places where the tag stands.
  EXPECT_EQ(tags[0]["notes"], 2);
}

// A note larger than what is read of one note (a sparse file here, so the test stays cheap) is
// listed, can be moved and deleted, but never read whole: read_note refuses it with a clear
// message, and searches, tags and backlinks pass over its content.
TEST_F(McpServer, HugeNoteIsListedButItsContentIsNotRead) {
  dir.write("Other.md", "meridian #small");
  dir.write("Small.md", "see [[Other]] meridian #small");
  {
    // The temporary stream closes at the end of the statement, so the text is on file before the
    // resize. That text holds a link, a tag and the search word, so it would show up below if the
    // note's content were read.
    std::ofstream(dir.path() / "Huge.md", std::ios::binary) << "see [[Other]] meridian #big\n";
    // One byte over the limit, 16777216 + 1, which is the size in the refusal below.
    stdfs::resize_file(dir.path() / "Huge.md", static_cast<uintmax_t>(kMaxNoteBytes) + 1);
  }
  start();
  EXPECT_EQ(paths_of(client->ok("list_notes")["notes"]), (std::vector<std::string>{"Huge.md", "Other.md", "Small.md"}));
  const std::string refused = client->fail("read_note", {{"path", "Huge.md"}});
  EXPECT_EQ(refused, "Huge.md is too large to read (16777217 bytes; notes of up to 16 MiB can be read)");
  EXPECT_EQ(paths_of(client->ok("search_notes", {{"query", "meridian"}})["results"]),
            (std::vector<std::string>{"Other.md", "Small.md"}));
  // Small.md and Other.md give two; the tag big is absent because it stands only in the huge note.
  EXPECT_EQ(client->ok("list_tags")["tags"], (Json::array({{{"tag", "small"}, {"notes", 2}}})));
  EXPECT_EQ(paths_of(client->ok("get_backlinks", {{"path", "Other.md"}})["backlinks"]), (std::vector<std::string>{"Small.md"}));
  // Changing it needs only its version, which is read in pieces.
  EXPECT_EQ(client->ok("move_note", {{"path", "Huge.md"}, {"new_path", "Big/Huge.md"}})["size"], kMaxNoteBytes + 1);
  EXPECT_EQ(client->ok("delete_note", {{"path", "Big/Huge.md"}})["deleted"], "Big/Huge.md");
  // Deleting moves the file into .trash under its old path, folders included.
  EXPECT_TRUE(dir.has(".trash/Big/Huge.md"));
}

// Bytes this process has read so far (every thread, read calls of any kind).
int64_t bytes_read_by_process() {
  // Each line is a name and a number, such as "rchar: 4096", so reading in pairs is enough. rchar
  // counts what read calls hand over even when it comes from the page cache, so a cached file does
  // not hide a read.
  std::ifstream io("/proc/self/io");
  std::string key;
  int64_t value = 0;
  while (io >> key >> value)
    if (key == "rchar:") return value;
  // The failure is recorded here, because two zeros would otherwise give a difference that passes
  // any upper bound.
  ADD_FAILURE() << "no rchar in /proc/self/io";
  return 0;
}

// Listing is cheap whatever the notes weigh: a note past what read_note reads is not read for its
// version, which then comes from its size and time of change (stable while neither changes, and
// accepted as a base version); notes that can be read keep the version of their bytes.
TEST_F(McpServer, ListingDoesNotReadNotesPastTheReadCap) {
  dir.write("Small.md", "small note");
  const stdfs::path huge = dir.path() / "Huge.md";
  std::ofstream(huge, std::ios::binary) << "big note";
  stdfs::resize_file(huge, uintmax_t{1} << 30);  // sparse: no disk space, but a gigabyte to read
  start();
  std::string description;
  const Json tools = client->request("tools/list")["result"]["tools"];
  for (const auto& t : tools)
    if (t["name"] == "list_notes") description = t["description"];
  EXPECT_NE(description.find(
                "A note over 16 MiB (too large for read_note) has a version made from its size and time of change."),
            std::string::npos);

  const int64_t before = bytes_read_by_process();
  const Json notes = client->ok("list_notes")["notes"];
  // 1 MiB leaves room for small reads, including the one of /proc itself, yet is about a
  // thousandth of the huge note.
  EXPECT_LT(bytes_read_by_process() - before, int64_t{1} << 20);
  ASSERT_EQ(paths_of(notes), (std::vector<std::string>{"Huge.md", "Small.md"}));
  EXPECT_EQ(notes[1]["version"], Local::version("small note"));
  EXPECT_EQ(notes[1]["version"], client->ok("read_note", {{"path", "Small.md"}})["version"]);
  const Json huge_version = notes[0]["version"];
  // Listing again without a change gives the same version, so a client can use it later as a base.
  EXPECT_EQ(client->ok("list_notes")["notes"][0]["version"], huge_version);

  // A change of time is a new version; the listed one is then refused as stale, the new one taken.
  stdfs::last_write_time(huge, stdfs::last_write_time(huge) + std::chrono::seconds(5));
  const Json changed = client->ok("list_notes")["notes"][0]["version"];
  EXPECT_NE(changed, huge_version);
  EXPECT_NE(client->fail("delete_note", {{"path", "Huge.md"}, {"base_version_id", huge_version}}).find("changed"),
            std::string::npos);

  // A change that keeps the size and sets the time back (as cp -p, rsync -t and tar do) is a new
  // version too: the listed one no longer moves, deletes or overwrites the note.
  const auto mtime = stdfs::last_write_time(huge);
  {
    // Opened for reading and writing so that the file is not cut: three bytes are replaced in
    // place and the size stays. The scope closes the file before its time is set back, since a
    // later flush would change the time again.
    std::fstream f(huge, std::ios::binary | std::ios::in | std::ios::out);
    f << "BIG";
  }
  stdfs::last_write_time(huge, mtime);
  const Json rewritten = client->ok("list_notes")["notes"][0]["version"];
  // Size and modification time are the same as before, so the version has to depend on more than
  // these two.
  EXPECT_NE(rewritten, changed);
  // All three must be refused for the right reason: had one of them gone through, the next would
  // meet a missing or different note and its message would not speak of a change.
  for (const auto& [tool, args] : std::vector<std::pair<std::string, Json>>{
           {"update_note", {{"path", "Huge.md"}, {"content", "small now"}, {"base_version_id", changed}}},
           {"move_note", {{"path", "Huge.md"}, {"new_path", "Moved.md"}, {"base_version_id", changed}}},
           {"delete_note", {{"path", "Huge.md"}, {"base_version_id", changed}}}}) {
    EXPECT_NE(client->fail(tool, args).find("changed"), std::string::npos) << tool;
  }
  EXPECT_TRUE(stdfs::exists(huge));
  // The full size shows that the refused update did not write its short text.
  EXPECT_EQ(stdfs::file_size(huge), uintmax_t{1} << 30);

  // A file put in its place with the same size and time (a restore) is another version as well.
  const stdfs::path other = dir.path() / "other.bin";
  // Built beside the note under an ending that is not a note's, with the same opening bytes, size
  // and time, then renamed over it.
  std::ofstream(other, std::ios::binary) << "big note";
  stdfs::resize_file(other, uintmax_t{1} << 30);
  stdfs::last_write_time(other, stdfs::last_write_time(huge));
  stdfs::rename(other, huge);
  EXPECT_NE(client->ok("list_notes")["notes"][0]["version"], rewritten);

  // The version listed after the swap is accepted, so the earlier refusals were about stale
  // versions and not about the size of the note.
  const Json now = client->ok("list_notes")["notes"][0]["version"];
  EXPECT_EQ(client->ok("delete_note", {{"path", "Huge.md"}, {"base_version_id", now}})["deleted"], "Huge.md");
}

// Backlinks come from a link index kept between calls: once it is made, reading a note with its
// backlinks reads the note and the few notes that link to it, not the whole vault.
TEST_F(McpServer, BacklinksDoNotReadEveryNoteOnEachCall) {
  const std::string filler(8000, 'x');
  // Each of these links to a note that does not exist, so the index has many entries that have
  // nothing to do with Target.md.
  for (int i = 0; i < 300; ++i) dir.write("n" + std::to_string(1000 + i) + ".md", "# Note\n[[Other]]\n" + filler);
  dir.write("Target.md", "# Target\n");
  dir.write("Linking.md", "see [[Target]]\n");
  start();
  client->ok("read_note", {{"path", "Target.md"}});  // makes the index
  const int64_t before = bytes_read_by_process();
  const Json r = client->ok("read_note", {{"path", "Target.md"}});
  // The limit is 240000 bytes of the 2.4 million in the filler notes, so even reading a tenth of
  // them again would fail.
  EXPECT_LT(bytes_read_by_process() - before, 300 * 8000 / 10);
  EXPECT_EQ(r["backlinks"], (Json{{{"path", "Linking.md"}, {"line", 1}, {"text", "see [[Target]]"}}}));
}

// Whatever other programs do to the folder, the very next call answers from what it holds then.
TEST_F(McpServer, BacklinksFollowOutsideChangesAtOnce) {
  dir.write("Target.md", "# Target\n");
  dir.write("A.md", "one\n[[Target]]\n");
  dir.write("B.md", "[b](Target.md)\n");
  // Sub/X.md links by bare name, which resolves to Deep/Y.md as long as no other Y.md is nearer.
  // The last steps below change that.
  dir.write("Deep/Y.md", "y\n");
  dir.write("Sub/X.md", "[[Y]]\n");
  start();
  const stdfs::path root = dir.path();
  using Links = std::vector<std::tuple<std::string, int, std::string>>;
  // Asks the server anew each time, with no wait after a change, so an index that catches up later
  // would fail.
  auto backlinks = [&](const std::string& path) {
    Links out;
    const Json answer = client->ok("get_backlinks", {{"path", path}});
    for (const auto& l : answer["backlinks"]) out.emplace_back(l["path"], l["line"], l["text"]);
    return out;
  };
  ASSERT_EQ(backlinks("Target.md"), (Links{{"A.md", 2, "[[Target]]"}, {"B.md", 1, "[b](Target.md)"}}));
  ASSERT_EQ(backlinks("Deep/Y.md"), (Links{{"Sub/X.md", 1, "[[Y]]"}}));

  // One change to the folder, then the note to ask about and its complete list of backlinks
  // afterwards. The steps are not independent: each starts from the files the one before left.
  struct Step {
    const char* what;
    std::function<void()> change;
    std::string target;
    Links want;
  };
  // The time A.md has before the steps, put back by the third one.
  const auto mtime = stdfs::last_write_time(root / "A.md");
  const Step steps[] = {
      {"a new note links to it", [&] { dir.write("C.md", "x [[Target#Part]]\n"); }, "Target.md",
       {{"A.md", 2, "[[Target]]"}, {"B.md", 1, "[b](Target.md)"}, {"C.md", 1, "x [[Target#Part]]"}}},
      {"a link is removed", [&] { dir.write("B.md", "nothing\n"); }, "Target.md",
       {{"A.md", 2, "[[Target]]"}, {"C.md", 1, "x [[Target#Part]]"}}},
      {"same size, time set back", [&] {
         // Tarxet is as long as Target, so with the time set back as well, neither size nor
         // modification time shows that the link is gone.
         dir.write("A.md", "one\n[[Tarxet]]\n");
         stdfs::last_write_time(root / "A.md", mtime);
       }, "Target.md", {{"C.md", 1, "x [[Target#Part]]"}}},
      {"the source is renamed", [&] { stdfs::rename(root / "C.md", root / "Z.md"); }, "Target.md",
       {{"Z.md", 1, "x [[Target#Part]]"}}},
      {"a new folder with a linking note", [&] { dir.write("New/Deeper/D.md", "[[Target]] [[Target]]\n"); }, "Target.md",
       {{"New/Deeper/D.md", 1, "[[Target]] [[Target]]"}, {"New/Deeper/D.md", 1, "[[Target]] [[Target]]"},
        {"Z.md", 1, "x [[Target#Part]]"}}},
      {"the source is deleted", [&] { stdfs::remove(root / "Z.md"); }, "Target.md",
       {{"New/Deeper/D.md", 1, "[[Target]] [[Target]]"}, {"New/Deeper/D.md", 1, "[[Target]] [[Target]]"}}},
      {"a folder is renamed", [&] { stdfs::rename(root / "New", root / "Old"); }, "Target.md",
       {{"Old/Deeper/D.md", 1, "[[Target]] [[Target]]"}, {"Old/Deeper/D.md", 1, "[[Target]] [[Target]]"}}},
      {"a folder is moved into a hidden one", [&] { stdfs::rename(root / "Old", root / ".hidden"); }, "Target.md", {}},
      {"a nearer note takes the link", [&] { dir.write("Sub/Y.md", "nearer\n"); }, "Deep/Y.md", {}},
      {"and gets it", [] {}, "Sub/Y.md", {{"Sub/X.md", 1, "[[Y]]"}}},
      {"the nearer note goes", [&] { stdfs::remove(root / "Sub/Y.md"); }, "Deep/Y.md", {{"Sub/X.md", 1, "[[Y]]"}}},
  };
  // One step changes nothing: it asks about Sub/Y.md after the step before it asked about
  // Deep/Y.md, to show that the link went over to the nearer note. The description tells which
  // step failed.
  for (const auto& step : steps) {
    step.change();
    EXPECT_EQ(backlinks(step.target), step.want) << step.what;
  }
}

TEST_F(McpServer, CreateUpdatePatchMoveDelete) {
  start();
  // The folder Inbox does not exist yet; creating the note makes it.
  Json created = client->ok("create_note", {{"path", "Inbox/Idea.md"}, {"content", "# Idea\n"}});
  EXPECT_EQ(created["path"], "Inbox/Idea.md");
  EXPECT_EQ(dir.read("Inbox/Idea.md"), "# Idea\n");
  EXPECT_EQ(client->fail("create_note", {{"path", "Inbox/Idea.md"}, {"content", "x"}}),
            "a note already exists at \"Inbox/Idea.md\"; pick another path or update that note");

  // An empty string satisfies the schema's required key, so this refusal comes from a separate
  // check. The file is read again to show that nothing was written.
  EXPECT_EQ(client->fail("update_note", {{"path", "Inbox/Idea.md"}, {"content", "gone"}, {"base_version_id", ""}}),
            "base_version_id is required: read the note first");
  EXPECT_EQ(dir.read("Inbox/Idea.md"), "# Idea\n");
  // Has the form of a version but matches no content. The error names the current version, which
  // must equal the one create_note answered.
  std::string stale = "sha256:0000000000000000";
  EXPECT_NE(client->fail("update_note", {{"path", "Inbox/Idea.md"}, {"content", "x"}, {"base_version_id", stale}})
                .find("it is now at version " + created["version"].get<std::string>()),
            std::string::npos);
  Json updated = client->ok("update_note", {{"path", "Inbox/Idea.md"},
                                            {"content", "# Idea\n## Log\n"},
                                            {"base_version_id", created["version"]}});

  // The text goes in below the heading Log, and a line break is added after it although the
  // content has none.
  client->ok("patch_note", {{"path", "Inbox/Idea.md"},
                            {"operation", "append"},
                            {"target_type", "heading"},
                            {"target", "Log"},
                            {"content", "- one"}});
  EXPECT_EQ(dir.read("Inbox/Idea.md"), "# Idea\n## Log\n- one\n");
  // The version from update_note went stale with the patch above. A base version is optional for
  // patch_note, but it is checked when given.
  EXPECT_NE(client->fail("patch_note", {{"path", "Inbox/Idea.md"},
                                        {"operation", "append"},
                                        {"content", "x"},
                                        {"base_version_id", updated["version"]}})
                .find("the note changed since base_version_id"),
            std::string::npos);

  dir.write("Taken.md", "t");
  EXPECT_EQ(client->fail("move_note", {{"path", "Inbox/Idea.md"}, {"new_path", "Taken.md"}}),
            "a note already exists at \"Taken.md\"; pick another path or update that note");
  // The message names the source when that is missing, while the case above names the destination
  // because that one is taken.
  EXPECT_EQ(client->fail("move_note", {{"path", "Nope.md"}, {"new_path", "Else.md"}}),
            "no note at \"Nope.md\"; use list_notes or search_notes to find it");
  EXPECT_EQ(client->ok("move_note", {{"path", "Inbox/Idea.md"}, {"new_path", "Archive/Idea.md"}})["path"],
            "Archive/Idea.md");
  EXPECT_EQ(client->ok("delete_note", {{"path", "Archive/Idea.md"}}), (Json{{"deleted", "Archive/Idea.md"}}));
  EXPECT_FALSE(dir.has("Archive/Idea.md"));
  EXPECT_EQ(client->fail("delete_note", {{"path", "Archive/Idea.md"}}),
            "no note at \"Archive/Idea.md\"; use list_notes or search_notes to find it");
}

TEST_F(McpServer, RacingPatchesWithoutVersionBothLand) {
  dir.write("Log.md", "# Log\n");
  start();
  constexpr int kWriters = 8;
  std::vector<std::thread> threads;
  std::atomic<int> failures{0};
  for (int i = 0; i < kWriters; ++i) {
    // The threads share one client and send no base version, so their patches compete for the same
    // file.
    threads.emplace_back([&, i] {
      // call() hands back the answer even when it is an error, so a patch that lost the race is
      // counted and does not fail the test.
      Json r = client->call("patch_note",
                            {{"path", "Log.md"}, {"operation", "append"}, {"content", "- entry " + std::to_string(i)}});
      if (r.value("isError", false)) ++failures;
    });
  }
  for (auto& t : threads) t.join();
  // Each patch that reports success is in the file; the retries absorb most races.
  std::string text = dir.read("Log.md");
  int landed = 0;
  // The writers' numbers have one digit, so no entry is the beginning of another. With more than
  // ten, "entry 1" would also be found in "entry 10".
  for (int i = 0; i < kWriters; ++i) landed += text.find("- entry " + std::to_string(i)) != std::string::npos;
  // Fewer would mean that a patch reported success and was then overwritten; more would mean that
  // a patch reported as failed was written all the same.
  EXPECT_EQ(landed, kWriters - failures.load());
  EXPECT_GE(landed, 2);
}

TEST(McpServerVaults, VaultChoiceWithSeveralVaults) {
  TempDir a, b;
  // Each entry is an id, a directory and a name. The second vault has an empty name, so below just
  // its id is checked.
  auto backend = new_multi_local({{"one", a.path().string(), "Work"}, {"two", b.path().string(), ""}});
  auto server = new_server(backend, {"v", false, nullptr});
  MemoryClient client(server);
  Json vaults = client.ok("list_vaults")["vaults"];
  EXPECT_EQ(vaults[0], (Json{{"id", "one"}, {"name", "Work"}}));
  EXPECT_EQ(vaults[1]["id"], "two");
  // With two vaults there is no single one to fall back on, so the request is refused instead of
  // picking the first.
  EXPECT_EQ(client.fail("list_notes"), "vault_id is required when there are several vaults; call list_vaults");
  // The vault is found by its name, Work, without regard to case, although its id is one.
  EXPECT_EQ(client.ok("list_notes", {{"vault_id", "work"}})["notes"], Json::array());
  EXPECT_EQ(client.fail("list_notes", {{"vault_id", "three"}}), "unknown vault \"three\"; call list_vaults");
}

// Folder and template tools.

TEST_F(McpServer, Folders) {
  dir.write("Hidden/.keep", "");
  stdfs::create_directories(dir.path() / "Empty/Sub");
  start();
  // Blanks and outer slashes are trimmed. The new folder gets an empty Untitled.md, which the
  // answer returns as note.
  Json made = client->ok("create_folder", {{"path", " /Projects/ "}});
  EXPECT_EQ(made["folder"], "Projects");
  EXPECT_EQ(made["note"]["path"], "Projects/Untitled.md");
  EXPECT_EQ(dir.read("Projects/Untitled.md"), "");
  EXPECT_EQ(client->fail("create_folder", {{"path", "Projects"}}), "the folder \"Projects\" already exists");
  // Trimming leaves nothing of this path, so it is treated as missing.
  EXPECT_EQ(client->fail("create_folder", {{"path", " / "}}), "path is required");
  // Only hidden files or empty subfolders: the folder counts as absent.
  EXPECT_EQ(client->ok("create_folder", {{"path", "Hidden"}})["note"]["path"], "Hidden/Untitled.md");
  EXPECT_EQ(client->ok("create_folder", {{"path", "Empty"}})["note"]["path"], "Empty/Untitled.md");

  // Together with Untitled.md the folder now holds two files, the number that the move and the
  // deletion report.
  dir.write("Projects/a.md", "a");
  Json moved = client->ok("move_folder", {{"path", "Projects"}, {"new_path", "/Archive/Projects/"}});
  EXPECT_EQ(moved, (Json{{"folder", "Archive/Projects"}, {"files", 2}}));
  EXPECT_TRUE(dir.has("Archive/Projects/a.md"));
  Json deleted = client->ok("delete_folder", {{"path", "Archive/Projects/"}});
  EXPECT_EQ(deleted, (Json{{"folder", "Archive/Projects"}, {"files", 2}}));
  EXPECT_FALSE(dir.has("Archive/Projects/a.md"));
}

TEST_F(McpServer, Templates) {
  start();
  // No templates folder exists on disk yet: the answer gives the default name and an empty list,
  // not an error.
  EXPECT_EQ(client->ok("list_templates"), (Json{{"folder", "Templates"}, {"templates", Json::array()}}));
  // A bare name is completed with the templates folder in front and .md behind.
  EXPECT_EQ(client->ok("create_template", {{"template", "Meeting"}, {"content", "# {{title}} on {{date}}\n"}})["path"],
            "Templates/Meeting.md");
  // A path that begins with another folder is refused, not placed below Templates.
  EXPECT_EQ(client->fail("create_template", {{"template", "Notes/Meeting"}, {"content", "x"}}),
            "templates are in Templates/; use list_templates");
  EXPECT_EQ(client->fail("create_template", {{"template", " / "}, {"content", "x"}}),
            "template is required; use list_templates");
  // A path that already starts with the templates folder is taken as it is, and .MD counts as a
  // note ending, so no second one is added.
  EXPECT_EQ(client->ok("create_template", {{"template", "Templates/Sub/Day.MD"}, {"content", "d"}})["path"],
            "Templates/Sub/Day.MD");
  dir.write("Templates/notes.txt", "not a template");
  EXPECT_EQ(paths_of(client->ok("list_templates")["templates"]),
            (std::vector<std::string>{"Templates/Meeting.md", "Templates/Sub/Day.MD"}));

  Json first = client->ok("create_note_from_template", {{"template", "Meeting"}});
  EXPECT_EQ(first["path"], "Meeting.md");
  std::string content = first["content"];
  // The title is the new note's name. Of the date just the first digit is compared, so the test
  // does not depend on the day it runs.
  EXPECT_EQ(content.substr(0, 14), "# Meeting on 2");
  EXPECT_EQ(dir.read("Meeting.md"), content);
  // The name Meeting.md is taken, so a number is added. In another folder, as in the next call,
  // the plain name is free again.
  EXPECT_EQ(client->ok("create_note_from_template", {{"template", "Meeting"}})["path"], "Meeting 2.md");
  EXPECT_EQ(client->ok("create_note_from_template", {{"template", "Meeting"}, {"folder", "/Minutes/"}})["path"],
            "Minutes/Meeting.md");
  // The title comes from the file name of the given path, without its folder and ending:
  // Plans/Kickoff.txt gives Kickoff.
  Json named = client->ok("create_note_from_template",
                          {{"template", "Meeting"}, {"path", "Plans/Kickoff.txt"}, {"timezone", "Asia/Tokyo"}});
  EXPECT_EQ(named["content"].get<std::string>().substr(0, 14), "# Kickoff on 2");
  // A path given outright is refused when taken; numbering applies to names the tool chooses
  // itself.
  EXPECT_EQ(client->fail("create_note_from_template", {{"template", "Meeting"}, {"path", "Meeting.md"}}),
            "a note already exists at \"Meeting.md\"; pick another path or update that note");
  EXPECT_EQ(client->fail("create_note_from_template", {{"template", "Meeting"}, {"timezone", "Mars/Base"}}),
            "unknown time zone \"Mars/Base\"");
  // Template and time zone are both wrong, and the missing template is reported, so the template
  // is looked up first.
  EXPECT_EQ(client->fail("create_note_from_template", {{"template", "Nope"}, {"timezone", "Mars/Base"}}),
            "no note at \"Templates/Nope.md\"; use list_notes or search_notes to find it");

  EXPECT_EQ(client->ok("update_template", {{"template", "Meeting"}, {"content", "new"}})["path"], "Templates/Meeting.md");
  EXPECT_EQ(dir.read("Templates/Meeting.md"), "new");
  EXPECT_EQ(client->ok("delete_template", {{"template", "Meeting"}}), (Json{{"deleted", "Templates/Meeting.md"}}));
  EXPECT_EQ(client->fail("delete_template", {{"template", "Meeting"}}),
            "no note at \"Templates/Meeting.md\"; use list_notes or search_notes to find it");
}

TEST_F(McpServer, TemplatesFolderFromTheVaultSettings) {
  // Spelled with a capital T here and a small one in the bad values below; the setting is found in
  // this spelling too, and its value loses outer blanks and slashes.
  dir.write(".korvel/settings.json", "{\"TemplatesFolder\": \" /Kit/Tpl/ \"}");
  dir.write("Kit/Tpl/Day.md", "{{date}}");
  start();
  Json listed = client->ok("list_templates");
  EXPECT_EQ(listed["folder"], "Kit/Tpl");
  EXPECT_EQ(paths_of(listed["templates"]), (std::vector<std::string>{"Kit/Tpl/Day.md"}));
  // Once the setting names another folder, the default one is refused like any other.
  EXPECT_EQ(client->fail("create_template", {{"template", "Templates/X"}, {"content", "x"}}),
            "templates are in Kit/Tpl/; use list_templates");

  // A wrong type, text that is not JSON, a path leading out of the vault and a list instead of an
  // object: each falls back to Templates without an error. The server is not restarted, so the
  // settings are read again after each rewrite.
  for (const char* bad : {"{\"templatesFolder\": 5}", "not json", "{\"templatesFolder\": \"../up\"}", "[]"}) {
    dir.write(".korvel/settings.json", bad);
    EXPECT_EQ(client->ok("list_templates")["folder"], "Templates") << bad;
  }
  // Only a regular file is read: a FIFO never blocks the tool, a link (here to a device that never
  // ends) is not followed.
  const auto settings = dir.path() / ".korvel/settings.json";
  // The name must be free before each special file is made, as neither mkfifo nor create_symlink
  // replaces an existing one.
  stdfs::remove(settings);
  // No process writes to this FIFO, so a plain blocking open for reading would hang the test here.
  ASSERT_EQ(::mkfifo(settings.c_str(), 0600), 0);
  EXPECT_EQ(client->ok("list_templates")["folder"], "Templates");
  stdfs::remove(settings);
  stdfs::create_symlink("/dev/zero", settings);
  EXPECT_EQ(client->ok("list_templates")["folder"], "Templates");
}

}  // namespace
}  // namespace korvel::mcp
