/*
 * Works out from a program path whether it belongs to an installed copy: find_install takes the
 * path apart and checks the link beside the version folder, and launch_path falls back to the
 * given path when that fails.
 */
#include "desktop/src/platform/install_layout.hpp"

#include <system_error>

namespace korvel::desktop {

namespace stdfs = std::filesystem;

bool valid_version_folder_name(std::string_view name) {
  if (name.empty() || name.size() > 64) return false;
  if (name.front() < '0' || name.front() > '9') return false;
  for (const char c : name) {
    const bool ok = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '.' ||
                    c == '-' || c == '+';
    if (!ok) return false;
  }
  // A single dot passes the loop, so 1..2 gets this far and is refused here.
  return name.find("..") == std::string_view::npos;
}

std::variant<InstallLayout, std::string> find_install(const stdfs::path& exe) {
  InstallLayout layout;
  layout.folder = exe.parent_path();
  layout.root = layout.folder.parent_path();
  layout.version = layout.folder.filename().string();
  const std::string not_installed = "this copy of Korvel runs from " + layout.folder.string() +
                                    ", not from a folder the install script made, so it cannot replace itself";
  if (exe.empty() || exe.filename() != kDesktopProgram || !valid_version_folder_name(layout.version)) {
    return not_installed;
  }
  std::error_code ec;
  // With the error code a failed lookup doesn't throw but counts as not installed. The link's
  // target isn't compared, so an older version still running after a switch is found too.
  if (!stdfs::is_symlink(layout.root / kCurrentLink, ec)) return not_installed;
  return layout;
}

stdfs::path own_executable() {
  std::error_code ec;
  stdfs::path exe = stdfs::read_symlink("/proc/self/exe", ec);
  return ec ? stdfs::path() : exe;
}

stdfs::path launch_path(const stdfs::path& exe) {
  const auto found = find_install(exe);
  if (const auto* layout = std::get_if<InstallLayout>(&found)) {
    return layout->root / kCurrentLink / kDesktopProgram;
  }
  return exe;
}

}  // namespace korvel::desktop
