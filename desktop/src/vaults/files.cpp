#include "desktop/src/vaults/files.hpp"
#include "common/utf8.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "desktop/src/lib/command.hpp"
#include "desktop/src/vaults/paths.hpp"

namespace korvel::desktop {
namespace stdfs = std::filesystem;

namespace {

// The name after full Unicode lower-casing, as far as the walk's fixed names need it: ASCII
// letters, plus the Kelvin sign, the one non-ASCII character whose lower case is an ASCII letter
// ('k', which "desktop.ini" contains). Any other non-ASCII character keeps the name from matching
// an all-ASCII name, so it is kept as it is.
std::string fixed_name_key(std::string_view name) {
  std::string out;
  out.reserve(name.size());
  for (std::size_t i = 0; i < name.size(); ++i) {
    const char c = name[i];
    if (c >= 'A' && c <= 'Z') {
      out.push_back(static_cast<char>(c - 'A' + 'a'));
    } else if (name.compare(i, 3, "\xE2\x84\xAA") == 0) {
      out.push_back('k');
      i += 2;
    } else {
      out.push_back(c);
    }
  }
  return out;
}

bool skipped_folder(std::string_view name) {
  const std::string key = fixed_name_key(name);
  return key == ".git" || key == ".trash";
}

bool skipped_file(std::string_view name) {
  if (name.substr(0, 2) == "~$") return true;
  const std::string key = fixed_name_key(name);
  return key == ".ds_store" || key == "thumbs.db" || key == "desktop.ini";
}

bool is_hex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return c - 'A' + 10;
}

bool ascii_iequal(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

}  // namespace

double mtime_ms_from_unix(std::int64_t seconds, std::int64_t nanoseconds) {
  if (seconds < 0) return 0;
  const double s = static_cast<double>(seconds);
  const double n = static_cast<double>(nanoseconds);
  return (n / 1'000'000'000.0 + s) * 1000.0;
}

std::vector<LocalEntry> walk_vault_files(const stdfs::path& root) {
  std::vector<LocalEntry> out;
  struct Pending {
    stdfs::path dir;
    std::string prefix;
  };
  std::vector<Pending> stack{{root, ""}};
  while (!stack.empty()) {
    Pending current = std::move(stack.back());
    stack.pop_back();
    // O_NOFOLLOW: a folder that was swapped for a link since it was listed is not entered.
    const int fd = ::open(current.dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | (current.prefix.empty() ? 0 : O_NOFOLLOW));
    if (fd < 0) continue;
    DIR* dir = ::fdopendir(fd);
    if (!dir) {
      ::close(fd);
      continue;
    }
    while (const dirent* ent = ::readdir(dir)) {
      const std::string_view name = ent->d_name;
      if (name == "." || name == "..") continue;
      if (utf8_error(name)) continue;
      struct stat st {};
      if (::fstatat(fd, ent->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
      std::string rel = current.prefix.empty() ? std::string(name) : current.prefix + "/" + std::string(name);
      if (S_ISDIR(st.st_mode)) {
        if (skipped_folder(name)) continue;
        stack.push_back({current.dir / std::string(name), std::move(rel)});
      } else if (S_ISREG(st.st_mode)) {
        if (skipped_file(name)) continue;
        out.push_back({std::move(rel), static_cast<std::uint64_t>(st.st_size),
                       mtime_ms_from_unix(st.st_mtim.tv_sec, st.st_mtim.tv_nsec)});
      }
      // Links, FIFOs, sockets and devices are neither listed nor entered.
    }
    ::closedir(dir);
  }
  std::sort(out.begin(), out.end(), [](const LocalEntry& a, const LocalEntry& b) { return a.name < b.name; });
  return out;
}

std::string local_entries_json(const std::vector<LocalEntry>& entries) {
  Json list = Json::array();
  for (const auto& e : entries) {
    Json item = Json::object();
    item["name"] = e.name;
    item["size"] = e.size;
    item["mtimeMs"] = e.mtime_ms;
    list.push_back(std::move(item));
  }
  return list.dump();
}

void remove_empty_parents(const stdfs::path& root, const stdfs::path& start) {
  stdfs::path dir = start;
  for (;;) {
    if (!path_within(root, dir) || path_within(dir, root)) return;
    if (::rmdir(dir.c_str()) != 0) return;
    stdfs::path parent = dir.parent_path();
    if (parent.empty() || parent == dir) return;
    dir = std::move(parent);
  }
}

namespace {

// Where UTF-8 first goes wrong: the index of the bad sequence and its length, or length 0 for a
// sequence cut off by the end.
struct Utf8Fault {
  std::size_t at;
  std::size_t len;
};

std::optional<Utf8Fault> find_utf8_fault(std::string_view v) {
  const std::size_t len = v.size();
  auto byte = [&](std::size_t i) { return static_cast<unsigned char>(v[i]); };
  auto cont = [&](std::size_t i) { return (byte(i) & 0xC0) == 0x80; };
  std::size_t i = 0;
  while (i < len) {
    const unsigned char first = byte(i);
    if (first < 0x80) {
      ++i;
      continue;
    }
    const std::size_t start = i;
    std::size_t width = 0;
    if (first >= 0xC2 && first <= 0xDF) width = 2;
    else if (first >= 0xE0 && first <= 0xEF) width = 3;
    else if (first >= 0xF0 && first <= 0xF4) width = 4;
    if (width == 0) return Utf8Fault{start, 1};
    if (start + 1 >= len) return Utf8Fault{start, 0};
    const unsigned char second = byte(start + 1);
    bool second_ok = false;
    if (width == 2) {
      second_ok = cont(start + 1);
    } else if (width == 3) {
      second_ok = first == 0xE0   ? (second >= 0xA0 && second <= 0xBF)
                  : first == 0xED ? (second >= 0x80 && second <= 0x9F)
                                  : (second >= 0x80 && second <= 0xBF);
    } else {
      second_ok = first == 0xF0   ? (second >= 0x90 && second <= 0xBF)
                  : first == 0xF4 ? (second >= 0x80 && second <= 0x8F)
                                  : (second >= 0x80 && second <= 0xBF);
    }
    if (!second_ok) return Utf8Fault{start, 1};
    for (std::size_t k = 2; k < width; ++k) {
      if (start + k >= len) return Utf8Fault{start, 0};
      if (!cont(start + k)) return Utf8Fault{start, k};
    }
    i = start + width;
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::string> utf8_error(std::string_view v) {
  const auto fault = find_utf8_fault(v);
  if (!fault) return std::nullopt;
  if (fault->len == 0) return "incomplete utf-8 byte sequence from index " + std::to_string(fault->at);
  return "invalid utf-8 sequence of " + std::to_string(fault->len) + " bytes from index " + std::to_string(fault->at);
}

std::string utf8_lossy(std::string_view v) { return utf8::lossy(v); }

std::string request_header(const std::map<std::string, std::string>& headers, std::string_view name) {
  const std::string* value = nullptr;
  for (const auto& [key, v] : headers) {
    if (ascii_iequal(key, name)) {
      value = &v;
      break;
    }
  }
  if (!value) throw CommandError("missing " + std::string(name));
  for (char ch : *value) {
    const auto c = static_cast<unsigned char>(ch);
    if (!(c == '\t' || (c >= 32 && c <= 126))) throw CommandError("failed to convert header to a str");
  }
  const std::string& in = *value;
  std::string out;
  out.reserve(in.size());
  for (std::size_t i = 0; i < in.size(); ++i) {
    if (in[i] == '%' && i + 2 < in.size()) {
      if (!is_hex(in[i + 1]) || !is_hex(in[i + 2])) throw CommandError("invalid digit found in string");
      out.push_back(static_cast<char>(hex_value(in[i + 1]) * 16 + hex_value(in[i + 2])));
      i += 2;
    } else {
      out.push_back(in[i]);
    }
  }
  if (auto err = utf8_error(out)) throw CommandError(*err);
  return out;
}

}  // namespace korvel::desktop
