#pragma once
// Helpers for the note index tests: a temporary folder and a plain walk of it.
#include <filesystem>
#include <string>
#include <string_view>

#include "desktop/src/noteindex/sync.hpp"
#include "testsupport/temp_dir.hpp"

namespace korvel::desktop::testing {

using TempDir = korvel::testsupport::TempDir;

// A walk of regular files (sorted by byte order, mtime from stat), a lookup in that walk and a
// plain read: enough to exercise the index against a real folder.
noteindex::VaultFiles plain_vault_files();

}  // namespace korvel::desktop::testing
