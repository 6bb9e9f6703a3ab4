/*
 * Trims Unicode white space and works out cleaned paths, absolute paths and the user's
 * configuration folder. Trimming decodes whole runes at both ends, so a multi-byte space is cut as
 * one unit. Path cleaning works on the text alone; abs_path adds the current folder where needed
 * and leaves the tidying to it.
 */
#include "internal/gofmt/strings.hpp"

#include <cstdlib>

#include <unicode/uchar.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "internal/gofmt/errors.hpp"
#include "internal/gofmt/utf8.hpp"

namespace korvel::gofmt {
namespace {

bool is_space(char32_t r) {
  if (r < 0x80) return r == ' ' || (r >= '\t' && r <= '\r');
  return u_isUWhiteSpace(static_cast<UChar32>(r));
}

}  // namespace

std::string trim_space(std::string_view s) {
  size_t start = 0;
  while (start < s.size()) {
    Rune r = decode_rune(s.substr(start));
    // An invalid byte is kept and ends the trim. The loop condition rules out empty input, so the
    // width is at least 1.
    if ((r.r == kRuneError && r.width == 1) || !is_space(r.r)) break;
    start += r.width;
  }
  size_t end = s.size();
  while (end > start) {
    // Step back to the start of the last rune.
    size_t b = end - 1;
    while (b > start && (static_cast<unsigned char>(s[b]) & 0xC0) == 0x80 && end - b < 4) --b;
    Rune r = decode_rune(s.substr(b, end - b));
    // The rune must fill the bytes up to end exactly: for a space followed by a stray 0x80 the
    // width is 1 of 2, so both stay.
    if (r.width != end - b || (r.r == kRuneError && r.width == 1) || !is_space(r.r)) break;
    end = b;
  }
  return std::string(s.substr(start, end - start));
}

std::string clean_path(std::string_view p) {
  if (p.empty()) return ".";
  bool rooted = p[0] == '/';
  std::vector<std::string> parts;
  size_t i = 0;
  while (i <= p.size()) {
    size_t j = p.find('/', i);
    if (j == std::string_view::npos) j = p.size();
    std::string part(p.substr(i, j - i));
    i = j + 1;
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      // A ".." cancels the part before it unless that is a kept ".."; at the root it is dropped,
      // so "/../a" gives "/a".
      if (!parts.empty() && parts.back() != "..") {
        parts.pop_back();
      } else if (!rooted) {
        parts.push_back("..");
      }
      continue;
    }
    parts.push_back(part);
  }
  std::string out = rooted ? "/" : "";
  for (size_t k = 0; k < parts.size(); ++k) out += (k ? "/" : "") + parts[k];
  if (out.empty()) return ".";
  return out;
}

std::string abs_path(std::string_view p) {
  if (!p.empty() && p[0] == '/') return clean_path(p);
  std::vector<char> buf(4096);
  while (!::getcwd(buf.data(), buf.size())) {
    // ERANGE means the buffer was too small, the one failure that a larger buffer can cure.
    if (errno != ERANGE) throw Error("getwd: " + errno_text(errno));
    buf.resize(buf.size() * 2);
  }
  return clean_path(std::string(buf.data()) + "/" + std::string(p));
}

std::string user_config_dir() {
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  std::string base = xdg ? xdg : "";
  if (!base.empty()) {
    if (base[0] != '/') throw Error("path in $XDG_CONFIG_HOME is relative");
    return base;
  }
  const char* home = std::getenv("HOME");
  if (!home || !*home) throw Error("neither $XDG_CONFIG_HOME nor $HOME are defined");
  return std::string(home) + "/.config";
}

}  // namespace korvel::gofmt
