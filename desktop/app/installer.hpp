#pragma once
// Installing a downloaded update into an installed copy (see install_layout.hpp): the package, a
// gzip-compressed tar archive of one version folder's contents, is checked against its minisign
// signature before a byte of it is unpacked; it is unpacked beside the running version, the
// `current` link is switched in one rename, and the running version stays as the one to go back
// to. Until the switch nothing the user runs has changed, and a failure removes what was unpacked.
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "desktop/src/platform/install_layout.hpp"

namespace korvel::desktop::updater {

// What a package may hold. A package carries two programs; these bounds only stop an archive that
// would fill the disk.
struct ArchiveLimits {
  std::uint64_t max_total_bytes = std::uint64_t{2} << 30;
  std::uint64_t max_entry_bytes = std::uint64_t{1} << 30;
  std::size_t max_entries = 10'000;
};

// Unpacks a package into `dest`, which must not exist yet. Only regular files and folders, each
// inside `dest`: an absolute name, a ".." step, a link of either kind, a device, a name given twice
// or too many bytes refuses the whole package (std::runtime_error), and `dest` is removed again.
void unpack_package(std::string_view archive, const std::filesystem::path& dest, const ArchiveLimits& limits = {});

// Verifies `package` against `signature` (Base64 of the minisign signature file) with `pubkey`,
// unpacks it as `<root>/<version>`, points `<root>/current` at it, and removes the version folders
// other than the new one and the running one. Throws std::runtime_error with the reason; before the
// link is switched, a failure leaves the install as it was.
void install_package(const InstallLayout& layout, const std::string& version, std::string_view package,
                     std::string_view signature, std::string_view pubkey, const ArchiveLimits& limits = {});

}  // namespace korvel::desktop::updater
