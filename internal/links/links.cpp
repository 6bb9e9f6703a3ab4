#include "internal/links/links.hpp"

#include <re2/re2.h>

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "common/ascii.hpp"
#include "internal/search/extract.hpp"
#include "common/utf8.hpp"
#include "internal/vaultpath/vaultpath.hpp"

namespace korvel::links {
namespace {

// Each thread has its own compiled patterns: a shared RE2 object makes the threads of a backlink
// scan contend on its cache lock.
const RE2& wiki_re() {
  static thread_local const RE2 re(R"((!?)\[\[([^\[\]\n]+?)\]\])");
  return re;
}
// White space is Go's ASCII set, written out.
const RE2& markdown_re() {
  static thread_local const RE2 re(R"re((!?)\[[^\]\n]*\]\(([^)\t\n\f\r ]+)(?:[\t\n\f\r ]+"[^"]*")?\))re");
  return re;
}
const RE2& code_span_re() {
  static thread_local const RE2 re("`[^`\\n]*`");
  return re;
}

template <class Fn>
void each_match(const RE2& re, std::string_view text, Fn fn) {
  re2::StringPiece in(text.data(), text.size());
  re2::StringPiece m[3];
  size_t pos = 0;
  while (pos <= text.size() && re.Match(in, pos, text.size(), RE2::UNANCHORED, m, 3)) {
    fn(m);
    size_t end = static_cast<size_t>(m[0].data() - text.data()) + m[0].size();
    pos = m[0].empty() ? end + 1 : end;
  }
}


// Percent-decoding of a URL path ("+" stays "+"); an invalid escape, a "%" too near the end among
// them, keeps the text as written.
std::string path_unescape(std::string_view s) {
  if (s.size() >= 1 && s.find('%', s.size() < 2 ? 0 : s.size() - 2) != std::string_view::npos) return std::string(s);
  return ascii::percent_decode(s, true).value_or(std::string(s));
}

std::string dir_of(std::string_view p) {
  size_t slash = p.rfind('/');
  return slash == std::string_view::npos ? std::string() : std::string(p.substr(0, slash));
}

std::string strip_md(std::string_view p) {
  if (p.size() >= 3) {
    std::string_view e = p.substr(p.size() - 3);
    if (e[0] == '.' && (e[1] == 'm' || e[1] == 'M') && (e[2] == 'd' || e[2] == 'D')) return std::string(p.substr(0, p.size() - 3));
  }
  return std::string(p);
}

bool ends_with_md(std::string_view p) { return strip_md(p).size() != p.size(); }

}  // namespace

std::string clean_path(std::string_view p) {
  if (p.empty()) return ".";
  bool rooted = p.front() == '/';
  std::vector<std::string_view> parts;
  size_t i = 0;
  while (i <= p.size()) {
    size_t j = p.find('/', i);
    if (j == std::string_view::npos) j = p.size();
    std::string_view part = p.substr(i, j - i);
    if (part.empty() || part == ".") {
      // skip
    } else if (part == "..") {
      if (!parts.empty() && parts.back() != "..") {
        parts.pop_back();
      } else if (!rooted) {
        parts.push_back(part);
      }
    } else {
      parts.push_back(part);
    }
    i = j + 1;
  }
  std::string out = rooted ? "/" : "";
  for (size_t k = 0; k < parts.size(); ++k) {
    if (k > 0) out += "/";
    out.append(parts[k]);
  }
  return out.empty() ? "." : out;
}

namespace {

// Which patterns a line needs.
struct LineWant {
  bool wiki = true;
  bool markdown = true;
};

// Extract, with want(offset of the line in text, the line with its code spans blanked) deciding
// which patterns run on a line.
template <class Want>
std::vector<Link> extract(std::string_view text, Want&& want) {
  std::vector<Link> out;
  // Cheap tests first: a note without fence markers needs no fence tracking, and only a line with
  // "[" can hold a link (both patterns begin with one).
  const bool fences = text.find("```") != std::string_view::npos || text.find("~~~") != std::string_view::npos;
  std::string fence;  // the open fence's marker, empty outside a fence
  std::string line;
  int line_no = 0;
  size_t start = 0;
  while (start <= text.size()) {
    size_t nl = text.find('\n', start);
    const size_t start_of_line = start;
    std::string_view raw = text.substr(start, nl == std::string_view::npos ? std::string_view::npos : nl - start);
    ++line_no;
    start = nl == std::string_view::npos ? text.size() + 1 : nl + 1;

    if (fences && (!fence.empty() || raw.find('`') != std::string_view::npos || raw.find('~') != std::string_view::npos)) {
      std::string_view t = utf8::trim_white_space(raw);
      if (fence.empty()) {
        if (t.starts_with("```") || t.starts_with("~~~")) {
          fence = std::string(t.substr(0, 3));
          continue;
        }
      } else {
        if (t.starts_with(fence)) fence.clear();
        continue;
      }
    }
    if (raw.find('[') == std::string_view::npos) continue;

    std::string_view scanned = raw;
    if (raw.find('`') != std::string_view::npos) {
      line.assign(raw);
      each_match(code_span_re(), line, [&](re2::StringPiece* m) {
        size_t at = static_cast<size_t>(m[0].data() - line.data());
        std::fill(line.begin() + static_cast<long>(at), line.begin() + static_cast<long>(at + m[0].size()), ' ');
      });
      scanned = line;
    }

    const LineWant wanted = want(start_of_line, scanned);
    if (wanted.wiki && scanned.find("[[") != std::string_view::npos) {
      each_match(wiki_re(), scanned, [&](re2::StringPiece* m) {
        std::string_view inner(m[2].data(), m[2].size());
        inner = inner.substr(0, inner.find('|'));
        size_t hash = inner.find('#');
        std::string_view before = utf8::trim_white_space(inner.substr(0, hash));
        std::string_view heading = hash == std::string_view::npos ? std::string_view() : utf8::trim_white_space(inner.substr(hash + 1));
        if (before.empty() && heading.empty()) return;
        Link l;
        l.target = std::string(before);
        l.heading = std::string(heading);
        l.line = line_no;
        l.embed = !m[1].empty();
        out.push_back(std::move(l));
      });
    }

    if (wanted.markdown && scanned.find("](") != std::string_view::npos) {
      each_match(markdown_re(), scanned, [&](re2::StringPiece* m) {
        std::string_view dest(m[2].data(), m[2].size());
        if (dest.find("://") != std::string_view::npos || dest.starts_with("mailto:") || dest.starts_with("#")) return;
        std::string decoded = path_unescape(dest);
        size_t hash = decoded.find('#');
        Link l;
        l.target = decoded.substr(0, hash);
        l.heading = hash == std::string::npos ? "" : std::string(utf8::trim_white_space(std::string_view(decoded).substr(hash + 1)));
        l.line = line_no;
        l.embed = !m[1].empty();
        l.markdown = true;
        out.push_back(std::move(l));
      });
    }
  }
  return out;
}

bool ascii(std::string_view s) {
  return std::all_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

bool holds_key_special(std::string_view s) {
  return s.find("\xE2\x84\xAA") != std::string_view::npos || s.find("\xC5\xBF") != std::string_view::npos;
}

// Whether some Markdown destination in text may name a file whose lower-cased stem is given: its
// decoded text holds the stem (or a character keyed like an ASCII letter), or its target's last
// part is empty, "." or "..", which cleaning turns into a folder above. A destination is the run
// after "](" up to ")" or white space, as the pattern takes it.
bool destination_may_name(std::string_view text, std::string_view stem) {
  std::string decoded, lowered;
  for (size_t at = text.find("]("); at != std::string_view::npos; at = text.find("](", at + 1)) {
    std::string_view dest = text.substr(at + 2);
    size_t end = 0;
    while (end < dest.size() && dest[end] != ')' && dest[end] != '\t' && dest[end] != '\n' && dest[end] != '\f' &&
           dest[end] != '\r' && dest[end] != ' ')
      ++end;
    dest = dest.substr(0, end);
    if (dest.find('%') != std::string_view::npos) {
      decoded = path_unescape(dest);
      dest = decoded;
    }
    const std::string_view target = dest.substr(0, dest.find('#'));
    const size_t slash = target.rfind('/');
    const std::string_view last = slash == std::string_view::npos ? target : target.substr(slash + 1);
    if (last.empty() || last == "." || last == ".." || holds_key_special(dest)) return true;
    lowered.clear();
    ascii::append_lower(lowered, dest);
    if (lowered.find(stem) != std::string::npos) return true;
  }
  return false;
}

}  // namespace

std::vector<Link> extract(std::string_view text) {
  return extract(text, [](size_t, std::string_view) { return LineWant{}; });
}

std::vector<Link> extract_for(std::string_view text, std::string_view path) {
  const size_t slash = path.rfind('/');
  const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  const std::string stem_raw = strip_md(name);
  if (stem_raw.empty() || !ascii(name)) return extract(text);
  std::string stem;
  ascii::append_lower(stem, stem_raw);
  // A link that resolves to the path names its file name (keys ignore ASCII case): a wiki link's
  // line holds the name's stem, unless the Kelvin sign or the long s (the only other characters
  // keyed like ASCII letters) stands for "k" or "s"; a Markdown link's decoded destination holds
  // it, unless cleaning "." or ".." turns a folder above into the target. Where the stem occurs
  // is found once for the whole note.
  std::vector<size_t> named_at;
  search::for_each_occurrence(text, stem, true, [&](size_t at) {
    named_at.push_back(at);
    return true;
  });
  // Most notes end here: nothing in them can name the file.
  if (named_at.empty() && !holds_key_special(text) && !destination_may_name(text, stem)) return {};
  return extract(text, [&](size_t at, std::string_view line) {
    const auto first = std::lower_bound(named_at.begin(), named_at.end(), at);
    const bool named = (first != named_at.end() && *first + stem.size() <= at + line.size()) || holds_key_special(line);
    return LineWant{named, line.find("](") != std::string_view::npos && destination_may_name(line, stem)};
  });
}

bool may_resolve_to(const Link& link, std::string_view path) {
  // Every way Resolve finds a path looks up a key whose last part is the target's last part, keyed
  // like the path's file name with or without ".md"; for ASCII names keys compare like ASCII
  // letters without case. Anything else (an empty target, "." or ".." that cleaning changes,
  // non-ASCII names) is left to Resolve.
  std::string_view t = link.target;
  const size_t slash = t.rfind('/');
  const std::string_view last = slash == std::string_view::npos ? t : t.substr(slash + 1);
  if (last.empty() || last == "." || last == "..") return true;
  const size_t path_slash = path.rfind('/');
  const std::string_view name = path_slash == std::string_view::npos ? path : path.substr(path_slash + 1);
  if (!ascii(last) || !ascii(name)) return true;
  const std::string name_stem = strip_md(name), last_stem = strip_md(last);
  return ascii::iequals(last, name) || ascii::iequals(last, name_stem) || ascii::iequals(last_stem, name_stem);
}

std::vector<std::string> name_keys(std::string_view path) {
  const size_t slash = path.rfind('/');
  const std::string_view last = slash == std::string_view::npos ? path : path.substr(slash + 1);
  std::vector<std::string> keys{vaultpath::key(last)};
  if (ends_with_md(last)) keys.push_back(vaultpath::key(strip_md(last)));
  return keys;
}

std::optional<std::vector<std::string>> link_name_keys(const Link& link) {
  // Resolve looks a link up by the key of its whole (cleaned) target, or of the target without
  // ".md" by file name; keys are made character by character, so the last part of a key is the
  // key of the last part, which cleaning leaves alone unless it is empty, "." or "..".
  if (link.target.empty()) return std::vector<std::string>{};
  const size_t slash = link.target.rfind('/');
  const std::string_view last = slash == std::string::npos ? std::string_view(link.target)
                                                           : std::string_view(link.target).substr(slash + 1);
  if (last.empty() || last == "." || last == "..") return std::nullopt;
  return name_keys(last);
}

Resolver new_resolver(const std::vector<std::string>& paths) {
  Resolver r;
  for (const auto& p : paths) {
    r.by_key[vaultpath::key(p)] = p;
    if (ends_with_md(p)) r.by_key[vaultpath::key(strip_md(p))] = p;
    size_t slash = p.rfind('/');
    std::string name = slash == std::string::npos ? p : p.substr(slash + 1);
    r.by_name[vaultpath::key(strip_md(name))].push_back(p);
  }
  return r;
}

std::string Resolver::resolve(std::string_view from, const Link& link) const {
  if (link.target.empty()) return link.heading.empty() ? "" : std::string(from);
  std::string_view t = link.target;
  if (t.starts_with("./")) t.remove_prefix(2);
  bool rooted = t.starts_with("/");
  if (rooted) t.remove_prefix(1);
  const std::string dir = dir_of(from);
  std::string target(t);
  if (link.markdown && !rooted) target = clean_path(dir.empty() ? target : dir + "/" + target);

  if (auto it = by_key.find(vaultpath::key(target)); it != by_key.end()) return it->second;
  if (link.markdown) return "";
  if (!dir.empty()) {
    if (auto it = by_key.find(vaultpath::key(dir + "/" + target)); it != by_key.end()) return it->second;
  }
  if (target.find('/') != std::string::npos) return "";
  auto it = by_name.find(vaultpath::key(strip_md(target)));
  if (it == by_name.end() || it->second.empty()) return "";
  const auto& cands = it->second;
  auto slashes = [](const std::string& s) { return std::count(s.begin(), s.end(), '/'); };
  const std::string* best = &cands.front();
  for (const auto& c : cands) {
    bool c_here = dir_of(c) == dir;
    bool best_here = dir_of(*best) == dir;
    if (c_here) {
      best = &c;
    } else if (!best_here && slashes(c) < slashes(*best)) {
      best = &c;
    }
  }
  return *best;
}

}  // namespace korvel::links
