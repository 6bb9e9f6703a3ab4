// The read tools' answers on a seeded vault of random notes (non-ASCII text in every normal form,
// combining marks, Hangul jamo, ligatures, invalid UTF-8, CR LF and lone CR line ends, fences,
// code spans, every link and tag form) compared with answers recorded from the first, plainly
// written implementation. Any speed-up of folding, tokenizing, tags, links or reading must leave
// every answer byte for byte as it was. The tool catalogue (schemas included) is pinned the same way.
//
// KORVEL_WRITE_GOLDEN=1 rewrites the recording instead of comparing (only for an intended change).
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "internal/mcp/local.hpp"
#include "internal/mcp/server.hpp"
#include "internal/mcp/testing/server.hpp"

namespace korvel::mcp {
namespace {

using namespace korvel::mcp::testing;

// SplitMix64, so the vault is the same on every machine.
class Rng {
 public:
  explicit Rng(uint64_t seed) : s_(seed) {}
  uint64_t next() {
    uint64_t z = (s_ += 0x9E3779B97F4A7C15ULL);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
  }
  // Needs n above zero, since it takes a remainder. Every call uses up exactly one draw, so adding
  // or dropping a call shifts all that follows it.
  size_t below(size_t n) { return static_cast<size_t>(next() % n); }
  // True for percent out of 100 possible remainders: chance(15) holds for 0 to 14.
  bool chance(int percent) { return below(100) < static_cast<size_t>(percent); }
  template <class T, size_t N>
  const T& pick(const T (&a)[N]) {
    return a[below(N)];
  }

 private:
  // The whole state of the generator. The sequence depends only on the seed and the number of
  // draws made so far.
  uint64_t s_;
};

// pick() chooses by index out of the array's length, so adding, removing or moving an entry
// changes the generated vault and calls for a new recording. Some literals are split in two
// because a hex escape takes in every hex digit after it: without the break, the "e" of "elvin"
// would become part of the escape.
const char* const kWords[] = {
    "alpha", "Alpha", "beta", "meet", "meeting", "Meetings", "project", "Project", "plan", "planning", "draft",
    "drafts", "review", "see", "oversee", "note", "Notes", "file", "x_y", "a1b2", "2024", "0", "under_score",
    // non-ASCII, precomposed and decomposed, compatibility forms, other scripts
    "Café", "cafe\xCC\x81", "CAFÉ", "naïve", "Ärger", "\xEF\xBC\xA6\xEF\xBD\x95\xEF\xBD\x8C\xEF\xBD\x8C",
    "\xEF\xAC\x81le", "\xE2\x85\xA8", "ΣΟΦΙΑΣ", "σοφια", "\xE2\x84\xAA" "elvin", "İstanbul", "straße", "STRASSE",
    "한국어", "\xE1\x84\x80\xE1\x85\xA1\xE1\x86\xA8", "日本語", "x\xC2\xB2", "\xC2\xBD", "\xC2\xA0nbsp",
    "e\xCC\x88\xCC\x81", "\xCD\x8F" "cgj", "ǅemal", "ſtraw", "कि", "١٢٣", "Ωmega", "ﬀ", "Ⅻ", "ａｂｃ",
    "\xE1\x84\x80\xCD\x8F\xE1\x85\xA1",  // jamo L, grapheme joiner, jamo V
    "\xCC\x81start",                     // a combining mark after white space
};
const char* const kInvalid[] = {"\xFF", "\xC3(", "\xE2\x82", "\xED\xA0\x80", "\xC0\xAF", "\xF4\x90\x80\x80", "\x80"};
const char* const kTags[] = {"#alpha", "#Project/Alpha", "#café", "#Café/Sub", "#123", "#a//b", "(#paren)",
                             "#tag-with-dash", "##double", "# heading", "#über", "#日本", "#2024/05", "#-",
                             "#x\xCC\x81y", "#\xE2\x84\xAA" "elvin", "#draft", "#review/weekly", "#ΣΟΦΙΑΣ"};

// The path depends on the index alone, so links and the test can work out a note's path again
// without a list. The folder changes with each index, the stem with every sixth, and the number
// keeps paths distinct. Index 5 gives "projects/2024/Note 5.markdown" and index 7 gives "A/note
// 7.MD".
std::string note_name(size_t i) {
  static const char* const kFolders[] = {"", "A/", "A/B/", "Sub/", "Ünï/", "projects/2024/"};
  static const char* const kStems[] = {"Note", "note", "Meeting", "Café", "Plan", "x"};
  const std::string folder = kFolders[i % 6];
  const std::string stem = kStems[(i / 6) % 6];
  // The first test wins, so an index that meets both conditions gets ".markdown".
  const char* ext = i % 17 == 5 ? ".markdown" : (i % 19 == 7 ? ".MD" : ".md");
  return folder + stem + " " + std::to_string(i) + ext;
}

// Returns one link, or a look-alike such as a link in a code span, in one of 22 forms. The note it
// is built from is drawn below the note count, so its path is one the vault has.
std::string link(Rng& r, size_t notes) {
  const std::string other = note_name(r.below(notes));
  // Cuts the folders and then the extension: "projects/2024/Note 5.markdown" becomes "Note 5".
  std::string stem = other.substr(other.rfind('/') == std::string::npos ? 0 : other.rfind('/') + 1);
  stem = stem.substr(0, stem.rfind('.'));
  // Only spaces are escaped, so "A/note 7.MD" becomes "A/note%207.MD" while non-ASCII bytes go
  // into the link raw.
  std::string pct;
  for (char c : other) pct += c == ' ' ? std::string("%20") : std::string(1, c);
  switch (r.below(22)) {
    case 0: return "[[" + stem + "]]";
    case 1: return "[[" + stem + "|alias]]";
    case 2: return "[[" + stem + "#Heading two]]";
    case 3: return "![[" + stem + "]]";
    case 4: return "[[#Intro]]";
    case 5: return "[[]]";
    case 6: return "[t](" + pct + ")";
    case 7: return "[t](../" + pct + ")";
    case 8: return "[t](/" + pct + ")";
    case 9: return "[t](https://example.com/x)";
    case 10: return "[t](mailto:a@b.c)";
    case 11: return "[t](#local)";
    case 12: return "[t](" + pct + " \"title\")";
    case 13: return "[[" + other + "]]";
    case 14: {
      std::string upper = stem;
      // Raises ASCII letters only. "Café 18" becomes "CAFé 18", so matching it to the note takes
      // case folding on one part and an unchanged accented letter on the other.
      for (char& c : upper) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
      return "[[" + upper + "]]";
    }
    case 15: return "[x](%4E%6F%74%65%20" + std::to_string(r.below(notes)) + ".md)";
    case 16: return "`[[" + stem + "]]`";
    case 17: return "[[\xE2\x84\xAA" + stem + "]]";
    case 18: return "[[./" + stem + "]]";
    case 19: return "[t](./" + pct + "#Head)";
    case 20: return "[[" + stem + "]] and [[" + stem + "]]";
    default: return "[[ " + stem + " ]]";
  }
}

// Builds a note from optional front matter and then random lines. Everything comes from the shared
// generator, so the result depends on all draws made for earlier notes too.
std::string note_text(Rng& r, size_t notes) {
  std::string t;
  const char* eol = r.chance(15) ? "\r\n" : "\n";
  // Values 3 to 5 add no front matter. Case 2 leaves the block and its list open, and keeps a
  // plain line feed even in a note that otherwise uses CR LF.
  switch (r.below(6)) {
    case 0: t += std::string("---") + eol + "tags: [x, \"y\", #z]" + eol + "title: T" + eol + "---" + eol; break;
    case 1: t += std::string("---") + eol + "tags:" + eol + "  - one" + eol + "  - Two/Three" + eol + "---" + eol; break;
    case 2: t += "---\ntags: [unclosed\n"; break;
    default: break;
  }
  // Gives 3 to 42 rounds. A fenced round adds several lines of text, so a note can have more lines
  // than that.
  const size_t lines = 3 + r.below(40);
  for (size_t l = 0; l < lines; ++l) {
    std::string line;
    const size_t kind = r.below(20);
    if (kind == 0) {
      // The opening and closing fences are drawn separately and need not match. A "~~~" block
      // followed by "```" stays open in Markdown and takes in the lines after it.
      line = std::string(r.chance(50) ? "```js" : "~~~") + eol + "#notatag [[Fenced]] " + r.pick(kWords) + eol +
             (r.chance(80) ? "```" : "~~~~");
    } else if (kind == 1) {
      line = "# " + std::string(r.pick(kWords)) + " heading";
    } else if (kind == 2) {
      line = "   ";
    } else {
      // Usually 1 to 14 words, and in about one line of ten up to 80.
      const size_t words = 1 + r.below(r.chance(10) ? 80 : 14);
      for (size_t w = 0; w < words; ++w) {
        if (w) line += r.chance(5) ? "\t" : " ";
        // The chances apply in turn, each to what the ones before left over: tags take 8 of 100
        // words, then links take 10 percent of the other 92, about 9.
        if (r.chance(8)) line += r.pick(kTags);
        else if (r.chance(10)) line += link(r, notes);
        else if (r.chance(3)) line += r.pick(kInvalid);
        else if (r.chance(3)) line += "`code [[Inline]] #nope`";
        else line += r.pick(kWords);
      }
    }
    t += line;
    // A lone CR now and then, whatever line end the note uses, so one note can mix them.
    t += r.chance(3) ? "\r" : eol;
  }
  // Removes one byte, so a note ending in CR LF keeps a lone CR at its end. The text is never
  // empty here because at least three line ends were added.
  if (r.chance(30)) t.pop_back();  // no line end at the end
  return t;
}

struct Golden : ::testing::Test {
  TempDir dir;
  // Also the range that links draw their targets from, so a change alters the note texts as well
  // as their number.
  static constexpr size_t kNotes = 240;

  void SetUp() override {
    // One generator serves all notes in order. An extra draw in one note changes the rest of it
    // and every later note.
    Rng r(20260101);
    for (size_t i = 0; i < kNotes; ++i) dir.write(note_name(i), note_text(r, kNotes));
    // Files of other types, hidden ones and one with a "~$" name. They hold the same words, links
    // and tags as notes, so a change in which files the tools read can show up in the answers.
    dir.write("attachment.png", "\x89PNG [[Note 1]] #alpha");
    dir.write("data.txt", "alpha [[Note 2]] #alpha");
    dir.write(".hidden.md", "alpha [[Note 3]] #alpha");
    dir.write("A/~$korvel-0123.md", "alpha [[Note 4]]");
    dir.write(".obsidian/x.md", "alpha [[Note 5]]");
  }
};

TEST_F(Golden, ReadToolsAnswerAsRecorded) {
  auto server = new_server(Local::new_local(dir.path().string()), {"rev1", false, nullptr});
  MemoryClient client(server);
  // One entry for each call, keyed by tool and argument, so a mismatch names the call that
  // changed.
  Json answers = Json::object();
  answers["tools"] = client.request("tools/list")["result"]["tools"];

  const char* const queries[] = {"meet", "Meetings", "project plan", "\"project plan\"", "\"plan project\"",
                                 "-draft alpha", "tag:alpha", "TAG:Project", "tag:#café", "tag:cafe",
                                 "tag:kelvin", "path:a/b", "file:note", "cafe", "Café", "ｆｕｌｌ", "file", "ix",
                                 "σοφιας", "istanbul", "strasse", "한국", "\xE1\x84\x80", "日本", "kelvin", "e",
                                 "x2", "0", "see -oversee", "\"cafe naive\"", "under", "a1", "nbsp"};
  // The limit is part of what is pinned: where a query has more than 15 hits, the recording also
  // fixes which ones come first.
  for (const char* q : queries) answers[std::string("search ") + q] = client.ok("search_notes", {{"query", q}, {"limit", 15}});
  answers["list_tags"] = client.ok("list_tags");
  for (const char* tag : {"alpha", "#Project", "café", "kelvin", "one"}) {
    Json paths = Json::array();
    // Only the paths are kept, in the order the tool gives them. Other fields of a listed note are
    // not compared.
    for (const auto& n : client.ok("list_notes", {{"tag", tag}, {"limit", 200}})["notes"]) paths.push_back(n["path"]);
    answers[std::string("list_notes tag ") + tag] = paths;
  }
  // Takes 20 of the 240 notes. As 12 is a multiple of the six folders, all of them lie at the
  // vault root, such as "Meeting 12.md".
  for (size_t i = 0; i < kNotes; i += 12) {
    const std::string p = note_name(i);
    answers["get_backlinks " + p] = client.ok("get_backlinks", {{"path", p}});
    answers["get_outgoing_links " + p] = client.ok("get_outgoing_links", {{"path", p}});
    Json read = client.ok("read_note", {{"path", p}});
    Json kept = Json::object();
    // A note without this field is recorded as null, so front matter that appears or disappears is
    // a difference.
    kept["front_matter"] = read.value("front_matter", Json());
    kept["backlinks"] = read["backlinks"];
    answers["read_note " + p] = kept;
  }

  const std::string file = std::string(KV_MCP_TESTDATA) + "/reads_golden.json";
  if (std::getenv("KORVEL_WRITE_GOLDEN")) {
    std::ofstream(file, std::ios::binary | std::ios::trunc) << mcpsdk::to_text(answers) << "\n";
    // Skipping also leaves the test, so a recording run is never reported as a successful
    // comparison.
    GTEST_SKIP() << "recorded " << file;
  }
  std::ifstream in(file, std::ios::binary);
  ASSERT_TRUE(in) << file;
  std::stringstream ss;
  ss << in.rdbuf();
  const Json recorded = Json::parse(ss.str());
  // With equal sizes, finding each recorded key below proves that both sets of keys are the same,
  // so a new answer cannot go unnoticed.
  ASSERT_EQ(recorded.size(), answers.size());
  for (const auto& [key, value] : recorded.items()) {
    ASSERT_TRUE(answers.contains(key)) << key;
    // Both sides pass through the same writer, so the layout of the recorded file does not matter,
    // and a failure prints both texts.
    EXPECT_EQ(mcpsdk::to_text(answers[key]), mcpsdk::to_text(value)) << key;
  }
}

}  // namespace
}  // namespace korvel::mcp
