#include "internal/links/links.hpp"

#include <re2/re2.h>

#include <algorithm>

#include "internal/search/extract.hpp"
#include "internal/vaultpath/vaultpath.hpp"

namespace korvel::links {
namespace {

const RE2& wiki_re() {
  static const RE2 re(R"((!?)\[\[([^\[\]\n]+?)\]\])");
  return re;
}
// White space is Go's ASCII set, written out.
const RE2& markdown_re() {
  static const RE2 re(R"re((!?)\[[^\]\n]*\]\(([^)\t\n\f\r ]+)(?:[\t\n\f\r ]+"[^"]*")?\))re");
  return re;
}
const RE2& code_span_re() {
  static const RE2 re("`[^`\\n]*`");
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

std::string_view trim(std::string_view s) { return search::TrimSpace(s); }

bool starts_with(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }

int hexval(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Percent-decoding of a URL path ("+" stays "+"); an invalid escape keeps the text as written.
std::string path_unescape(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '%') {
      out.push_back(s[i]);
      continue;
    }
    if (i + 2 >= s.size()) return std::string(s);
    int hi = hexval(s[i + 1]), lo = hexval(s[i + 2]);
    if (hi < 0 || lo < 0) return std::string(s);
    out.push_back(static_cast<char>(hi * 16 + lo));
    i += 2;
  }
  return out;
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

std::string CleanPath(std::string_view p) {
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

std::vector<Link> Extract(std::string_view text) {
  std::vector<Link> out;
  std::string fence;  // the open fence's marker, empty outside a fence
  int line_no = 0;
  size_t start = 0;
  while (start <= text.size()) {
    size_t nl = text.find('\n', start);
    std::string_view raw = text.substr(start, nl == std::string_view::npos ? std::string_view::npos : nl - start);
    ++line_no;
    start = nl == std::string_view::npos ? text.size() + 1 : nl + 1;

    std::string_view t = trim(raw);
    if (fence.empty()) {
      if (starts_with(t, "```") || starts_with(t, "~~~")) {
        fence = std::string(t.substr(0, 3));
        continue;
      }
    } else {
      if (starts_with(t, fence)) fence.clear();
      continue;
    }

    std::string line(raw);
    each_match(code_span_re(), line, [&](re2::StringPiece* m) {
      size_t at = static_cast<size_t>(m[0].data() - line.data());
      std::fill(line.begin() + static_cast<long>(at), line.begin() + static_cast<long>(at + m[0].size()), ' ');
    });

    each_match(wiki_re(), line, [&](re2::StringPiece* m) {
      std::string_view inner(m[2].data(), m[2].size());
      inner = inner.substr(0, inner.find('|'));
      size_t hash = inner.find('#');
      std::string_view before = trim(inner.substr(0, hash));
      std::string_view heading = hash == std::string_view::npos ? std::string_view() : trim(inner.substr(hash + 1));
      if (before.empty() && heading.empty()) return;
      Link l;
      l.Target = std::string(before);
      l.Heading = std::string(heading);
      l.Line = line_no;
      l.Embed = !m[1].empty();
      out.push_back(std::move(l));
    });

    each_match(markdown_re(), line, [&](re2::StringPiece* m) {
      std::string_view dest(m[2].data(), m[2].size());
      if (dest.find("://") != std::string_view::npos || starts_with(dest, "mailto:") || starts_with(dest, "#")) return;
      std::string decoded = path_unescape(dest);
      size_t hash = decoded.find('#');
      Link l;
      l.Target = decoded.substr(0, hash);
      l.Heading = hash == std::string::npos ? "" : std::string(trim(std::string_view(decoded).substr(hash + 1)));
      l.Line = line_no;
      l.Embed = !m[1].empty();
      l.Markdown = true;
      out.push_back(std::move(l));
    });
  }
  return out;
}

Resolver NewResolver(const std::vector<std::string>& paths) {
  Resolver r;
  for (const auto& p : paths) {
    r.byKey[vaultpath::Key(p)] = p;
    if (ends_with_md(p)) r.byKey[vaultpath::Key(strip_md(p))] = p;
    size_t slash = p.rfind('/');
    std::string name = slash == std::string::npos ? p : p.substr(slash + 1);
    r.byName[vaultpath::Key(strip_md(name))].push_back(p);
  }
  return r;
}

std::string Resolver::Resolve(std::string_view from, const Link& link) const {
  if (link.Target.empty()) return link.Heading.empty() ? "" : std::string(from);
  std::string_view t = link.Target;
  if (starts_with(t, "./")) t.remove_prefix(2);
  bool rooted = starts_with(t, "/");
  if (rooted) t.remove_prefix(1);
  const std::string dir = dir_of(from);
  std::string target(t);
  if (link.Markdown && !rooted) target = CleanPath(dir.empty() ? target : dir + "/" + target);

  if (auto it = byKey.find(vaultpath::Key(target)); it != byKey.end()) return it->second;
  if (link.Markdown) return "";
  if (!dir.empty()) {
    if (auto it = byKey.find(vaultpath::Key(dir + "/" + target)); it != byKey.end()) return it->second;
  }
  if (target.find('/') != std::string::npos) return "";
  auto it = byName.find(vaultpath::Key(strip_md(target)));
  if (it == byName.end() || it->second.empty()) return "";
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
