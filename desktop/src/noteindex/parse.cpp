/*
 * Reads titles, tags and link targets out of a note's text and writes tags and links in their
 * stored forms. parse_note first removes closed fences when a marker is present, then runs three
 * patterns over what is left: tags, wiki links, Markdown links. The patterns are compiled once, on
 * first use, and shared.
 */
#include "desktop/src/noteindex/parse.hpp"

#include <algorithm>
#include <cstdlib>
#include <iostream>

#include "common/ascii.hpp"
#include "common/json_text.hpp"
#include "common/utf8.hpp"
#include "desktop/src/noteindex/text.hpp"

namespace korvel::desktop::noteindex {

namespace {

const RE2& compiled(const std::string& pattern) {
  // Leaked on purpose: the patterns live for the whole process and are shared by all threads.
  auto* re = new RE2(pattern, RE2::Quiet);
  if (!re->ok()) {
    std::cerr << "valid regex\n";
    std::abort();
  }
  return *re;
}

const RE2& fence_pattern() {
  // RE2 has no back-references, so either marker closes a fence: a ``` block also ends at a line
  // starting with ~~~. The lazy middle stops at the first such line.
  static const RE2& re = compiled("(?ms)^(```|~~~)[^\\n]*\\n.*?^(```|~~~)[^\\n]*$");
  return re;
}

const RE2& tag_pattern() {
  // Here "^" is the start of the text only; later line starts are covered by the line feed in the
  // space class.
  static const RE2& re =
      compiled(std::string("(?:^|[") + kUnicodeSpaceClass + "(])#([\\p{L}\\p{N}_\\-/]+)");
  return re;
}

const RE2& wiki_link_pattern() {
  // The closing brackets are not required, so "[[unclosed" still gives a target.
  static const RE2& re = compiled("!?\\[\\[([^\\]|#\\n]+)");
  return re;
}

const RE2& markdown_link_pattern() {
  static const RE2& re = compiled(std::string("\\]\\(([^)") + kUnicodeSpaceClass + "]+)");
  return re;
}

// True for empty text as well, so the caller tests for that first.
bool all_numeric(std::string_view text) {
  size_t pos = 0;
  while (pos < text.size())
    if (!is_numeric(utf8::next_rune(text, pos))) return false;
  return true;
}

// Keeps the place of the first occurrence, which fixes the stored order.
void add_tag(std::vector<std::string>& tags, std::string tag) {
  for (const auto& t : tags)
    if (t == tag) return;
  tags.push_back(std::move(tag));
}

}  // namespace

bool is_note_path(std::string_view path) {
  // Lower-casing gives each ASCII character one ASCII byte whatever stands around it, so when the
  // last nine bytes (".markdown" has nine) are ASCII the ending is decided by them alone.
  const std::string_view tail = path.substr(path.size() > 9 ? path.size() - 9 : 0);
  if (std::all_of(tail.begin(), tail.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
    auto ends_with_folded = [&](std::string_view suffix) {
      return tail.size() >= suffix.size() && ascii::iequals(tail.substr(tail.size() - suffix.size()), suffix);
    };
    return ends_with_folded(".md") || ends_with_folded(".markdown");
  }
  // Needed where a non-ASCII character folds to an ASCII one: the Kelvin sign becomes "k" and can
  // complete ".markdown".
  const std::string lower = lower_full(path);
  auto ends_with = [&](std::string_view suffix) {
    return lower.size() >= suffix.size() && lower.compare(lower.size() - suffix.size(), suffix.size(), suffix) == 0;
  };
  return ends_with(".md") || ends_with(".markdown");
}

std::string note_title(std::string_view path) {
  const size_t slash = path.rfind('/');
  const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  const size_t dot = name.rfind('.');
  // Only the last dot is cut, so "b.c.MD" becomes "b.c", while "a.txt" is not a note name and
  // stays whole.
  if (dot != std::string_view::npos && is_note_path(name)) return std::string(name.substr(0, dot));
  return std::string(name);
}

std::string strip_fences(std::string_view text) {
  std::string out;
  size_t kept_from = 0;
  bool any = false;
  for_each_match(fence_pattern(), text, [&](const std::vector<re2::StringPiece>& g) {
    const size_t start = static_cast<size_t>(g[0].data() - text.data());
    // Keeps the text between the previous fence and this one; the part after the last fence is
    // added below the loop.
    out.append(text.data() + kept_from, start - kept_from);
    kept_from = start + g[0].size();
    any = true;
  });
  if (!any) return std::string(text);
  out.append(text.data() + kept_from, text.size() - kept_from);
  return out;
}

ParsedNote parse_note(std::string_view path, std::string_view text) {
  ParsedNote note;
  std::string stripped_copy;
  std::string_view body = text;
  // Copy only when some fence is there to remove.
  if (text.find("```") != std::string_view::npos || text.find("~~~") != std::string_view::npos) {
    stripped_copy = strip_fences(text);
    // body is a view into stripped_copy, which therefore has to live outside this block.
    body = stripped_copy;
  }

  for_each_match(tag_pattern(), body, [&](const std::vector<re2::StringPiece>& g) {
    const std::string tag = lower_full(group_text(g[1]));
    // The numeric test sees the whole tag: "2024" is dropped, but "2024/05" passes because of its
    // slash, and then its parent "2024" is stored too.
    if (tag.empty() || tag.front() == '/' || tag.back() == '/' || all_numeric(tag)) return;
    size_t cut = 0;
    while (true) {
      // Adds the prefix before each slash, shortest first: "a//b" gives "a" at cut 1, "a/" at cut
      // 2, and the full tag after the loop.
      cut = tag.find('/', cut);
      if (cut == std::string::npos) break;
      add_tag(note.tags, tag.substr(0, cut));
      ++cut;
    }
    add_tag(note.tags, tag);
  });

  for_each_match(wiki_link_pattern(), body, [&](const std::vector<re2::StringPiece>& g) {
    note.links.emplace_back(utf8::trim_white_space(group_text(g[1])));
  });

  for_each_match(markdown_link_pattern(), body, [&](const std::vector<re2::StringPiece>& g) {
    std::string_view target = group_text(g[1]);
    // The pattern takes at least one character, so front() is valid. A colon anywhere rules the
    // target out, in "c:x.md" as in a web address.
    if (target.find(':') != std::string_view::npos || target.front() == '#') return;
    target = target.substr(0, target.find('#'));
    if (target.empty()) return;
    std::string link;
    for (size_t i = 0; i < target.size();) {
      // Only %20 is decoded; other escapes are copied as they stand. compare() shortens its range
      // at the end of the target, so a trailing "%2" is no problem.
      if (target.compare(i, 3, "%20") == 0) {
        link.push_back(' ');
        i += 3;
      } else {
        link.push_back(target[i++]);
      }
    }
    note.links.push_back(std::move(link));
  });

  note.title = note_title(path);
  return note;
}

// A space on both sides of each tag lets the search look for " a " and hit the tag "a" but never
// part of "ab".
std::string encode_tags(const std::vector<std::string>& tags) {
  std::string out = " ";
  for (const auto& t : tags) {
    out += t;
    out += ' ';
  }
  if (tags.empty()) out += ' ';
  return out;
}

std::string encode_links(const std::vector<std::string>& links) {
  std::string out = "[";
  for (size_t i = 0; i < links.size(); ++i) {
    if (i) out += ',';
    json_text::append_quoted(out, links[i]);
  }
  out += ']';
  return out;
}

}  // namespace korvel::desktop::noteindex
