/*
 * Builds the table of note tools and runs their calls against a Backend. Each tool pairs an input
 * record with an output schema and a lambda that checks the input, calls the backend and turns the
 * answer into structured JSON. The lambdas share the tool context and keep no state of their own
 * between calls, so a change made between a read and a write shows up only through version ids.
 * Two larger steps stand apart from the table: parsing a time for list filters, and finding the
 * links that point to a note, which takes a shorter route for local folders.
 */
#include "internal/mcp/tools.hpp"

#include <algorithm>
#include <climits>
#include <ctime>
#include <functional>
#include <future>

#include "internal/links/links.hpp"
#include "internal/mcp/args.hpp"
#include "internal/mcp/frontmatter.hpp"
#include "internal/mcp/localmulti.hpp"
#include "internal/mcp/parallel.hpp"
#include "internal/mcp/patch.hpp"
#include "internal/mcpsdk/schema.hpp"
#include "internal/text/quote.hpp"
#include "common/utf8.hpp"
#include "internal/vaultpath/vaultpath.hpp"

namespace korvel::mcp {

namespace schema = mcpsdk::schema;
using mcpsdk::ToolResult;

namespace {

// Starts from Json::array() so that no items give [] and not null, which the array schemas of the
// results would not match. Each item type needs a conversion to Json.
Json list_of(const auto& items) {
  Json a = Json::array();
  for (const auto& i : items) a.push_back(Json(i));
  return a;
}

// Takes a NoteInfo on purpose: a full Note passed here gives only its info fields, so the note's
// text stays out of the results of create, update, patch and move. read_note adds the content
// itself.
Json info_json(const NoteInfo& n) { return Json(n); }

// Input records of the note tools (VaultIn and NoteIn are in args.hpp).
struct ListNotesIn : VaultIn {
  // A field the caller leaves out stays empty or 0, and the list_notes handler reads those values
  // as "not given". An explicit limit of 0 therefore means the same as no limit.
  std::string folder, tag, modified_since, sort;
  int64_t limit = 0, offset = 0;
  // Joins the inherited fields with this record's own. A record that left out the base's fields()
  // here would lose the vault argument, since the tuple is the list of arguments the record
  // declares.
  static constexpr auto fields() {
    return std::tuple_cat(
        VaultIn::fields(),
        std::tuple{optional("folder", &ListNotesIn::folder, "only notes in this folder and its subfolders"),
                   optional("tag", &ListNotesIn::tag, "only notes with this tag (also finds sub-tags of it)"),
                   optional("modified_since", &ListNotesIn::modified_since,
                            "only notes changed at or after this time (RFC 3339)"),
                   optional("sort", &ListNotesIn::sort, "path (default) or recent (most recently changed first)"),
                   optional("limit", &ListNotesIn::limit, "at most this many notes (default 50, at most 200)"),
                   optional("offset", &ListNotesIn::offset, "skip this many notes (for the next page)")});
  }
};

struct SearchIn : VaultIn {
  std::string query;
  int64_t limit = 0;
  static constexpr auto fields() {
    return std::tuple_cat(
        VaultIn::fields(),
        std::tuple{required("query", &SearchIn::query, "words to find"),
                   optional("limit", &SearchIn::limit, "at most this many results (default 20, at most 50)")});
  }
};

// The vault of the remote-only drive tools, described as their server describes it.
struct DriveListIn : VaultArg {
  // Declares the vault argument anew, with its own name and wording, and does not join in fields
  // of the base. DriveReadIn builds on this tuple, so both drive tools describe the vault alike.
  static constexpr auto fields() {
    return std::tuple{optional("vault_id", &VaultArg::vault_id, "the vault; may be left out when there is only one")};
  }
};

struct DriveReadIn : DriveListIn {
  std::string ref_id;
  static constexpr auto fields() {
    return std::tuple_cat(DriveListIn::fields(),
                          std::tuple{required("ref_id", &DriveReadIn::ref_id, "a reference id from list_drive_references")});
  }
};

// Has no single-vault base, because one search may span several vaults. An empty vault_ids is
// passed on as it is and means no narrowing.
struct KnowledgeIn {
  std::string query;
  std::vector<std::string> vault_ids;
  int64_t limit = 0;
  static constexpr auto fields() {
    return std::tuple{required("query", &KnowledgeIn::query, "what to look for, in natural language"),
                      optional("vault_ids", &KnowledgeIn::vault_ids, "only these vaults (default: every vault you can read)"),
                      optional("limit", &KnowledgeIn::limit, "at most this many passages (default 10, at most 50)")};
  }
};

struct CreateIn : NoteIn {
  std::string content;
  static constexpr auto fields() {
    return std::tuple_cat(NoteIn::fields(), std::tuple{required("content", &CreateIn::content, "the note's Markdown text")});
  }
};

// Here base_version_id is required, while patch, move and delete take it as optional: a whole-text
// update would otherwise overwrite changes the caller has never seen.
struct UpdateIn : NoteIn {
  std::string content, base_version_id;
  static constexpr auto fields() {
    return std::tuple_cat(
        NoteIn::fields(),
        std::tuple{required("content", &UpdateIn::content, "the note's new Markdown text"),
                   required("base_version_id", &UpdateIn::base_version_id,
                            "the version from read_note; the update fails if the note changed since")});
  }
};

struct PatchIn : NoteIn {
  std::string operation, target_type, target, content, base_version_id;
  static constexpr auto fields() {
    return std::tuple_cat(
        NoteIn::fields(),
        std::tuple{required("operation", &PatchIn::operation, "append, prepend, or replace"),
                   optional("target_type", &PatchIn::target_type, "note (default), heading, or block"),
                   optional("target", &PatchIn::target, "the heading's text, or the block ID (^id)"),
                   required("content", &PatchIn::content, "the Markdown text to add or put in place"),
                   optional("base_version_id", &PatchIn::base_version_id,
                            "only patch if the note is still at this version")});
  }
};

struct MoveIn : NoteIn {
  std::string new_path, base_version_id;
  static constexpr auto fields() {
    return std::tuple_cat(
        NoteIn::fields(),
        std::tuple{required("new_path", &MoveIn::new_path, "where the note goes, for example Archive/Note.md"),
                   optional("base_version_id", &MoveIn::base_version_id, "only move if the note is still at this version")});
  }
};

struct DeleteIn : NoteIn {
  std::string base_version_id;
  static constexpr auto fields() {
    return std::tuple_cat(NoteIn::fields(), std::tuple{optional("base_version_id", &DeleteIn::base_version_id,
                                                                "only delete if the note is still at this version")});
  }
};

// Describes one element of what backlinks_json produces. read_note and get_backlinks both use the
// pair, so a key added or renamed in one must change in the other too.
Json backlink_schema() {
  return schema::Object()
      .required("path", schema::string())
      .required("line", schema::integer())
      .required("text", schema::string())
      .build();
}

Json backlinks_json(const std::vector<Backlink>& links) {
  Json a = Json::array();
  for (const auto& l : links) a.push_back(Json{{"path", l.path}, {"line", l.line}, {"text", l.text}});
  return a;
}

// Compares with ASCII digits directly. Unlike std::isdigit it gives a defined answer for negative
// char values, which bytes of non-ASCII text can be.
bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Reads n characters from pos as a decimal number, for example "07" as 7. It checks neither the
// bounds nor the characters, so callers must have tested both; with at most four digits the int
// cannot overflow.
int digits(const std::string& s, size_t pos, size_t n) {
  int v = 0;
  for (size_t i = 0; i < n; ++i) v = v * 10 + (s[pos + i] - '0');
  return v;
}

}  // namespace

// Checks the fixed-width part by position first, then walks the variable tail (fraction and zone)
// with the index i, and only then checks the calendar ranges. Any text that does not fit gives
// nullopt, not an exception, so the caller words the error.
std::optional<Time> parse_rfc3339(const std::string& s) {
  // YYYY-MM-DDTHH:MM:SS[.fraction](Z|+HH:MM|-HH:MM); "t" and "z" in lower case too, as Go accepts.
  auto at = [&](size_t i) { return i < s.size() ? s[i] : '\0'; };
  // The shortest valid form, such as 2026-10-01T00:00:00Z, has 20 characters. This test is what
  // lets the code below index positions 0 to 18 directly.
  if (s.size() < 20) return std::nullopt;
  // These are the digit positions of the date and time; the gaps at 4, 7, 10, 13 and 16 are the
  // separators tested next. The digits() calls rely on this loop.
  for (size_t i : {0u, 1u, 2u, 3u, 5u, 6u, 8u, 9u, 11u, 12u, 14u, 15u, 17u, 18u}) {
    if (!is_digit(s[i])) return std::nullopt;
  }
  if (s[4] != '-' || s[7] != '-' || (s[10] != 'T' && s[10] != 't') || s[13] != ':' || s[16] != ':') {
    return std::nullopt;
  }
  int year = digits(s, 0, 4), mon = digits(s, 5, 2), day = digits(s, 8, 2);
  int hour = digits(s, 11, 2), min = digits(s, 14, 2), sec = digits(s, 17, 2);
  size_t i = 19;
  int64_t nanos = 0;
  if (at(i) == '.') {
    ++i;
    size_t start = i;
    while (is_digit(at(i))) ++i;
    // A dot must be followed by at least one digit, so "00:00:00.Z" is refused.
    if (i == start) return std::nullopt;
    // Brings the fraction to exactly nine digits, which makes it a count of nanoseconds: ".5"
    // becomes "500000000", and digits after the ninth are cut off. Nine digits also keep stoll
    // from overflowing.
    std::string frac = s.substr(start, std::min<size_t>(i - start, 9));
    frac.resize(9, '0');
    nanos = std::stoll(frac);
  }
  int offset = 0;
  if (at(i) == 'Z' || at(i) == 'z') {
    ++i;
  } else if (at(i) == '+' || at(i) == '-') {
    // The length is tested first, so the zone must be the last six characters and the reads up to
    // s[i + 5] stay inside the string.
    if (i + 6 != s.size() || !is_digit(s[i + 1]) || !is_digit(s[i + 2]) || s[i + 3] != ':' || !is_digit(s[i + 4]) ||
        !is_digit(s[i + 5])) {
      return std::nullopt;
    }
    int oh = digits(s, i + 1, 2), om = digits(s, i + 4, 2);
    if (oh > 23 || om > 59) return std::nullopt;
    // Seconds east of UTC, subtracted at the end. For 02:00:00+02:00 the offset is 7200 and the
    // result is 00:00 UTC; for -05:00 it is -18000, so subtracting it adds five hours.
    offset = (oh * 60 + om) * 60 * (s[i] == '-' ? -1 : 1);
    i += 6;
  } else {
    return std::nullopt;
  }
  // Refuses anything left after the zone, such as a second "Z".
  if (i != s.size()) return std::nullopt;
  static const int mdays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  // The month must be checked before it indexes mdays. February gets its 29th day only in a leap
  // year: 2000 counts as one, 1900 does not.
  if (mon < 1 || mon > 12) return std::nullopt;
  int dim = mdays[mon - 1] + (mon == 2 && leap ? 1 : 0);
  // A leap second (sec 60) is refused here. The day check also ensures that year_month_day below
  // holds a real date.
  if (day < 1 || day > dim || hour > 23 || min > 59 || sec > 59) return std::nullopt;
  using namespace std::chrono;
  // The clock's range ends in 2262 and starts in 1677; times beyond it compare as its ends.
  if (year > 2261) return Time::max();
  // Together with the upper bound this keeps the nanosecond arithmetic below from overflowing. It
  // comes after the validity checks, so a malformed time in a far year is still refused and not
  // turned into an end value.
  if (year < 1678) return Time::min();
  auto days = sys_days(year_month_day(std::chrono::year(year), std::chrono::month(mon), std::chrono::day(day)));
  auto t = time_point_cast<nanoseconds>(days) + hours(hour) + minutes(min) + seconds(sec) + nanoseconds(nanos) -
           seconds(offset);
  return time_point_cast<Time::duration>(t);
}

// Finds the local folder behind a backend, either the backend itself or the one a MultiLocal picks
// for the vault. A null result covers both a backend of another kind and a failed pick;
// backlinks_of then goes through the general Backend calls. The pointer is borrowed, so the caller
// must not delete it.
const Local* local_for(Backend& b, const std::string& vault) {
  if (auto* local = dynamic_cast<Local*>(&b)) return local;
  if (auto* multi = dynamic_cast<MultiLocal*>(&b)) {
    try {
      return &multi->pick(vault);
    } catch (const std::exception&) {
      return nullptr;
    }
  }
  return nullptr;
}

// Works in two passes. The first reads the source notes in parallel and keeps links that may name
// the path; the second asks a resolver, which knows the vault's paths, where each of those links
// really leads. The results follow the order of sources, whichever read finishes first.
std::vector<Backlink> backlinks_of(Backend& b, const std::string& vault, const std::string& path) {
  std::vector<std::string> sources, all;
  std::shared_ptr<const links::Resolver> kept;
  std::function<std::optional<std::string_view>(const std::string&)> read;
  if (const Local* local = local_for(b, vault)) {
    // A local folder: the scan reads the bytes straight away (no version digest of every note,
    // which read_note has no use for). Its link index names the few notes that may link here;
    // without one, one walk gives both the sources and every path.
    read = [local](const std::string& p) { return local->scan_read(p); };
    // With an index hit, all stays empty and the walk is skipped, because the resolver comes with
    // the answer. Without one, all must hold every path before the resolver is built from it
    // further down.
    if (auto known = local->kept_link_sources(path)) {
      sources = std::move(known->notes);
      kept = std::move(known->resolver);
    } else {
      all = local->walk_paths();
      for (const auto& p : all) {
        if (vaultpath::Kind(p) == "markdown") sources.push_back(p);
      }
    }
  } else {
    sources = b.link_sources(vault, path);
    // No possible sources means no backlinks, so the listing of all paths is spared.
    if (sources.empty()) return {};
    all = b.paths(vault);
    read = [&b, &vault](const std::string& p) -> std::optional<std::string_view> {
      // The returned view points into this string, so it must outlive the call. One string per
      // thread keeps parallel reads from overwriting each other, but the next read on the same
      // thread replaces it: a view must be used up before then.
      static thread_local std::string content;
      try {
        content = b.read_note(vault, p).content;
        return content;
      } catch (const std::exception&) {
        // A note that cannot be read, perhaps deleted since the sources were listed, is skipped
        // and does not fail the whole lookup.
        return std::nullopt;
      }
    };
  }
  // A note's links to itself do not count as backlinks.
  sources.erase(std::remove(sources.begin(), sources.end(), path), sources.end());
  // Without a kept resolver one is built while the notes are read; only the few links that may
  // name the path wait for it.
  std::future<links::Resolver> building;
  // The task holds a reference to all, which must not change until get(). Since all is declared
  // earlier and the destructor of a std::async future waits for its task, the reference stays
  // valid even if the reading below throws.
  if (!kept) building = std::async(std::launch::async, [&all] { return links::new_resolver(all); });

  struct Candidate {
    links::Link link;
    std::string text;  // the link's line, trimmed
  };
  // One slot per source: each job writes only to its own index, so no lock is needed, and the
  // slots keep the order of sources.
  std::vector<std::vector<Candidate>> candidates(sources.size());
  parallel_for(sources.size(), [&](size_t i) {
    const auto text = read(sources[i]);
    // Links in both the [[name]] and the [text](path) form contain a "[", so a note without one is
    // dropped before the costlier parsing.
    if (!text || text->find('[') == std::string_view::npos) return;
    std::vector<std::string_view> lines;
    for (auto& link : links::extract_for(*text, path)) {
      // Only a first sieve on the link itself. With A/Note.md and B/Note.md in one vault, a link
      // to "Note" may pass for either; the resolver decides in the second pass.
      if (!links::may_resolve_to(link, path)) continue;
      // Splits the text once, when the first candidate of the note turns up, so notes without
      // candidates never pay for it. A final line without a newline is kept, since substr with
      // npos takes the rest.
      if (lines.empty()) {
        std::string_view rest = *text;
        for (;;) {
          auto nl = rest.find('\n');
          lines.push_back(rest.substr(0, nl));
          if (nl == std::string_view::npos) break;
          rest.remove_prefix(nl + 1);
        }
      }
      std::string line_text;
      if (link.line >= 1 && static_cast<size_t>(link.line) <= lines.size()) {
        line_text = utf8::trim_white_space(lines[link.line - 1]);
      }
      // The line goes in as a string of its own, because the views in lines may point into a
      // buffer that the next read on this thread overwrites.
      candidates[i].push_back({std::move(link), std::move(line_text)});
    }
  });

  links::Resolver built;
  // get() is called only when the resolver was built here; with a kept one, building holds no task
  // and has nothing to wait for. Both branches are lvalues, so the reference binds to kept or
  // built without a copy.
  const links::Resolver& resolved = kept ? *kept : (built = building.get());
  std::vector<Backlink> out;
  for (size_t i = 0; i < sources.size(); ++i) {
    for (auto& c : candidates[i]) {
      // Resolving needs the source path as well, since the same link text can lead to different
      // notes from different folders. Only an exact match with path counts.
      if (resolved.resolve(sources[i], c.link) == path) out.push_back({sources[i], c.link.line, std::move(c.text)});
    }
  }
  return out;
}

// Each handler captures t by value, so the context lives as long as any tool made here, even after
// this function's own reference is gone.
std::vector<ToolDef> note_tools(const std::shared_ptr<ToolContext>& t) {
  std::vector<ToolDef> out;
  const Json info = note_info_schema();
  const Json backlinks_out = schema::Object().required("backlinks", schema::array_of(backlink_schema())).build();

  out.push_back(tool<NoInput>(
      t, "list_vaults", "List the vaults you can use.", read_hints(),
      schema::Object()
          .required("vaults", schema::array_of(
                                  schema::Object().required("id", schema::string()).required("name", schema::string())))
          .build(),
      [t](const NoInput&) { return ToolResult::structured(Json{{"vaults", list_of(t->b().list_vaults())}}); }));

  out.push_back(tool<ListNotesIn>(
      t, "list_notes",
      "List notes in a vault, optionally in a folder, with a tag, or changed since a time; by path or most recently "
      "changed first. A note over 16 MiB (too large for read_note) has a version made from its size and time of "
      "change.",
      read_hints(),
      schema::Object()
          .required("notes", schema::array_of(info))
          .optional("next_offset", schema::integer())
          .build(),
      [t](const ListNotesIn& in) {
        ListFilter f;
        if (!in.modified_since.empty()) {
          auto when = parse_rfc3339(in.modified_since);
          // An unreadable time is an error and not ignored, since dropping the filter would
          // silently return notes the caller meant to leave out.
          if (!when) throw errors::Error("modified_since must be an RFC 3339 time such as 2026-10-01T00:00:00Z");
          f.since = *when;
        }
        if (!in.sort.empty() && in.sort != "path" && in.sort != "recent") throw errors::Error("sort must be path or recent");
        f.newest_first = in.sort == "recent";
        int64_t limit = in.limit;
        if (limit <= 0) limit = 50;
        if (limit > 200) limit = 200;
        int64_t offset = std::max<int64_t>(0, in.offset);
        // Beyond this no vault has notes; keeps offset + page within int.
        offset = std::min<int64_t>(offset, INT_MAX - 512);
        f.folder = in.folder;
        f.tag = in.tag;
        // Asks for one note more than the page holds, to learn whether another page follows. With
        // the default of 50 it asks for 51; if 51 come back, the last is cut off and next_offset
        // is offset + 50. A shorter answer is the last page and has no next_offset.
        f.limit = static_cast<int>(limit + 1);
        f.offset = static_cast<int>(offset);
        auto notes = t->b().list_notes(in.vault, f);
        Json r = Json::object();
        if (static_cast<int64_t>(notes.size()) == limit + 1) {
          notes.resize(static_cast<size_t>(limit));
          r["notes"] = list_of(notes);
          r["next_offset"] = offset + limit;
        } else {
          r["notes"] = list_of(notes);
        }
        return ToolResult::structured(std::move(r));
      }));

  out.push_back(tool<SearchIn>(
      t, "search_notes",
      "Find notes containing words (by prefix). Syntax: words, \"exact phrase\", -exclude, tag:name, path:folder, "
      "file:name. Returns paths with a matching line.",
      read_hints(),
      schema::Object()
          .required("results", schema::array_of(schema::Object()
                                                    .required("path", schema::string())
                                                    .required("title", schema::string())
                                                    .optional("snippet", schema::string())
                                                    .optional("line", schema::integer())
                                                    .build()))
          .build(),
      [t](const SearchIn& in) {
        // A limit outside 1 to 50 falls back to 20 and is not cut to the nearest bound as in
        // list_notes: 80 gives 20 results.
        const int64_t limit = in.limit < 1 || in.limit > 50 ? 20 : in.limit;
        auto hits = t->b().search(in.vault, in.query, static_cast<int>(limit));
        return ToolResult::structured(Json{{"results", list_of(hits)}});
      }));

  out.push_back(tool<NoteIn>(
      t, "read_note", "Read a note: its text, front matter, version (for base_version_id), and the notes linking to it.",
      read_hints(),
      schema::Object()
          .include(info)
          .optional("front_matter", Json{{"type", "object"}})
          .required("content", schema::string())
          .required("backlinks", schema::array_of(backlink_schema()))
          .build(),
      [t](const NoteIn& in) {
        Note n = with_friendly(in.path, [&] { return t->b().read_note(in.vault, in.path); });
        // Looks up links by n.path, the path the backend reports for the note, because
        // backlinks_of compares resolved paths with it character by character.
        auto links = backlinks_of(t->b(), in.vault, n.path);
        Json r = info_json(n);
        if (auto fm = front_matter(n.content); fm && !fm->empty()) {
          // Writing the front matter out and parsing it again replaces invalid UTF-8 in its
          // strings with U+FFFD; a dump with the library's default settings throws on such bytes.
          r["front_matter"] = Json::parse(fm->dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
        }
        r["content"] = n.content;
        r["backlinks"] = backlinks_json(links);
        return ToolResult::structured(std::move(r));
      }));

  out.push_back(tool<NoteIn>(t, "get_backlinks", "List the notes that link to a note, with the linking line.",
                             read_hints(), backlinks_out, [t](const NoteIn& in) {
                               // The text is not used. The read is there so that a path that
                               // cannot be read ends in an error, where the lookup alone could
                               // answer with an empty list.
                               with_friendly(in.path, [&] { return t->b().read_note(in.vault, in.path); });
                               return ToolResult::structured(
                                   Json{{"backlinks", backlinks_json(backlinks_of(t->b(), in.vault, in.path))}});
                             }));

  out.push_back(tool<NoteIn>(
      t, "get_outgoing_links", "List the links in a note and the notes they point to.", read_hints(),
      schema::Object()
          .required("links", schema::array_of(schema::Object()
                                                  .required("target", schema::string())
                                                  .optional("heading", schema::string())
                                                  .optional("resolved_path", schema::string())
                                                  .required("line", schema::integer())
                                                  .optional("embed", schema::boolean())
                                                  .build()))
          .build(),
      [t](const NoteIn& in) {
        Note n = with_friendly(in.path, [&] { return t->b().read_note(in.vault, in.path); });
        // Built once from all paths of the vault and used for every link of the note. A link that
        // resolves to nothing is still listed, just without resolved_path, so callers can spot
        // links to notes that do not exist.
        auto resolver = links::new_resolver(t->b().paths(in.vault));
        Json list = Json::array();
        for (const auto& l : links::extract(n.content)) {
          Json j = Json::object();
          j["target"] = l.target;
          if (!l.heading.empty()) j["heading"] = l.heading;
          std::string resolved = resolver.resolve(n.path, l);
          if (!resolved.empty()) j["resolved_path"] = resolved;
          j["line"] = l.line;
          if (l.embed) j["embed"] = true;
          list.push_back(std::move(j));
        }
        return ToolResult::structured(Json{{"links", std::move(list)}});
      }));

  out.push_back(tool<VaultIn>(t, "list_tags", "List the tags in a vault with how many notes have each.", read_hints(),
                              schema::Object()
                                  .required("tags", schema::array_of(schema::Object()
                                                                         .required("tag", schema::string())
                                                                         .required("notes", schema::integer())
                                                                         .build()))
                                  .build(),
                              [t](const VaultIn& in) {
                                return ToolResult::structured(Json{{"tags", list_of(t->b().tags(in.vault))}});
                              }));

  // Remote-only tools: offered only by a remote backend.
  Json drive_ref = schema::Object()
                       .required("id", schema::string())
                       .required("title", schema::string())
                       .required("mime_type", schema::string())
                       .required("url", schema::string())
                       .required("state", schema::string("ok, trashed, or no_access"))
                       .build();
  out.push_back(tool<DriveListIn>(
      t, "list_drive_references", "List the Google Drive files referenced in a vault (title, type, link, state).",
      read_hints(), schema::Object().required("references", schema::array_of(drive_ref)).build(),
      [t](const DriveListIn& in) {
        return ToolResult::structured(Json{{"references", list_of(t->b().list_drive_references(in.vault))}});
      }));
  out.push_back(tool<DriveReadIn>(
      t, "read_drive_reference",
      "Read a referenced Google Drive file's text, fetched from Google now: Docs as Markdown, Sheets as CSV, Slides "
      "and PDFs as text (up to 2 MB).",
      read_hints(),
      schema::Object()
          .required("reference", drive_ref)
          .required("format", schema::string("markdown, csv, or text"))
          .required("text", schema::string())
          .required("truncated", schema::boolean())
          .build(),
      [t](const DriveReadIn& in) {
        return ToolResult::structured(Json(t->b().read_drive_reference(in.vault, in.ref_id)));
      }));
  out.push_back(tool<KnowledgeIn>(
      t, "search_knowledge_base",
      "Search the knowledge base by meaning: ranked passages with citations (vault, path, headings, lines or page) "
      "from notes and documents.",
      read_hints(),
      schema::Object()
          .required("passages", schema::array_of(schema::Object()
                                                     .required("vault_id", schema::string())
                                                     .required("path", schema::string())
                                                     .required("title", schema::string())
                                                     .optional("type", schema::string())
                                                     .optional("heading_path", schema::array_of(schema::string()))
                                                     .optional("start_line", schema::integer())
                                                     .optional("end_line", schema::integer())
                                                     .optional("page", schema::integer())
                                                     .required("text", schema::string())
                                                     .required("score", schema::number())
                                                     .build()))
          .build(),
      [t](const KnowledgeIn& in) {
        // Clamps only to the range of int so that the cast keeps the value. Unlike the other tools
        // it fills in no default: a limit left out reaches the backend as 0.
        const int64_t limit = std::clamp<int64_t>(in.limit, INT_MIN, INT_MAX);
        auto passages = t->b().search_knowledge_base(in.vault_ids, in.query, static_cast<int>(limit));
        return ToolResult::structured(Json{{"passages", list_of(passages)}});
      }));

  // Changing tools.
  out.push_back(tool<CreateIn>(
      t, "create_note", "Create a note at a path (for example \"Inbox/Idea.md\"). Fails if the path is taken.",
      create_hints(), info, [t](const CreateIn& in) {
        auto n = with_friendly(in.path, [&] { return t->b().create_note(in.vault, in.path, in.content); });
        return ToolResult::structured(info_json(n));
      }));

  out.push_back(tool<UpdateIn>(
      t, "update_note",
      "Replace a note's whole text. base_version_id (from read_note) is required: the update fails if the note "
      "changed since.",
      change_hints(), info, [t](const UpdateIn& in) {
        // Being required does not rule out an empty string, so that case is refused here before
        // the backend is asked.
        if (in.base_version_id.empty()) throw errors::Error("base_version_id is required: read the note first");
        auto n = with_friendly(in.path,
                               [&] { return t->b().update_note(in.vault, in.path, in.content, in.base_version_id); });
        return ToolResult::structured(info_json(n));
      }));

  out.push_back(tool<PatchIn>(
      t, "patch_note",
      "Append, prepend, or replace text in a whole note, under a heading, or at a block (^id). Without "
      "base_version_id the patch applies to the newest text.",
      change_hints(), info, [t](const PatchIn& in) {
        Patch p{in.operation, in.target_type, in.target, in.content};
        // Each round reads the note afresh and applies the patch to that text, so a retry builds
        // on the other writer's change. If version A is read and someone saves B first, the update
        // against A conflicts and the next round patches B.
        for (int retries = 0;; ++retries) {
          Note n = with_friendly(in.path, [&] { return t->b().read_note(in.vault, in.path); });
          // A caller who named a version wants no patch on any other text, so a mismatch fails
          // before anything is written and reports the current version.
          if (!in.base_version_id.empty() && in.base_version_id != n.version) throw ConflictError(n.version);
          std::string patched = p.apply(n.content);
          try {
            return ToolResult::structured(info_json(t->b().update_note(in.vault, n.path, patched, n.version)));
          } catch (const std::exception& e) {
            // Retries only conflicts, and only when the caller gave no version. The bound of 3
            // allows four tries in all, so a note under constant change cannot keep the call
            // looping.
            if (in.base_version_id.empty() && as_conflict(e) && retries < 3) continue;
            friendly(in.path);
          }
        }
      }));

  out.push_back(tool<MoveIn>(t, "move_note", "Rename or move a note to a new path. Links to it are not rewritten.",
                             change_hints(), info, [t](const MoveIn& in) {
                               try {
                                 return ToolResult::structured(info_json(
                                     t->b().move_note(in.vault, in.path, in.new_path, in.base_version_id)));
                               } catch (const std::exception& e) {
                                 // A taken path concerns the destination, so that error names
                                 // new_path; other errors are reported against the note being
                                 // moved.
                                 friendly(is_already_exists(e) ? in.new_path : in.path);
                               }
                             }));

  out.push_back(tool<DeleteIn>(
      t, "delete_note",
      "Delete a note. Deletion is soft: the note stays in version history (or the vault's .trash folder) and can be "
      "restored.",
      change_hints(), schema::Object().required("deleted", schema::string()).build(), [t](const DeleteIn& in) {
        with_friendly(in.path, [&] { t->b().delete_note(in.vault, in.path, in.base_version_id); });
        return ToolResult::structured(Json{{"deleted", in.path}});
      }));

  return out;
}

}  // namespace korvel::mcp
