/*
 * Converts between vault id plus note path and a note URI, and gives the server its note resource
 * and two prompts. Reading and subscribing take the same path: parse_uri splits and decodes the
 * URI, then the backend reads the note, and only the wording of a failure differs. The prompts
 * never touch the backend; they check their arguments and fill them into fixed instructions for
 * the model.
 */
#include "internal/mcp/resources.hpp"

#include <re2/re2.h>

#include <ctime>

#include "common/ascii.hpp"
#include "internal/mcp/server.hpp"
#include "internal/text/quote.hpp"

namespace korvel::mcp {

namespace {

// The bytes that a URI part keeps as they are. "%" and "/" must stay out of this set: an unescaped
// "%" would be read as an escape on the way back, and a "/" inside a vault id would end the id
// early.
bool stays(unsigned char c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  switch (c) {
    case '-': case '_': case '.': case '~': case '$': case '&': case '+': case ':': case '=': case '@':
      return true;
    default:
      return false;
  }
}

// Works on bytes, not characters, so "ü" becomes "%C3%BC". The loop variable is unsigned because a
// negative char would index outside the hex table.
std::string escape_segment(std::string_view s) {
  static const char hex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(s.size());
  for (unsigned char c : s) {
    if (stays(c)) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

std::string unescape(std::string_view s) {
  // The first bad escape is named, as Go's url.PathUnescape does.
  for (size_t i = s.find('%'); i != std::string_view::npos; i = s.find('%', i + 3)) {
    // The length test comes first so that a "%" near the end is refused before the missing digits
    // are read. The message quotes what there is: "a%4" reports "%4".
    if (i + 2 >= s.size() || !ascii::is_hex_digit(s[i + 1]) || !ascii::is_hex_digit(s[i + 2])) {
      throw errors::Error("invalid URL escape " + text::quote(s.substr(i, std::min<size_t>(3, s.size() - i))));
    }
  }
  // Dereferenced without a test, relying on the loop above having refused every malformed escape.
  return *ascii::percent_decode(s, true);
}

// Accepts only YYYY-MM-DD with a day that exists in that month. The length, hyphens and digits are
// checked first, so the number conversions below get digits alone and cannot throw.
bool valid_date(const std::string& d) {
  if (d.size() != 10 || d[4] != '-' || d[7] != '-') return false;
  for (size_t i : {0u, 1u, 2u, 3u, 5u, 6u, 8u, 9u}) {
    if (d[i] < '0' || d[i] > '9') return false;
  }
  int y = std::stoi(d.substr(0, 4)), m = std::stoi(d.substr(5, 2)), day = std::stoi(d.substr(8, 2));
  static const int mdays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (m < 1 || m > 12) return false;
  bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
  // The month was checked above, so the index stays within the table. For February 2024 the limit
  // is 28 + 1 = 29; "2026-02-30" fails because 30 is above 28.
  return day >= 1 && day <= mdays[m - 1] + (m == 2 && leap ? 1 : 0);
}

// The day in the time zone of the machine the server runs on, which may differ from the client's.
std::string today_local() {
  std::time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  char buf[16];
  std::strftime(buf, sizeof buf, "%Y-%m-%d", &tm);
  return buf;
}

// Empty for a missing or empty id, so the sentence around it reads well either way. The id "w"
// gives " (vault_id "w")" with a leading space.
std::string vault_suffix(const std::map<std::string, std::string>& args) {
  auto it = args.find("vault_id");
  if (it == args.end() || it->second.empty()) return {};
  return " (vault_id " + text::quote(it->second) + ")";
}

// A missing argument and an empty one look the same to the caller.
std::string arg(const std::map<std::string, std::string>& args, const char* key) {
  auto it = args.find(key);
  return it == args.end() ? std::string() : it->second;
}

// Moves on past the inserted text, so a replacement that contains the searched text is not
// replaced again. The searched text must not be empty, or the loop would not end.
std::string replace_all(std::string s, std::string_view from, std::string_view to) {
  for (size_t pos = 0; (pos = s.find(from, pos)) != std::string::npos; pos += to.size()) {
    s.replace(pos, from.size(), to);
  }
  return s;
}

}  // namespace

// Slashes in the path stay separators, while one in the vault id is escaped, so the first slash
// after the id marks where the path starts. Empty parts are kept: "a//b" comes out with both
// slashes.
std::string URI(const std::string& vault_id, const std::string& path) {
  std::string out = "korvel://vault/" + escape_segment(vault_id) + "/";
  size_t start = 0;
  for (;;) {
    auto slash = path.find('/', start);
    out += escape_segment(std::string_view(path).substr(start, slash == std::string::npos ? std::string::npos
                                                                                        : slash - start));
    if (slash == std::string::npos) break;
    out += '/';
    start = slash + 1;
  }
  return out;
}

std::pair<std::string, std::string> parse_uri(const std::string& uri) {
  // Compiled once and shared by later calls. The vault part stops at the first slash, the path
  // needs at least one character, and "." does not match a line feed, so a URI with a raw one is
  // refused.
  static const RE2 pattern("^korvel://vault/([^/]+)/(.+)$");
  std::string vault, path;
  if (!RE2::FullMatch(uri, pattern, &vault, &path)) {
    throw errors::Error("not a Korvel note URI: " + text::quote(uri));
  }
  // Decoding comes after the split, so an escaped slash in the vault id cannot move the border
  // between id and path.
  return {unescape(vault), unescape(path)};
}

void subscribe_note(Backend& b, const mcpsdk::RequestContext&, const std::string& uri) {
  auto [vault, path] = parse_uri(uri);
  // The note itself is not used; what counts is that reading it does not throw. The bindings are
  // captured under new references because C++17 lambdas cannot capture structured bindings
  // directly.
  with_friendly(path, [&, &vault = vault, &path = path] { return b.read_note(vault, path); });
}

void add_resources_and_prompts(mcpsdk::Server& s, const std::shared_ptr<Backend>& b) {
  mcpsdk::ResourceTemplate tmpl;
  tmpl.name = "note";
  tmpl.title = "Korvel note";
  tmpl.uri_template = "korvel://vault/{vault_id}/{+path}";
  tmpl.mime_type = "text/markdown";
  tmpl.description = "A note's Markdown text. vault_id comes from list_vaults; path is the note's path.";
  // The handler holds its own shared pointer, so the backend lives as long as the handler does.
  s.add_resource_template(tmpl, [b](const mcpsdk::RequestContext&, const std::string& uri) {
    auto [vault, path] = parse_uri(uri);
    Note n;
    try {
      n = b->read_note(vault, path);
    } catch (const std::exception& e) {
      // Only a missing note gets this protocol error, with the URI as data. Other failures are
      // thrown on with their type unchanged.
      if (is_not_found(e)) throw mcpsdk::JsonRpcError(-32602, "Resource not found", Json{{"uri", uri}});
      throw;
    }
    mcpsdk::ResourceContents c;
    // Echoes the URI as sent. Building it again with URI() would turn "%c3" into "%C3", and a
    // client comparing strings would not find its request.
    c.uri = uri;
    c.mime_type = "text/markdown";
    c.text = std::move(n.content);
    return std::vector<mcpsdk::ResourceContents>{std::move(c)};
  });

  mcpsdk::PromptArgument vault_arg{"vault_id", "", "the vault (from list_vaults)", false};
  s.add_prompt({"daily_note",
                "Daily note",
                "Open (or start) the daily note and add a summary of today's changes.",
                {{"date", "", "the day, as YYYY-MM-DD (default: today)", false}, vault_arg}},
               [](const mcpsdk::RequestContext&, const std::map<std::string, std::string>& args) {
                 std::string date = arg(args, "date");
                 if (date.empty()) date = today_local();
                 // Runs before the date goes into the text, so only digits and hyphens can reach
                 // the search filter, path and heading in the instructions.
                 if (!valid_date(date)) throw errors::Error("date must look like 2026-10-04");
                 std::string text =
                     "Work on my daily note for %[1]s in Korvel%[2]s.\n"
                     "1. Find it: search_notes with file:%[1]s. If there is none, create it with create_note at "
                     "\"Daily/%[1]s.md\" with the heading \"# %[1]s\".\n"
                     "2. List what changed that day: list_notes with sort \"recent\" and modified_since "
                     "\"%[1]sT00:00:00Z\".\n"
                     "3. Add a short \"## Summary\" section with one line per changed note, linking each as [[Note "
                     "name]] (use patch_note: append under the heading, or to the note).\n"
                     "Do not change other notes.";
                 // The suffix goes in last so that a vault id containing "%[1]s" stays as written.
                 text = replace_all(std::move(text), "%[1]s", date);
                 text = replace_all(std::move(text), "%[2]s", vault_suffix(args));
                 return mcpsdk::PromptResult{"Daily note for " + date,
                                             {{"user", mcpsdk::text_content(text)}}};
               });
  s.add_prompt({"summarize_folder",
                "Summarize a folder",
                "Read the notes in a folder and summarize them, with links.",
                {{"folder", "", "the folder, for example Projects/Apollo", true}, vault_arg}},
               [](const mcpsdk::RequestContext&, const std::map<std::string, std::string>& args) {
                 std::string folder = arg(args, "folder");
                 size_t b = folder.find_first_not_of('/');
                 // Trims slashes at both ends and keeps inner ones. For "/Projects/Apollo/" the
                 // first other character is at 1 and the last at 15, so 15 characters remain:
                 // "Projects/Apollo". A folder of slashes alone becomes empty and is refused
                 // below.
                 folder = b == std::string::npos ? std::string() : folder.substr(b, folder.find_last_not_of('/') - b + 1);
                 if (folder.empty()) throw errors::Error("give the folder to summarize");
                 std::string text = "Summarize the notes in the folder \"" + folder + "\" of my Korvel vault" +
                                    vault_suffix(args) +
                                    ".\n"
                                    "1. list_notes with folder \"" +
                                    folder +
                                    "\" (follow next_offset until all are listed).\n"
                                    "2. read_note each one.\n"
                                    "3. Reply with a summary: the main topics, decisions, and open questions, each "
                                    "with links to the notes as [[Note name]].\n"
                                    "Do not change any notes unless I ask.";
                 return mcpsdk::PromptResult{"Summary of " + folder, {{"user", mcpsdk::text_content(text)}}};
               });
}

}  // namespace korvel::mcp
