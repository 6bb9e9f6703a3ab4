#include "internal/mcp/tools.hpp"

#include <algorithm>
#include <climits>
#include <ctime>
#include <functional>
#include <future>

#include "internal/gofmt/quote.hpp"
#include "internal/gofmt/strings.hpp"
#include "internal/links/links.hpp"
#include "internal/mcp/frontmatter.hpp"
#include "internal/mcp/localmulti.hpp"
#include "internal/mcp/parallel.hpp"
#include "internal/mcp/patch.hpp"
#include "internal/mcpsdk/schema.hpp"
#include "internal/vaultpath/vaultpath.hpp"

namespace korvel::mcp {

namespace schema = mcpsdk::schema;
using mcpsdk::ToolResult;

namespace {

Json list_of(const auto& items) {
  Json a = Json::array();
  for (const auto& i : items) a.push_back(Json(i));
  return a;
}

Json info_json(const NoteInfo& n) { return Json(n); }

Json note_in_schema() {
  return schema::Object()
      .include(vault_in_schema())
      .required("path", schema::string("the note's path, for example Folder/Note.md"))
      .build();
}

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

bool is_digit(char c) { return c >= '0' && c <= '9'; }

int digits(const std::string& s, size_t pos, size_t n) {
  int v = 0;
  for (size_t i = 0; i < n; ++i) v = v * 10 + (s[pos + i] - '0');
  return v;
}

}  // namespace

std::optional<Time> parseRFC3339(const std::string& s) {
  // YYYY-MM-DDTHH:MM:SS[.fraction](Z|+HH:MM|-HH:MM); "t" and "z" in lower case too, as Go accepts.
  auto at = [&](size_t i) { return i < s.size() ? s[i] : '\0'; };
  if (s.size() < 20) return std::nullopt;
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
    if (i == start) return std::nullopt;
    std::string frac = s.substr(start, std::min<size_t>(i - start, 9));
    frac.resize(9, '0');
    nanos = std::stoll(frac);
  }
  int offset = 0;
  if (at(i) == 'Z' || at(i) == 'z') {
    ++i;
  } else if (at(i) == '+' || at(i) == '-') {
    if (i + 6 != s.size() || !is_digit(s[i + 1]) || !is_digit(s[i + 2]) || s[i + 3] != ':' || !is_digit(s[i + 4]) ||
        !is_digit(s[i + 5])) {
      return std::nullopt;
    }
    int oh = digits(s, i + 1, 2), om = digits(s, i + 4, 2);
    if (oh > 23 || om > 59) return std::nullopt;
    offset = (oh * 60 + om) * 60 * (s[i] == '-' ? -1 : 1);
    i += 6;
  } else {
    return std::nullopt;
  }
  if (i != s.size()) return std::nullopt;
  static const int mdays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  if (mon < 1 || mon > 12) return std::nullopt;
  int dim = mdays[mon - 1] + (mon == 2 && leap ? 1 : 0);
  if (day < 1 || day > dim || hour > 23 || min > 59 || sec > 59) return std::nullopt;
  using namespace std::chrono;
  // The clock's range ends in 2262 and starts in 1677; times beyond it compare as its ends.
  if (year > 2261) return Time::max();
  if (year < 1678) return Time::min();
  auto days = sys_days(year_month_day(std::chrono::year(year), std::chrono::month(mon), std::chrono::day(day)));
  auto t = time_point_cast<nanoseconds>(days) + hours(hour) + minutes(min) + seconds(sec) + nanoseconds(nanos) -
           seconds(offset);
  return time_point_cast<Time::duration>(t);
}

const Local* localFor(Backend& b, const std::string& vault) {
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

std::vector<Backlink> backlinksOf(Backend& b, const std::string& vault, const std::string& path) {
  std::vector<std::string> sources, all;
  std::function<std::optional<std::string_view>(const std::string&)> read;
  if (const Local* local = localFor(b, vault)) {
    // A local folder: one walk gives both the sources and every path, and the scan reads the
    // bytes straight away (no version digest of every note, which read_note has no use for).
    all = local->walkPaths();
    for (const auto& p : all) {
      if (vaultpath::Kind(p) == "markdown") sources.push_back(p);
    }
    read = [local](const std::string& p) { return local->scanRead(p); };
  } else {
    sources = b.LinkSources(vault, path);
    if (sources.empty()) return {};
    all = b.Paths(vault);
    read = [&b, &vault](const std::string& p) -> std::optional<std::string_view> {
      static thread_local std::string content;
      try {
        content = b.ReadNote(vault, p).Content;
        return content;
      } catch (const std::exception&) {
        return std::nullopt;
      }
    };
  }
  sources.erase(std::remove(sources.begin(), sources.end(), path), sources.end());
  // The resolver is built while the notes are read; only the few links that may name the path
  // wait for it.
  auto resolver = std::async(std::launch::async, [&all] { return links::NewResolver(all); });

  struct Candidate {
    links::Link link;
    std::string text;  // the link's line, trimmed
  };
  std::vector<std::vector<Candidate>> candidates(sources.size());
  ParallelFor(sources.size(), [&](size_t i) {
    const auto text = read(sources[i]);
    if (!text || text->find('[') == std::string_view::npos) return;
    std::vector<std::string_view> lines;
    for (auto& link : links::ExtractFor(*text, path)) {
      if (!links::MayResolveTo(link, path)) continue;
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
      if (link.Line >= 1 && static_cast<size_t>(link.Line) <= lines.size()) {
        line_text = gofmt::trim_space(lines[link.Line - 1]);
      }
      candidates[i].push_back({std::move(link), std::move(line_text)});
    }
  });

  const links::Resolver resolved = resolver.get();
  std::vector<Backlink> out;
  for (size_t i = 0; i < sources.size(); ++i) {
    for (auto& c : candidates[i]) {
      if (resolved.Resolve(sources[i], c.link) == path) out.push_back({sources[i], c.link.Line, std::move(c.text)});
    }
  }
  return out;
}

std::vector<ToolDef> noteTools(const std::shared_ptr<ToolContext>& t) {
  std::vector<ToolDef> out;
  const Json info = note_info_schema();

  out.push_back(def(
      "list_vaults", "List the vaults you can use.", read_hints(), schema::Object().build(),
      schema::Object()
          .required("vaults", schema::array_of(
                                  schema::Object().required("id", schema::string()).required("name", schema::string())))
          .build(),
      [t](const mcpsdk::RequestContext&, const Json&) {
        return ToolResult::structured(Json{{"vaults", list_of(t->b().ListVaults())}});
      }));

  out.push_back(def(
      "list_notes",
      "List notes in a vault, optionally in a folder, with a tag, or changed since a time; by path or most recently "
      "changed first.",
      read_hints(),
      schema::Object()
          .include(vault_in_schema())
          .optional("folder", schema::string("only notes in this folder and its subfolders"))
          .optional("tag", schema::string("only notes with this tag (also finds sub-tags of it)"))
          .optional("modified_since", schema::string("only notes changed at or after this time (RFC 3339)"))
          .optional("sort", schema::string("path (default) or recent (most recently changed first)"))
          .optional("limit", schema::integer("at most this many notes (default 50, at most 200)"))
          .optional("offset", schema::integer("skip this many notes (for the next page)"))
          .build(),
      schema::Object()
          .required("notes", schema::array_of(info))
          .optional("next_offset", schema::integer())
          .build(),
      [t](const mcpsdk::RequestContext&, const Json& a) {
        std::string vault = t->vault(arg_string(a, "vault_id"));
        ListFilter f;
        std::string since = arg_string(a, "modified_since");
        if (!since.empty()) {
          auto when = parseRFC3339(since);
          if (!when) throw gofmt::Error("modified_since must be an RFC 3339 time such as 2026-10-01T00:00:00Z");
          f.Since = *when;
        }
        std::string sort = arg_string(a, "sort");
        if (!sort.empty() && sort != "path" && sort != "recent") throw gofmt::Error("sort must be path or recent");
        f.NewestFirst = sort == "recent";
        int64_t limit = arg_int(a, "limit");
        if (limit <= 0) limit = 50;
        if (limit > 200) limit = 200;
        int64_t offset = std::max<int64_t>(0, arg_int(a, "offset"));
        // Beyond this no vault has notes; keeps offset + page within int.
        offset = std::min<int64_t>(offset, INT_MAX - 512);
        f.Folder = arg_string(a, "folder");
        f.Tag = arg_string(a, "tag");
        f.Limit = static_cast<int>(limit + 1);
        f.Offset = static_cast<int>(offset);
        auto notes = t->b().ListNotes(vault, f);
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

  out.push_back(def(
      "search_notes",
      "Find notes containing words (by prefix). Syntax: words, \"exact phrase\", -exclude, tag:name, path:folder, "
      "file:name. Returns paths with a matching line.",
      read_hints(),
      schema::Object()
          .include(vault_in_schema())
          .required("query", schema::string("words to find"))
          .optional("limit", schema::integer("at most this many results (default 20, at most 50)"))
          .build(),
      schema::Object()
          .required("results", schema::array_of(schema::Object()
                                                    .required("path", schema::string())
                                                    .required("title", schema::string())
                                                    .optional("snippet", schema::string())
                                                    .optional("line", schema::integer())
                                                    .build()))
          .build(),
      [t](const mcpsdk::RequestContext&, const Json& a) {
        std::string vault = t->vault(arg_string(a, "vault_id"));
        int64_t limit = arg_int(a, "limit");
        if (limit < 1 || limit > 50) limit = 20;
        auto hits = t->b().Search(vault, arg_string(a, "query"), static_cast<int>(limit));
        return ToolResult::structured(Json{{"results", list_of(hits)}});
      }));

  out.push_back(def(
      "read_note", "Read a note: its text, front matter, version (for base_version_id), and the notes linking to it.",
      read_hints(), note_in_schema(),
      schema::Object()
          .include(info)
          .optional("front_matter", Json{{"type", "object"}})
          .required("content", schema::string())
          .required("backlinks", schema::array_of(backlink_schema()))
          .build(),
      [t](const mcpsdk::RequestContext&, const Json& a) {
        std::string vault = t->vault(arg_string(a, "vault_id"));
        std::string path = arg_string(a, "path");
        Note n = with_friendly(path, [&] { return t->b().ReadNote(vault, path); });
        auto links = backlinksOf(t->b(), vault, n.Path);
        Json r = info_json(n);
        if (auto fm = FrontMatter(n.Content); fm && !fm->empty()) {
          r["front_matter"] = Json::parse(fm->dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
        }
        r["content"] = n.Content;
        r["backlinks"] = backlinks_json(links);
        return ToolResult::structured(std::move(r));
      }));

  out.push_back(def("get_backlinks", "List the notes that link to a note, with the linking line.", read_hints(),
                    note_in_schema(),
                    schema::Object().required("backlinks", schema::array_of(backlink_schema())).build(),
                    [t](const mcpsdk::RequestContext&, const Json& a) {
                      std::string vault = t->vault(arg_string(a, "vault_id"));
                      std::string path = arg_string(a, "path");
                      with_friendly(path, [&] { return t->b().ReadNote(vault, path); });
                      return ToolResult::structured(
                          Json{{"backlinks", backlinks_json(backlinksOf(t->b(), vault, path))}});
                    }));

  out.push_back(def(
      "get_outgoing_links", "List the links in a note and the notes they point to.", read_hints(), note_in_schema(),
      schema::Object()
          .required("links", schema::array_of(schema::Object()
                                                  .required("target", schema::string())
                                                  .optional("heading", schema::string())
                                                  .optional("resolved_path", schema::string())
                                                  .required("line", schema::integer())
                                                  .optional("embed", schema::boolean())
                                                  .build()))
          .build(),
      [t](const mcpsdk::RequestContext&, const Json& a) {
        std::string vault = t->vault(arg_string(a, "vault_id"));
        std::string path = arg_string(a, "path");
        Note n = with_friendly(path, [&] { return t->b().ReadNote(vault, path); });
        auto resolver = links::NewResolver(t->b().Paths(vault));
        Json list = Json::array();
        for (const auto& l : links::Extract(n.Content)) {
          Json j = Json::object();
          j["target"] = l.Target;
          if (!l.Heading.empty()) j["heading"] = l.Heading;
          std::string resolved = resolver.Resolve(n.Path, l);
          if (!resolved.empty()) j["resolved_path"] = resolved;
          j["line"] = l.Line;
          if (l.Embed) j["embed"] = true;
          list.push_back(std::move(j));
        }
        return ToolResult::structured(Json{{"links", std::move(list)}});
      }));

  out.push_back(def("list_tags", "List the tags in a vault with how many notes have each.", read_hints(),
                    vault_in_schema(),
                    schema::Object()
                        .required("tags", schema::array_of(schema::Object()
                                                               .required("tag", schema::string())
                                                               .required("notes", schema::integer())
                                                               .build()))
                        .build(),
                    [t](const mcpsdk::RequestContext&, const Json& a) {
                      std::string vault = t->vault(arg_string(a, "vault_id"));
                      return ToolResult::structured(Json{{"tags", list_of(t->b().Tags(vault))}});
                    }));

  // Remote-only tools: offered only by a remote backend.
  Json drive_ref = schema::Object()
                       .required("id", schema::string())
                       .required("title", schema::string())
                       .required("mime_type", schema::string())
                       .required("url", schema::string())
                       .required("state", schema::string("ok, trashed, or no_access"))
                       .build();
  out.push_back(def(
      "list_drive_references", "List the Google Drive files referenced in a vault (title, type, link, state).",
      read_hints(),
      schema::Object().optional("vault_id", schema::string("the vault; may be left out when there is only one")).build(),
      schema::Object().required("references", schema::array_of(drive_ref)).build(),
      [t](const mcpsdk::RequestContext&, const Json& a) {
        std::string vault = t->vault(arg_string(a, "vault_id"));
        return ToolResult::structured(Json{{"references", list_of(t->b().ListDriveReferences(vault))}});
      }));
  out.push_back(def(
      "read_drive_reference",
      "Read a referenced Google Drive file's text, fetched from Google now: Docs as Markdown, Sheets as CSV, Slides "
      "and PDFs as text (up to 2 MB).",
      read_hints(),
      schema::Object()
          .optional("vault_id", schema::string("the vault; may be left out when there is only one"))
          .required("ref_id", schema::string("a reference id from list_drive_references"))
          .build(),
      schema::Object()
          .required("reference", drive_ref)
          .required("format", schema::string("markdown, csv, or text"))
          .required("text", schema::string())
          .required("truncated", schema::boolean())
          .build(),
      [t](const mcpsdk::RequestContext&, const Json& a) {
        std::string vault = t->vault(arg_string(a, "vault_id"));
        return ToolResult::structured(Json(t->b().ReadDriveReference(vault, arg_string(a, "ref_id"))));
      }));
  out.push_back(def(
      "search_knowledge_base",
      "Search the knowledge base by meaning: ranked passages with citations (vault, path, headings, lines or page) "
      "from notes and documents.",
      read_hints(),
      schema::Object()
          .required("query", schema::string("what to look for, in natural language"))
          .optional("vault_ids",
                    schema::array_of(schema::string(), "only these vaults (default: every vault you can read)"))
          .optional("limit", schema::integer("at most this many passages (default 10, at most 50)"))
          .build(),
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
      [t](const mcpsdk::RequestContext&, const Json& a) {
        std::vector<std::string> ids;
        if (a.is_object() && a.contains("vault_ids") && a["vault_ids"].is_array()) {
          for (const auto& v : a["vault_ids"]) ids.push_back(v.get<std::string>());
        }
        int64_t limit = std::clamp<int64_t>(arg_int(a, "limit"), INT_MIN, INT_MAX);
        auto passages = t->b().SearchKnowledgeBase(ids, arg_string(a, "query"), static_cast<int>(limit));
        return ToolResult::structured(Json{{"passages", list_of(passages)}});
      }));

  // Changing tools.
  out.push_back(def("create_note", "Create a note at a path (for example \"Inbox/Idea.md\"). Fails if the path is taken.",
                    create_hints(),
                    schema::Object()
                        .include(note_in_schema())
                        .required("content", schema::string("the note's Markdown text"))
                        .build(),
                    info, [t](const mcpsdk::RequestContext&, const Json& a) {
                      std::string vault = t->vault(arg_string(a, "vault_id"));
                      std::string path = arg_string(a, "path");
                      auto n = with_friendly(
                          path, [&] { return t->b().CreateNote(vault, path, arg_string(a, "content")); });
                      return ToolResult::structured(info_json(n));
                    }));

  out.push_back(def(
      "update_note",
      "Replace a note's whole text. base_version_id (from read_note) is required: the update fails if the note "
      "changed since.",
      change_hints(),
      schema::Object()
          .include(note_in_schema())
          .required("content", schema::string("the note's new Markdown text"))
          .required("base_version_id",
                    schema::string("the version from read_note; the update fails if the note changed since"))
          .build(),
      info, [t](const mcpsdk::RequestContext&, const Json& a) {
        std::string vault = t->vault(arg_string(a, "vault_id"));
        std::string path = arg_string(a, "path");
        std::string base = arg_string(a, "base_version_id");
        if (base.empty()) throw gofmt::Error("base_version_id is required: read the note first");
        auto n = with_friendly(path, [&] { return t->b().UpdateNote(vault, path, arg_string(a, "content"), base); });
        return ToolResult::structured(info_json(n));
      }));

  out.push_back(def(
      "patch_note",
      "Append, prepend, or replace text in a whole note, under a heading, or at a block (^id). Without "
      "base_version_id the patch applies to the newest text.",
      change_hints(),
      schema::Object()
          .include(note_in_schema())
          .required("operation", schema::string("append, prepend, or replace"))
          .optional("target_type", schema::string("note (default), heading, or block"))
          .optional("target", schema::string("the heading's text, or the block ID (^id)"))
          .required("content", schema::string("the Markdown text to add or put in place"))
          .optional("base_version_id", schema::string("only patch if the note is still at this version"))
          .build(),
      info, [t](const mcpsdk::RequestContext&, const Json& a) {
        std::string vault = t->vault(arg_string(a, "vault_id"));
        std::string path = arg_string(a, "path");
        std::string base = arg_string(a, "base_version_id");
        Patch p{arg_string(a, "operation"), arg_string(a, "target_type"), arg_string(a, "target"),
                arg_string(a, "content")};
        for (int retries = 0;; ++retries) {
          Note n = with_friendly(path, [&] { return t->b().ReadNote(vault, path); });
          if (!base.empty() && base != n.Version) throw ConflictError(n.Version);
          std::string patched = p.Apply(n.Content);
          try {
            return ToolResult::structured(info_json(t->b().UpdateNote(vault, n.Path, patched, n.Version)));
          } catch (const std::exception& e) {
            if (base.empty() && AsConflict(e) && retries < 3) continue;
            friendly(path);
          }
        }
      }));

  out.push_back(def("move_note", "Rename or move a note to a new path. Links to it are not rewritten.", change_hints(),
                    schema::Object()
                        .include(note_in_schema())
                        .required("new_path", schema::string("where the note goes, for example Archive/Note.md"))
                        .optional("base_version_id", schema::string("only move if the note is still at this version"))
                        .build(),
                    info, [t](const mcpsdk::RequestContext&, const Json& a) {
                      std::string vault = t->vault(arg_string(a, "vault_id"));
                      std::string path = arg_string(a, "path");
                      std::string new_path = arg_string(a, "new_path");
                      try {
                        return ToolResult::structured(info_json(
                            t->b().MoveNote(vault, path, new_path, arg_string(a, "base_version_id"))));
                      } catch (const std::exception& e) {
                        friendly(IsAlreadyExists(e) ? new_path : path);
                      }
                    }));

  out.push_back(def(
      "delete_note",
      "Delete a note. Deletion is soft: the note stays in version history (or the vault's .trash folder) and can be "
      "restored.",
      change_hints(),
      schema::Object()
          .include(note_in_schema())
          .optional("base_version_id", schema::string("only delete if the note is still at this version"))
          .build(),
      schema::Object().required("deleted", schema::string()).build(),
      [t](const mcpsdk::RequestContext&, const Json& a) {
        std::string vault = t->vault(arg_string(a, "vault_id"));
        std::string path = arg_string(a, "path");
        with_friendly(path, [&] { t->b().DeleteNote(vault, path, arg_string(a, "base_version_id")); });
        return ToolResult::structured(Json{{"deleted", path}});
      }));

  return out;
}

}  // namespace korvel::mcp
