#include "desktop/src/platform/profile_user_path.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <system_error>

#include "common/fs.hpp"
#include "common/random.hpp"

namespace korvel::desktop {
namespace {

namespace stdfs = std::filesystem;

constexpr std::string_view kExportPrefix = "export PATH=\"${PATH:+$PATH:}\"";
constexpr std::string_view kBlockComment =
    "# Folders that Korvel put on your command path. Keep the two marker lines.";

struct Span {
  size_t begin;  // first byte of the start marker line
  size_t end;    // one past the line break of the end marker line (or the end of the text)
  size_t body_begin;
  size_t body_end;  // the first byte of the end marker line
};

// The position of a line that is exactly `marker` (a trailing carriage return or blanks allowed),
// searching from `from`; npos when there is none.
size_t find_marker_line(std::string_view text, std::string_view marker, size_t from) {
  while (from <= text.size()) {
    const size_t at = text.find(marker, from);
    if (at == std::string_view::npos) return at;
    const bool line_start = at == 0 || text[at - 1] == '\n';
    size_t after = at + marker.size();
    while (after < text.size() && (text[after] == ' ' || text[after] == '\t' || text[after] == '\r')) ++after;
    if (line_start && (after == text.size() || text[after] == '\n')) return at;
    from = at + 1;
  }
  return std::string_view::npos;
}

std::optional<Span> find_block(std::string_view text, bool& broken) {
  broken = false;
  const size_t start = find_marker_line(text, kUserPathBlockStart, 0);
  if (start == std::string_view::npos) return std::nullopt;
  size_t body_begin = text.find('\n', start);
  body_begin = body_begin == std::string_view::npos ? text.size() : body_begin + 1;
  const size_t end_line = find_marker_line(text, kUserPathBlockEnd, body_begin);
  if (end_line == std::string_view::npos) {
    broken = true;
    return std::nullopt;
  }
  size_t end = text.find('\n', end_line);
  end = end == std::string_view::npos ? text.size() : end + 1;
  return Span{start, end, body_begin, end_line};
}

// Reads a shell word made of single-quoted parts and backslash-escaped characters, up to the end of
// the text (blanks and line breaks at the end allowed). Nothing when it is anything else.
std::optional<std::string> read_shell_word(std::string_view word) {
  std::string out;
  size_t i = 0;
  while (i < word.size()) {
    const char c = word[i];
    if (c == '\'') {
      const size_t close = word.find('\'', i + 1);
      if (close == std::string_view::npos) return std::nullopt;
      out.append(word.substr(i + 1, close - i - 1));
      i = close + 1;
    } else if (c == '\\' && i + 1 < word.size() && word[i + 1] != '\n') {
      out.push_back(word[i + 1]);
      i += 2;
    } else if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
      for (; i < word.size(); ++i) {
        if (word[i] != ' ' && word[i] != '\t' && word[i] != '\r' && word[i] != '\n') return std::nullopt;
      }
    } else {
      return std::nullopt;
    }
  }
  return out;
}

}  // namespace

std::string shell_single_quoted(std::string_view text) {
  std::string out = "'";
  for (char c : text) {
    if (c == '\'') {
      out += "'\\''";
    } else {
      out.push_back(c);
    }
  }
  out.push_back('\'');
  return out;
}

ProfileBlock read_profile_block(std::string_view text) {
  static const std::string kChanged =
      "The command path lines of Korvel in your shell profile were changed by hand. Remove the lines "
      "between \"" + std::string(kUserPathBlockStart) + "\" and \"" + std::string(kUserPathBlockEnd) +
      "\" (both included) and try again.";
  bool broken = false;
  const auto span = find_block(text, broken);
  if (broken) return {std::nullopt, kChanged};
  if (!span) return {};
  // The body: comment lines, then the one export line whose word may run over several lines.
  std::string_view body = text.substr(span->body_begin, span->body_end - span->body_begin);
  while (!body.empty() && body[0] == '#') {
    const size_t nl = body.find('\n');
    body = nl == std::string_view::npos ? std::string_view() : body.substr(nl + 1);
  }
  if (body.substr(0, kExportPrefix.size()) != kExportPrefix) return {std::nullopt, kChanged};
  auto value = read_shell_word(body.substr(kExportPrefix.size()));
  if (!value) return {std::nullopt, kChanged};
  return {std::move(value), std::nullopt};
}

std::string with_profile_block(std::string_view text, std::string_view value) {
  std::string block;
  block += kUserPathBlockStart;
  block += "\n";
  block += kBlockComment;
  block += "\n";
  block += kExportPrefix;
  block += shell_single_quoted(value);
  block += "\n";
  block += kUserPathBlockEnd;
  block += "\n";
  bool broken = false;
  if (auto span = find_block(text, broken)) {
    return std::string(text.substr(0, span->begin)) + block + std::string(text.substr(span->end));
  }
  std::string out(text);
  if (!out.empty()) {
    if (out.back() != '\n') out.push_back('\n');
    out.push_back('\n');
  }
  return out + block;
}

ProfileUserPath::ProfileUserPath(stdfs::path profile) : profile_(std::move(profile)) {}

UserPath::Read ProfileUserPath::read() {
  std::string text;
  try {
    text = fs::read_file(profile_);
  } catch (const std::system_error& e) {
    if (e.code().value() == ENOENT) return {};
    return {std::nullopt, fs::os_error_text(e)};
  }
  auto block = read_profile_block(text);
  return {std::move(block.value), std::move(block.error)};
}

std::optional<std::string> ProfileUserPath::write(std::string_view value) {
  try {
    // A profile kept as a link (dotfile managers do that) is written where it points, so the link
    // itself stays in place.
    stdfs::path target = profile_;
    struct stat st {};
    if (::lstat(target.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) target = stdfs::canonical(target);
    std::string text;
    int mode = 0644;
    if (::stat(target.c_str(), &st) == 0) {
      text = fs::read_file(target);
      mode = static_cast<int>(st.st_mode & 07777);
    } else if (errno != ENOENT) {
      return fs::os_error_text(errno);
    }
    const auto block = read_profile_block(text);
    if (block.error) return block.error;
    fs::write_atomic(target, with_profile_block(text, value), std::string(fs::kTempFilePrefix) + rnd::uuid_v4_simple(),
                     {.mode = mode, .fsync_file = true});
    // The temporary file was made under the umask; give the profile back its own mode.
    ::chmod(target.c_str(), static_cast<mode_t>(mode));
  } catch (const std::exception& e) {
    return fs::os_error_text(e);
  }
  return std::nullopt;
}

}  // namespace korvel::desktop
