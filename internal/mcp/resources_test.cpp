/*
 * Tests note URIs directly, and the resource, subscription and prompt handlers through JSON-RPC
 * requests from an in-memory client. The server behind that client reads a temporary vault with a
 * single note. Many checks compare whole messages or objects, so a change of wording in the
 * handlers or the error helpers has to be made here as well.
 */
#include "internal/mcp/resources.hpp"

#include <gtest/gtest.h>

#include "internal/mcp/local.hpp"
#include "internal/mcp/server.hpp"
#include "internal/mcp/testing/server.hpp"

namespace korvel::mcp {
namespace {

using namespace korvel::mcp::testing;

// Returns the message of what was thrown. A call that does not throw gives "(no error)", which
// then shows up in the failed comparison.
std::string error_of(const std::function<void()>& fn) {
  try {
    fn();
  } catch (const std::exception& e) {
    return e.what();
  }
  return "(no error)";
}

TEST(NoteURI, EscapesEachSegmentAndParsesBack) {
  // The URI is the exact form that URI() must produce, so each row is checked in both directions.
  struct Case {
    std::string vault, path, uri;
  } cases[] = {
      {"work", "My Notes/A&B?.md", "korvel://vault/work/My%20Notes/A&B%3F.md"},
      {"v 1", "a;b,c/#%().md", "korvel://vault/v%201/a%3Bb%2Cc/%23%25%28%29.md"},
      {"x", "$&+:=@~-_.md", "korvel://vault/x/$&+:=@~-_.md"},
      {"x", "Ünï/ß.md", "korvel://vault/x/%C3%9Cn%C3%AF/%C3%9F.md"},
  };
  // In the second row the space in the vault id becomes "%20", the slash stays as a separator, and
  // "#%()" becomes "%23%25%28%29". The third row holds the punctuation that is kept as it is.
  for (const auto& c : cases) {
    EXPECT_EQ(URI(c.vault, c.path), c.uri);
    auto [vault, path] = parse_uri(c.uri);
    EXPECT_EQ(vault, c.vault);
    EXPECT_EQ(path, c.path);
  }
  // "+" stays "+"; an escaped "/" becomes a real one.
  EXPECT_EQ(parse_uri("korvel://vault/w/a+b%2fc.md").second, "a+b/c.md");
}

TEST(NoteURI, RefusesWhatIsNotANoteURI) {
  // The path part must have at least one character, so a URI that ends after the vault id is
  // refused.
  EXPECT_EQ(error_of([] { parse_uri("korvel://vault/work/"); }), "not a Korvel note URI: \"korvel://vault/work/\"");
  EXPECT_EQ(error_of([] { parse_uri("file:///etc/passwd"); }), "not a Korvel note URI: \"file:///etc/passwd\"");
  // The raw line feed makes the pattern fail, and the message shows it as a visible escape.
  EXPECT_EQ(error_of([] { parse_uri("korvel://vault/w/a\nb"); }), "not a Korvel note URI: \"korvel://vault/w/a\\nb\"");
  // These two match the pattern and fail only in decoding, so the message names the bad escape and
  // not the URI. The second is cut short by the end of the text and is quoted with two characters.
  EXPECT_EQ(error_of([] { parse_uri("korvel://vault/w/a%zz.md"); }), "invalid URL escape \"%zz\"");
  EXPECT_EQ(error_of([] { parse_uri("korvel://vault/w/a%4"); }), "invalid URL escape \"%4\"");
}

// Members are destroyed in reverse order, so the client and the server are gone before the
// directory they work on.
struct McpResources : ::testing::Test {
  TempDir dir;
  std::shared_ptr<mcpsdk::Server> server;
  std::unique_ptr<MemoryClient> client;
  void SetUp() override {
    // The name mixes characters that a URI keeps ("&") with ones that it escapes (space,
    // parentheses, "ü"), so the requests below depend on correct decoding.
    dir.write("My Notes/A&B (ü).md", "# AB\n");
    server = new_server(Local::new_local(dir.path().string()), {"v", false, nullptr});
    client = std::make_unique<MemoryClient>(server);
  }
};

// Follows one note from the advertised template to its text, then checks the two ways a lookup can
// miss: an unknown path and an unknown vault.
TEST_F(McpResources, TemplateReadAndMissingNote) {
  Json templates = client->request("resources/templates/list")["result"]["resourceTemplates"];
  ASSERT_EQ(templates.size(), 1u);
  EXPECT_EQ(templates[0]["uriTemplate"], "korvel://vault/{vault_id}/{+path}");
  EXPECT_EQ(templates[0]["name"], "note");
  EXPECT_EQ(templates[0]["title"], "Korvel note");
  EXPECT_EQ(templates[0]["mimeType"], "text/markdown");

  std::string uri = "korvel://vault/local/My%20Notes/A&B%20%28%C3%BC%29.md";
  Json read = client->request("resources/read", {{"uri", uri}})["result"]["contents"];
  // Compares the whole array, so an additional entry or field fails too.
  EXPECT_EQ(read, (Json{{{"uri", uri}, {"mimeType", "text/markdown"}, {"text", "# AB\n"}}}));
  // The URI comes back exactly as sent, even when escaped differently.
  std::string lower = "korvel://vault/local/My%20Notes/A&B%20%28%c3%bc%29.md";
  EXPECT_EQ(client->request("resources/read", {{"uri", lower}})["result"]["contents"][0]["uri"], lower);

  // A read reports a missing note with a code, a fixed message and the URI as data. The
  // subscription test below expects a different message for the same note.
  Json missing = client->request("resources/read", {{"uri", "korvel://vault/local/Gone.md"}});
  EXPECT_EQ(missing["error"]["code"], -32602);
  EXPECT_EQ(missing["error"]["message"], "Resource not found");
  EXPECT_EQ(missing["error"]["data"], (Json{{"uri", "korvel://vault/local/Gone.md"}}));
  // Same path as the note that exists, so the vault id alone causes the error. Only the presence
  // of an error is checked, not its wording.
  Json wrong_vault = client->request("resources/read", {{"uri", "korvel://vault/other/My%20Notes/A&B%20%28%C3%BC%29.md"}});
  EXPECT_TRUE(wrong_vault.contains("error"));
}

TEST_F(McpResources, SubscribeChecksTheNote) {
  Json ok = client->request("resources/subscribe", {{"uri", "korvel://vault/local/My%20Notes/A&B%20%28%C3%BC%29.md"}});
  EXPECT_TRUE(ok.contains("result")) << ok.dump();
  // The session is asked for the same string that the client sent, escapes included.
  EXPECT_TRUE(client->session->subscribed("korvel://vault/local/My%20Notes/A&B%20%28%C3%BC%29.md"));
  Json missing = client->request("resources/subscribe", {{"uri", "korvel://vault/local/Gone.md"}});
  ASSERT_TRUE(missing.contains("error"));
  // The message names the decoded vault path, not the URI, and points to the tools that can find
  // the right one.
  EXPECT_EQ(missing["error"]["message"], "no note at \"Gone.md\"; use list_notes or search_notes to find it");
  // Fails in parsing, before any note is looked up, so the message is about the URI.
  Json bad = client->request("resources/subscribe", {{"uri", "korvel://vault/local/"}});
  EXPECT_EQ(bad["error"]["message"], "not a Korvel note URI: \"korvel://vault/local/\"");
  // This URI was refused above and never subscribed, yet giving it up succeeds: unsubscribing does
  // not check the note.
  EXPECT_TRUE(client->request("resources/unsubscribe", {{"uri", "korvel://vault/local/Gone.md"}}).contains("result"));
}

// Covers the list of prompts, the text they produce and the arguments they refuse.
TEST_F(McpResources, Prompts) {
  Json prompts = client->request("prompts/list")["result"]["prompts"];
  ASSERT_EQ(prompts.size(), 2u);
  EXPECT_EQ(prompts[0]["name"], "daily_note");
  EXPECT_EQ(prompts[1]["name"], "summarize_folder");
  EXPECT_EQ(prompts[1]["arguments"][0], (Json{{"name", "folder"},
                                              {"description", "the folder, for example Projects/Apollo"},
                                              {"required", true}}));

  Json daily = client->request("prompts/get", {{"name", "daily_note"}, {"arguments", {{"date", "2026-10-04"}}}});
  EXPECT_EQ(daily["result"]["description"], "Daily note for 2026-10-04");
  std::string text = daily["result"]["messages"][0]["content"]["text"];
  // Without a vault id the suffix is empty, so the full stop follows "Korvel" directly.
  EXPECT_EQ(text.substr(0, text.find('\n')), "Work on my daily note for 2026-10-04 in Korvel.");
  EXPECT_NE(text.find("modified_since \"2026-10-04T00:00:00Z\""), std::string::npos);
  EXPECT_EQ(daily["result"]["messages"][0]["role"], "user");

  // The id contains a quote mark and the date's own placeholder. The quote must come out escaped
  // and the placeholder untouched, which holds only if the date is filled in before the id. No
  // date is sent, so today's is used and only the part about the vault can be compared.
  Json with_vault =
      client->request("prompts/get", {{"name", "daily_note"}, {"arguments", {{"vault_id", "a\"b %[1]s"}}}});
  std::string t2 = with_vault["result"]["messages"][0]["content"]["text"];
  EXPECT_NE(t2.find("in Korvel (vault_id \"a\\\"b %[1]s\")."), std::string::npos) << t2;

  // In turn: a month above 12, a day February does not have, and two texts of the wrong length (8
  // and 9 characters instead of 10).
  for (const char* bad : {"2026-13-01", "2026-02-30", "26-10-04", "2026-1-04"}) {
    Json r = client->request("prompts/get", {{"name", "daily_note"}, {"arguments", {{"date", bad}}}});
    EXPECT_EQ(r["error"]["message"], "date must look like 2026-10-04") << bad;
  }

  // The outer slashes must be gone from the description and from both places in the text.
  Json sum = client->request("prompts/get",
                             {{"name", "summarize_folder"}, {"arguments", {{"folder", "/Projects/Apollo/"}, {"vault_id", "w"}}}});
  EXPECT_EQ(sum["result"]["description"], "Summary of Projects/Apollo");
  EXPECT_EQ(sum["result"]["messages"][0]["content"]["text"],
            "Summarize the notes in the folder \"Projects/Apollo\" of my Korvel vault (vault_id \"w\").\n"
            "1. list_notes with folder \"Projects/Apollo\" (follow next_offset until all are listed).\n"
            "2. read_note each one.\n"
            "3. Reply with a summary: the main topics, decisions, and open questions, each with links to the notes "
            "as [[Note name]].\n"
            "Do not change any notes unless I ask.");
  // Only slashes, so nothing is left after trimming and the folder counts as not given.
  Json empty = client->request("prompts/get", {{"name", "summarize_folder"}, {"arguments", {{"folder", "//"}}}});
  EXPECT_EQ(empty["error"]["message"], "give the folder to summarize");
}

}  // namespace
}  // namespace korvel::mcp
