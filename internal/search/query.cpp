#include "internal/search/query.hpp"

#include <re2/re2.h>

#include <algorithm>
#include <limits>

#include "common/ascii.hpp"
#include "common/utf8.hpp"
#include "internal/search/extract.hpp"
#include "internal/search/query_pattern.hpp"

namespace korvel::search {
namespace {

const RE2& term_re() {
  static const RE2 re(kQueryTermPattern);
  return re;
}

size_t count_runes(std::string_view s) {
  size_t n = 0;
  while (!s.empty()) {
    s.remove_prefix(utf8::decode_rune(s).width);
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
    i += utf8::decode_rune(s.substr(i)).width;
  }
  out.push_back(s.size());
  return out;
}

std::string shorten(std::string_view raw, std::string_view term) {
  std::string_view line = utf8::trim_white_space(raw);
  std::vector<size_t> offs = rune_offsets(line);
  size_t total = offs.size() - 1;
  if (total <= 160) return std::string(line);
  size_t n = 0;
  if (!term.empty()) {
    std::string folded = fold(line);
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

Query parse(std::string_view text) {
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
    std::string prefix = ascii::to_lower(std::string_view(m[2].data(), m[2].size()));
    bool quoted = whole.find('"') != std::string_view::npos;
    std::string_view raw = m[3].data() != nullptr ? std::string_view(m[3].data(), m[3].size())
                                                  : std::string_view(m[4].data(), m[4].size());
    std::string_view value = utf8::trim_white_space(raw);
    if (value.empty()) continue;
    if (prefix == "tag") {
      if (value.front() == '#') value.remove_prefix(1);
      q.tags.push_back(fold(value));
    } else if (prefix == "path") {
      q.paths.push_back(fold(value));
    } else if (prefix == "file") {
      q.files.push_back(fold(value));
    } else {
      std::vector<std::string> toks = tokenize(value);
      if (minus) {
        q.exclude.insert(q.exclude.end(), toks.begin(), toks.end());
      } else if (!quoted || toks.size() < 2) {
        q.words.insert(q.words.end(), toks.begin(), toks.end());
      } else {
        q.phrases.push_back(std::move(toks));
      }
    }
  }
  return q;
}

namespace {

// Where a token starts: w at byte `at` of folded text is the beginning of a token when the
// character before it does not belong to a token (w itself is made of token characters).
bool at_token_start(std::string_view folded, size_t at) {
  if (at == 0) return true;
  const unsigned char b = static_cast<unsigned char>(folded[at - 1]);
  if (b < 0x80) return !((b >= 'a' && b <= 'z') || (b >= '0' && b <= '9') || b == '_' || (b >= 'A' && b <= 'Z'));
  return !is_token_char(rune_before(folded, at));
}

bool contains(std::string_view hay, std::string_view needle) {
  bool found = false;
  for_each_occurrence(hay, needle, false, [&](size_t) { return !(found = true); });
  return found;
}

// How many tokens of folded text begin with w, stopping at `enough`.
int count_token_prefixes(std::string_view folded, std::string_view w, int enough) {
  int n = 0;
  for_each_occurrence(folded, w, false, [&](size_t at) {
    n += at_token_start(folded, at) ? 1 : 0;
    return n < enough;
  });
  return n;
}

// Successive lines of a text cut at CR LF, CR or LF; the piece after the last line end always
// counts (so "a\n" has the lines "a" and "").
class Lines {
 public:
  explicit Lines(std::string_view text) : text_(text) {}
  bool next(std::string_view& line) {
    if (pos_ > text_.size()) return false;
    size_t i = pos_;
    while (i < text_.size() && text_[i] != '\n' && text_[i] != '\r') ++i;
    line = text_.substr(pos_, i - pos_);
    if (i == text_.size()) {
      pos_ = i + 1;
    } else {
      pos_ = i + (text_[i] == '\r' && i + 1 < text_.size() && text_[i + 1] == '\n' ? 2 : 1);
    }
    return true;
  }

 private:
  std::string_view text_;
  size_t pos_ = 0;
};

}  // namespace

std::optional<int> score_note(const Query& q, std::string_view path, std::string_view text, FoldedText& out) {
  std::string& folded = out.folded;
  folded.clear();
  out.lines_alike = false;
  if (!q.tags.empty()) {
    std::vector<std::string> note_tags = search::tags(text);
    for (auto& t : note_tags) t = fold(t);
    for (const auto& want : q.tags) {
      if (std::find(note_tags.begin(), note_tags.end(), want) == note_tags.end()) return std::nullopt;
    }
  }
  if (!q.paths.empty()) {
    std::string fp = fold(path);
    for (const auto& p : q.paths) {
      if (fp.find(p) == std::string::npos) return std::nullopt;
    }
  }
  const std::string title = search::title(path);
  if (!q.files.empty()) {
    std::string ft = fold(title);
    for (const auto& f : q.files) {
      if (ft.find(f) == std::string::npos) return std::nullopt;
    }
  }
  if (q.exclude.empty() && q.words.empty() && q.phrases.empty()) return 0;
  out.lines_alike = fold_into(folded, text);
  const std::string folded_title = fold(title);
  // A token that begins with a word is a piece of the folded text, so a word found nowhere in the
  // text or the title cannot match; most notes are ruled out here without looking at tokens.
  for (const auto& w : q.words) {
    if (!contains(folded, w) && !contains(folded_title, w)) return std::nullopt;
  }
  for (const auto& ph : q.phrases) {
    for (const auto& t : ph) {
      if (!contains(folded, t)) return std::nullopt;
    }
  }
  for (const auto& ex : q.exclude) {
    if (count_token_prefixes(folded, ex, 1) > 0) return std::nullopt;
  }
  int score = 0;
  if (!q.words.empty()) {
    std::vector<std::string_view> title_toks;
    each_token(folded_title, [&](std::string_view t) { title_toks.push_back(t); });
    for (const auto& w : q.words) {
      int hits = count_token_prefixes(folded, w, std::numeric_limits<int>::max());
      for (const auto& t : title_toks) hits += t.starts_with(w) ? 5 : 0;
      if (hits == 0) return std::nullopt;
      score += hits;
    }
  }
  if (!q.phrases.empty()) {
    std::vector<std::string_view> toks;
    toks.reserve(folded.size() / 6);
    each_token(folded, [&](std::string_view t) { toks.push_back(t); });
    for (const auto& ph : q.phrases) {
      bool found = false;
      const size_t n = ph.size();
      for (size_t i = 0; !found && n > 0 && i + n <= toks.size(); ++i) {
        bool ok = true;
        for (size_t j = 0; ok && j + 1 < n; ++j) ok = toks[i + j] == ph[j];
        found = ok && toks[i + n - 1].starts_with(ph[n - 1]);
      }
      if (!found) return std::nullopt;
      score += 3;
    }
  }
  return score;
}

namespace {

// The snippet; `folded_text` is the whole text folded, or null to fold line by line. Folding
// never reaches across a line end, so for valid UTF-8 the folded text has the same lines in the
// same places; text with invalid bytes folds as a whole differently from its valid lines, so it is
// folded line by line.
SnippetResult snippet_of(std::string_view text, const Query& q, const std::string* folded_text) {
  std::vector<std::string> terms = q.words;
  for (const auto& ph : q.phrases) {
    if (!ph.empty()) terms.push_back(ph.front());
  }
  if (!terms.empty()) {
    Lines lines(text), folded_lines(folded_text ? std::string_view(*folded_text) : std::string_view());
    std::string own;
    std::vector<std::string_view> toks;
    std::string_view line, folded;
    for (int li = 1; lines.next(line); ++li) {
      if (!folded_text || !folded_lines.next(folded)) {
        own = fold(line);
        folded = own;
      }
      // A token that begins with a term holds the term.
      if (std::none_of(terms.begin(), terms.end(), [&](const std::string& t) { return contains(folded, t); })) continue;
      toks.clear();
      each_token(folded, [&](std::string_view t) { toks.push_back(t); });
      for (const auto& tok : toks) {
        for (const auto& term : terms) {
          if (tok.starts_with(term)) return {shorten(line, term), li};
        }
      }
    }
  }
  Lines lines(text);
  std::string_view line;
  for (int li = 1; lines.next(line); ++li) {
    std::string_view t = utf8::trim_white_space(line);
    if (!t.empty() && t != "---") return {shorten(line, ""), li};
  }
  return {"", 1};
}

}  // namespace

std::optional<int> score(const Query& q, std::string_view path, std::string_view text) {
  FoldedText folded;
  return score_note(q, path, text, folded);
}

SnippetResult snippet(std::string_view text, const Query& q) { return snippet_of(text, q, nullptr); }

SnippetResult snippet_of(std::string_view text, const Query& q, const FoldedText& folded) {
  return snippet_of(text, q, folded.lines_alike && !folded.folded.empty() ? &folded.folded : nullptr);
}

}  // namespace korvel::search
