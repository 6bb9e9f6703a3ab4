/*
 * Applies a Patch to a note's text and returns the new text, leaving the input as it is.
 * Patch::apply checks the operation and then dispatches on the target type: the whole note is
 * joined as text, while headings and blocks are handled line by line. Both line-based paths split
 * the text, find their target, rebuild the lines and join them again, so that lines outside the
 * change come back unchanged. Refusals are thrown as errors::Error before any result exists.
 */
#include "internal/mcp/patch.hpp"

#include <re2/re2.h>

#include <optional>
#include <vector>

#include "internal/errors/errors.hpp"
#include "internal/mcp/frontmatter.hpp"
#include "internal/search/extract.hpp"
#include "internal/text/quote.hpp"
#include "common/utf8.hpp"

namespace korvel::mcp {
namespace {

// White space is Go's ASCII set, written out.
const RE2& heading_re() {
  // The first group gives the level by its length, the second the text. The second is lazy so that
  // closing hashes and spaces fall outside it: "## Done ##  " yields "##" and "Done". Nothing may
  // stand before the hashes, so an indented line is no heading.
  static const RE2 re(R"(^(#{1,6})[\t\n\f\r ]+(.*?)[\t\n\f\r ]*#*[\t\n\f\r ]*$)");
  return re;
}

// Text ending in a line feed yields a last empty line, so "a\n" becomes "a" and "". join_lines
// depends on this to give back exactly the same text.
std::vector<std::string> split_lines(std::string_view text) {
  std::vector<std::string> out;
  size_t start = 0;
  for (;;) {
    size_t nl = text.find('\n', start);
    if (nl == std::string_view::npos) {
      out.emplace_back(text.substr(start));
      return out;
    }
    out.emplace_back(text.substr(start, nl - start));
    start = nl + 1;
  }
}

std::string join_lines(const std::vector<std::string>& lines) {
  std::string out;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) out.push_back('\n');
    out += lines[i];
  }
  return out;
}

std::string_view trim_trailing_lf(std::string_view s) {
  while (!s.empty() && s.back() == '\n') s.remove_suffix(1);
  return s;
}

struct Heading {
  int level;
  std::string text;
};
std::optional<Heading> heading_of(const std::string& line) {
  std::string hashes, text;
  if (!RE2::FullMatch(line, heading_re(), &hashes, &text)) return std::nullopt;
  return Heading{static_cast<int>(hashes.size()), text};
}

std::string heading_patch(const Patch& p, std::string_view text) {
  // The target may be written as it stands in the note: "## TASKS" is reduced to "tasks", and its
  // hashes do not restrict the level.
  std::string_view w = utf8::trim_white_space(p.target);
  while (!w.empty() && w.front() == '#') w.remove_prefix(1);
  const std::string wanted = search::lower(utf8::trim_white_space(w));

  std::vector<std::string> lines = split_lines(text);
  bool fence = false;
  std::optional<size_t> at;
  int level = 0;
  size_t end = lines.size();
  bool ended_at_heading = false;
  for (size_t i = 0; i < lines.size(); ++i) {
    std::string_view t = utf8::trim_white_space(lines[i]);
    // A fence marker flips the state, and lines inside a fence are skipped, so a "# B" in a code
    // sample neither starts nor ends a section.
    if (t.starts_with("```") || t.starts_with("~~~")) {
      fence = !fence;
      continue;
    }
    if (fence) continue;
    auto h = heading_of(lines[i]);
    if (!h) continue;
    if (!at) {
      // Only the first heading with this text is taken; a later one with the same text is treated
      // like any other heading.
      if (search::lower(h->text) == wanted) {
        at = i;
        level = h->level;
      }
    } else if (h->level <= level) {
      // Deeper headings belong to the section. For "## Tasks" at level 2, "### Sub" is passed over
      // and "## Next" ends it. Without such a heading, end stays at the number of lines.
      end = i;
      ended_at_heading = true;
      break;
    }
  }
  if (!at) throw errors::Error("no heading " + text::quote(p.target) + " in the note");

  std::vector<std::string> body(lines.begin() + static_cast<long>(*at + 1), lines.begin() + static_cast<long>(end));
  // Splits the trailing blank lines from the content, so that they can stay between the section
  // and whatever follows.
  size_t content_end = body.size();
  while (content_end > 0 && utf8::trim_white_space(body[content_end - 1]).empty()) --content_end;
  std::vector<std::string> content(body.begin(), body.begin() + static_cast<long>(content_end));
  std::vector<std::string> blanks(body.begin() + static_cast<long>(content_end), body.end());
  const std::string patch(trim_trailing_lf(p.content));

  std::vector<std::string> section{lines[*at]};
  if (p.operation == "append") {
    section.insert(section.end(), content.begin(), content.end());
    // Goes before the blanks: a body of "c" and "" with patch "d" becomes "c", "d", "", which also
    // keeps the note's final line feed.
    section.push_back(patch);
    section.insert(section.end(), blanks.begin(), blanks.end());
  } else if (p.operation == "prepend") {
    section.push_back(patch);
    section.insert(section.end(), body.begin(), body.end());
  } else {
    section.push_back(patch);
    section.insert(section.end(), blanks.begin(), blanks.end());
    // Without this a section that had no blank line at its end would run straight into the next
    // heading. At the end of the note nothing is added.
    if (ended_at_heading && blanks.empty()) section.emplace_back();
  }
  std::vector<std::string> out(lines.begin(), lines.begin() + static_cast<long>(*at));
  out.insert(out.end(), section.begin(), section.end());
  out.insert(out.end(), lines.begin() + static_cast<long>(end), lines.end());
  return join_lines(out);
}

std::string block_patch(const Patch& p, std::string_view text) {
  std::string_view id = utf8::trim_white_space(p.target);
  if (!id.empty() && id.front() == '^') id.remove_prefix(1);
  if (id.empty()) throw errors::Error("give the block ID as target");
  // The marker must follow white space and end the line, so a line holding just "^abc" doesn't
  // match. QuoteMeta keeps the id literal; otherwise "a.c" would also find "^abc".
  const RE2 re("[\\t\\n\\f\\r ]\\^" + RE2::QuoteMeta(re2::StringPiece(id.data(), id.size())) + "[\\t\\n\\f\\r ]*$");
  std::vector<std::string> lines = split_lines(text);
  size_t i = 0;
  for (; i < lines.size(); ++i) {
    if (RE2::PartialMatch(lines[i], re)) break;
  }
  if (i == lines.size()) throw errors::Error("no block ^" + std::string(id) + " in the note");
  const std::string patch(trim_trailing_lf(p.content));
  if (p.operation == "append") {
    lines.insert(lines.begin() + static_cast<long>(i + 1), patch);
  } else if (p.operation == "prepend") {
    lines.insert(lines.begin() + static_cast<long>(i), patch);
  } else {
    // The whole line is replaced, so the marker is written again to keep the block addressable. If
    // the patch has several lines, it lands on the last one.
    lines[i] = patch + " ^" + std::string(id);
  }
  return join_lines(lines);
}

}  // namespace

std::string join_block(std::string_view a, std::string_view b) {
  // With one side empty the other is returned untouched, including its own line feeds; there is
  // nothing to separate.
  if (a.empty()) return std::string(b);
  if (b.empty()) return std::string(a);
  a = trim_trailing_lf(a);
  while (!b.empty() && b.front() == '\n') b.remove_prefix(1);
  std::string out(a);
  out.push_back('\n');
  out.append(b);
  return out;
}

std::string Patch::apply(std::string_view text) const {
  // Checked first, and by exact spelling, so the branches further down may treat whatever is
  // neither append nor prepend as replace.
  if (operation != "append" && operation != "prepend" && operation != "replace") {
    throw errors::Error("operation must be append, prepend, or replace");
  }
  if (target_type.empty() || target_type == "note") {
    if (operation == "append") return join_block(text, content);
    if (operation == "prepend") {
      // Front matter has to stay at the top of the note, so new text goes between it and the rest.
      FrontMatterSplit s = split_front_matter(text);
      return std::string(s.front) + join_block(content, s.rest);
    }
    // Replacing the whole note replaces its front matter too.
    return content;
  }
  if (target_type == "heading") return heading_patch(*this, text);
  if (target_type == "block") return block_patch(*this, text);
  throw errors::Error("target_type must be note, heading, or block");
}

}  // namespace korvel::mcp
