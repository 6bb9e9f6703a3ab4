#include "desktop/src/vaults/managed.hpp"
#include "desktop/src/vaults/paths.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "common/fs.hpp"
#include "desktop/src/lib/command.hpp"
#include "desktop/src/vaults/files.hpp"
#include "desktop/src/vaults/registry.hpp"

namespace korvel::desktop {
namespace stdfs = std::filesystem;

namespace {


bool is_folder(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

stdfs::path managed_vaults_root(const App& app) {
  const auto& docs = app.paths().documents_dir;
  if (!docs) throw CommandError(std::string(kUnknownPathText));
  const stdfs::path root = *docs / kManagedRootName;
  std::error_code ec;
  try {
    fs::create_dirs(root);
  } catch (const std::exception& e) {
    throw CommandError(fs::os_error_text(e));
  }
  stdfs::path canonical = stdfs::canonical(root, ec);
  if (ec) throw CommandError(fs::os_error_text(ec.value()));
  return canonical;
}

bool is_managed_path(const stdfs::path& root, std::string_view path) {
  auto parts = components(stdfs::path(std::string(path)));
  if (parts.size() < 2) return false;  // a root folder has no parent
  parts.pop_back();
  return parts == components(root);
}

// Its own rule, not the skipped names of a vault's walk (common/vault_names.hpp): any hidden or
// temporary-looking folder in the managed root is left alone rather than taken for a vault.
bool is_listed_name(std::string_view name) {
  return !name.empty() && name.front() != '.' && name.substr(0, 2) != "~$";
}

std::vector<std::string> managed_vault_folders(const stdfs::path& root) {
  fs::DirListing listing(root);
  if (!listing) throw CommandError(fs::os_error_text(listing.error()));
  std::vector<std::string> names;
  while (const auto ent = listing.next()) {
    const std::string name(ent->name);
    if (!is_listed_name(name) || utf8_error(name)) continue;
    struct stat st {};
    if (::fstatat(listing.fd(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (!S_ISDIR(st.st_mode)) continue;  // files, links and everything else are no vaults
    names.push_back(name);
  }
  std::sort(names.begin(), names.end());
  return names;
}

std::vector<LocalVault> sync_managed_vaults(Vaults& vaults, const App& app) {
  // One sync at a time: the start-up thread and the page's first listing would otherwise both
  // register the same new folder under two ids.
  RegistryChanges changes(vaults, app);
  return sync_managed_vaults(changes);
}

std::vector<LocalVault> sync_managed_vaults(RegistryChanges& changes) {
  Vaults& vaults = changes.vaults();
  const App& app = changes.app();
  std::vector<LocalVault> list = load_vault_registry(vaults, app);
  const stdfs::path root = managed_vaults_root(app);
  bool changed = false;

  const auto before = list.size();
  std::erase_if(list, [&](const LocalVault& v) { return is_managed_path(root, v.path) && !is_folder(v.path); });
  changed |= list.size() != before;

  for (auto& v : list) {
    const bool managed = is_managed_path(root, v.path);
    changed |= v.managed != managed;
    v.managed = managed;
  }

  std::vector<std::string> names = managed_vault_folders(root);
  if (names.empty() && list.empty()) {
    const stdfs::path first = root / kFirstVaultName;
    if (::mkdir(first.c_str(), 0755) != 0) throw CommandError(fs::os_error_text(errno));
    names.emplace_back(kFirstVaultName);
  }

  for (const auto& name : names) {
    const std::string path = stored_path_text(root / name);
    const bool known = std::any_of(list.begin(), list.end(), [&](const LocalVault& v) { return v.path == path; });
    if (known) continue;
    list.push_back(LocalVault{vault_id_text(), name, path, std::nullopt, true});
    changed = true;
  }

  if (changed) save_vault_registry(changes, list);
  return list;
}

}  // namespace korvel::desktop
