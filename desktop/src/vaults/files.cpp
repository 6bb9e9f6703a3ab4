#include "desktop/src/vaults/files.hpp"
#include "common/ascii.hpp"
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
  if (name.starts_with("~$")) return true;
  const std::string key = fixed_name_key(name);
  return key == ".ds_store" || key == "thumbs.db" || key == "desktop.ini";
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

std::optional<std::string> utf8_error(std::string_view v) {
  const auto fault = utf8::first_fault(v);
  if (!fault) return std::nullopt;
  if (fault->len == 0) return "incomplete utf-8 byte sequence from index " + std::to_string(fault->at);
  return "invalid utf-8 sequence of " + std::to_string(fault->len) + " bytes from index " + std::to_string(fault->at);
}

std::string request_header(const std::map<std::string, std::string>& headers, std::string_view name) {
  const std::string* value = nullptr;
  for (const auto& [key, v] : headers) {
    if (ascii::iequals(key, name)) {
      value = &v;
      break;
    }
  }
  if (!value) throw CommandError("missing " + std::string(name));
  for (char ch : *value) {
    const auto c = static_cast<unsigned char>(ch);
    if (!(c == '\t' || (c >= 32 && c <= 126))) throw CommandError("failed to convert header to a str");
  }
  auto out = ascii::percent_decode(*value, /*strict=*/true);
  if (!out) throw CommandError("invalid digit found in string");
  if (auto err = utf8_error(*out)) throw CommandError(*err);
  return std::move(*out);
}

}  // namespace korvel::desktop
