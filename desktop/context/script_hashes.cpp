/*
 * Pulls the inline scripts out of an HTML text and turns script bytes into hash sources for a
 * content security policy. inline_scripts goes through the text from "<" to "<", skipping
 * comments, and relies on read_tag to learn where a script body starts and whether the tag has a
 * src. The body is returned with its line breaks normalised but not hashed; that takes a separate
 * call to sha256_source.
 */
#include "desktop/context/script_hashes.hpp"

#include <openssl/evp.h>

#include <cctype>
#include <stdexcept>

#include "common/ascii.hpp"

namespace korvel::desktop::context {
namespace {

// Only the text is folded, so the prefix must be given in lower case. Testing the position first
// keeps the subtraction from wrapping below zero.
bool starts_with_nocase(std::string_view text, std::size_t at, std::string_view prefix) {
  if (at > text.size() || text.size() - at < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    if (ascii::to_lower(text[at + i]) != prefix[i]) return false;
  }
  return true;
}

std::size_t find_nocase(std::string_view text, std::size_t from, std::string_view needle) {
  for (std::size_t i = from; i + needle.size() <= text.size(); ++i) {
    if (starts_with_nocase(text, i, needle)) return i;
  }
  return std::string_view::npos;
}

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

// Reads the attributes of a start tag from `pos` (just after the tag name) to its closing ">".
// Gives the position after ">" and whether a src attribute is present.
std::size_t read_tag(std::string_view html, std::size_t pos, bool& has_src) {
  has_src = false;
  while (pos < html.size()) {
    while (pos < html.size() && (is_space(html[pos]) || html[pos] == '/')) ++pos;
    if (pos >= html.size()) break;
    if (html[pos] == '>') return pos + 1;
    const std::size_t name_start = pos;
    while (pos < html.size() && !is_space(html[pos]) && html[pos] != '=' && html[pos] != '>' && html[pos] != '/') ++pos;
    std::string name(html.substr(name_start, pos - name_start));
    name = ascii::to_lower(name);
    // Compares the whole name, so data-src does not count.
    if (name == "src") has_src = true;
    while (pos < html.size() && is_space(html[pos])) ++pos;
    if (pos < html.size() && html[pos] == '=') {
      ++pos;
      while (pos < html.size() && is_space(html[pos])) ++pos;
      if (pos < html.size() && (html[pos] == '"' || html[pos] == '\'')) {
        const char quote = html[pos];
        // Searching for the same quote steps over any ">" in the value; a quote that never closes
        // uses up the rest of the text.
        const std::size_t end = html.find(quote, pos + 1);
        pos = end == std::string_view::npos ? html.size() : end + 1;
      } else {
        while (pos < html.size() && !is_space(html[pos]) && html[pos] != '>') ++pos;
      }
    }
  }
  return html.size();
}

std::string normalise_newlines(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r') {
      out += '\n';
      if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else {
      out += text[i];
    }
  }
  return out;
}

}  // namespace

std::string sha256_source(std::string_view bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  if (EVP_Digest(bytes.data(), bytes.size(), digest, &size, EVP_sha256(), nullptr) != 1) {
    throw std::runtime_error("SHA-256 failed");
  }
  // Base64 makes 4 characters from every 3 bytes or part of them, plus a closing NUL: the 32-byte
  // digest becomes 44 characters. The returned length leaves the NUL out.
  unsigned char encoded[4 * ((EVP_MAX_MD_SIZE + 2) / 3) + 1];
  const int length = EVP_EncodeBlock(encoded, digest, static_cast<int>(size));
  return "'sha256-" + std::string(reinterpret_cast<const char*>(encoded), static_cast<std::size_t>(length)) + "'";
}

std::vector<std::string> inline_scripts(std::string_view html) {
  std::vector<std::string> scripts;
  std::size_t pos = 0;
  while (pos < html.size()) {
    const std::size_t lt = html.find('<', pos);
    if (lt == std::string_view::npos) break;
    if (html.substr(lt, 4) == "<!--") {
      const std::size_t end = html.find("-->", lt + 4);
      if (end == std::string_view::npos) break;
      pos = end + 3;
      continue;
    }
    // The character after the name must end it, so "<scripts>" is passed over. A text that stops
    // right after "<script" still counts and yields one empty script.
    if (!starts_with_nocase(html, lt, "<script") ||
        (lt + 7 < html.size() && !is_space(html[lt + 7]) && html[lt + 7] != '>' && html[lt + 7] != '/')) {
      pos = lt + 1;
      continue;
    }
    bool has_src = false;
    const std::size_t body = read_tag(html, lt + 7, has_src);
    const std::size_t close = find_nocase(html, body, "</script");
    const std::size_t end = close == std::string_view::npos ? html.size() : close;
    if (!has_src) scripts.push_back(normalise_newlines(html.substr(body, end - body)));
    // Resumes at the end tag itself, which is no start tag and is stepped over; the text inside a
    // script is thus never searched for further scripts.
    pos = end;
  }
  return scripts;
}

}  // namespace korvel::desktop::context
