#include "internal/search/query.hpp"

#include <re2/re2.h>

#include <algorithm>

#include "internal/gofmt/utf8.hpp"
#include "internal/search/extract.hpp"
#include "internal/search/query_pattern.hpp"

namespace korvel::search {
namespace {

const RE2& term_re() {
  static const RE2 re(kQueryTermPattern);
  return re;
}

bool starts_with(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

std::string ascii_lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  }
  return out;
}

size_t count_runes(std::string_view s) {
  size_t n = 0;
  while (!s.empty()) {
    s.remove_prefix(gofmt::decode_rune(s).width);
    ++n;
  }
  return n;
}

// Byte offsets of every character start, plus the end.
std::vector<size_t> rune_offsets(std::string_view s) {
  std::vector<size_t> out;
  size_t i = 0;
  while (i < s.size()) {
    out.push_back(i);
    i += gofmt::decode_rune(s.substr(i)).width;
  }
  out.push_back(s.size());
  return out;
}

std::string shorten(std::string_view raw, std::string_view term) {
  std::string_view line = TrimSpace(raw);
  std::vector<size_t> offs = rune_offsets(line);
  size_t total = offs.size() - 1;
  if (total <= 160) return std::string(line);
  size_t n = 0;
  if (!term.empty()) {
    std::string folded = Fold(line);
    size_t at = folded.find(term);
    if (at != std::string::npos && at > 0) n = count_runes(std::string_view(folded).substr(0, at));
  }
  size_t start = n > 60 ? n - 60 : 0;
  start = std::min(start, total);
  size_t end = std::min(start + 160, total);
  std::string out;
  if (start > 0) out += "\xE2\x80\xA6";
  out.append(line.substr(offs[start], offs[end] - offs[start]));
  if (end < total) out += "\xE2\x80\xA6";
  return out;
}

}  // namespace

Query Parse(std::string_view text) {
  Query q;
  re2::StringPiece in(text.data(), text.size());
  re2::StringPiece m[5];
  size_t pos = 0;
  while (pos <= text.size() && term_re().Match(in, pos, text.size(), RE2::UNANCHORED, m, 5)) {
    size_t end = static_cast<size_t>(m[0].data() - text.data()) + m[0].size();
    pos = m[0].empty() ? end + 1 : end;
    if (m[0].empty()) continue;
    std::string_view whole(m[0].data(), m[0].size());
    bool minus = !m[1].empty();
    std::string prefix = ascii_lower(std::string_view(m[2].data(), m[2].size()));
    bool quoted = whole.find('"') != std::string_view::npos;
    std::string_view raw = m[3].data() != nullptr ? std::string_view(m[3].data(), m[3].size())
                                                  : std::string_view(m[4].data(), m[4].size());
    std::string_view value = TrimSpace(raw);
    if (value.empty()) continue;
    if (prefix == "tag") {
      if (value.front() == '#') value.remove_prefix(1);
      q.Tags.push_back(Fold(value));
    } else if (prefix == "path") {
      q.Paths.push_back(Fold(value));
    } else if (prefix == "file") {
      q.Files.push_back(Fold(value));
    } else {
      std::vector<std::string> toks = Tokenize(value);
      if (minus) {
        q.Exclude.insert(q.Exclude.end(), toks.begin(), toks.end());
      } else if (!quoted || toks.size() < 2) {
        q.Words.insert(q.Words.end(), toks.begin(), toks.end());
      } else {
        q.Phrases.push_back(std::move(toks));
      }
    }
  }
  return q;
}

std::optional<int> Score(const Query& q, std::string_view path, std::string_view text) {
  if (!q.Tags.empty()) {
    std::vector<std::string> note_tags = search::Tags(text);
    for (auto& t : note_tags) t = Fold(t);
    for (const auto& want : q.Tags) {
      if (std::find(note_tags.begin(), note_tags.end(), want) == note_tags.end()) return std::nullopt;
    }
  }
  if (!q.Paths.empty()) {
    std::string fp = Fold(path);
    for (const auto& p : q.Paths) {
      if (fp.find(p) == std::string::npos) return std::nullopt;
    }
  }
  const std::string title = Title(path);
  if (!q.Files.empty()) {
    std::string ft = Fold(title);
    for (const auto& f : q.Files) {
      if (ft.find(f) == std::string::npos) return std::nullopt;
    }
  }
  if (q.Exclude.empty() && q.Words.empty() && q.Phrases.empty()) return 0;
  const std::string folded = Fold(text);
  const std::string folded_title = Fold(title);
  // A token that begins with a word is a piece of the folded text, so a word found nowhere in the
  // text or the title cannot match; most notes are ruled out here without tokenizing them.
  for (const auto& w : q.Words) {
    if (folded.find(w) == std::string::npos && folded_title.find(w) == std::string::npos) return std::nullopt;
  }
  for (const auto& ph : q.Phrases) {
    for (const auto& t : ph) {
      if (folded.find(t) == std::string::npos) return std::nullopt;
    }
  }
  std::vector<std::string_view> toks;
  toks.reserve(folded.size() / 6);
  EachToken(folded, [&](std::string_view t) { toks.push_back(t); });
  for (const auto& tok : toks) {
    for (const auto& ex : q.Exclude) {
      if (starts_with(tok, ex)) return std::nullopt;
    }
  }
  int score = 0;
  if (!q.Words.empty()) {
    std::vector<std::string_view> title_toks;
    EachToken(folded_title, [&](std::string_view t) { title_toks.push_back(t); });
    for (const auto& w : q.Words) {
      int hits = 0;
      for (const auto& t : toks) hits += starts_with(t, w) ? 1 : 0;
      for (const auto& t : title_toks) hits += starts_with(t, w) ? 5 : 0;
      if (hits == 0) return std::nullopt;
      score += hits;
    }
  }
  for (const auto& ph : q.Phrases) {
    bool found = false;
    const size_t n = ph.size();
    for (size_t i = 0; !found && n > 0 && i + n <= toks.size(); ++i) {
      bool ok = true;
      for (size_t j = 0; ok && j + 1 < n; ++j) ok = toks[i + j] == ph[j];
      found = ok && starts_with(toks[i + n - 1], ph[n - 1]);
    }
    if (!found) return std::nullopt;
    score += 3;
  }
  return score;
}

SnippetResult Snippet(std::string_view text, const Query& q) {
  std::vector<std::string> terms = q.Words;
  for (const auto& ph : q.Phrases) {
    if (!ph.empty()) terms.push_back(ph.front());
  }
  std::vector<std::string_view> lines;
  size_t start = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\n' || text[i] == '\r') {
      lines.push_back(text.substr(start, i - start));
      if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
      start = i + 1;
    }
  }
  lines.push_back(text.substr(start));

  if (!terms.empty()) {
    for (size_t li = 0; li < lines.size(); ++li) {
      for (const auto& tok : Tokenize(lines[li])) {
        for (const auto& term : terms) {
          if (starts_with(tok, term)) return {shorten(lines[li], term), static_cast<int>(li + 1)};
        }
      }
    }
  }
  for (size_t li = 0; li < lines.size(); ++li) {
    std::string_view t = TrimSpace(lines[li]);
    if (!t.empty() && t != "---") return {shorten(lines[li], ""), static_cast<int>(li + 1)};
  }
  return {"", 1};
}

}  // namespace korvel::search
