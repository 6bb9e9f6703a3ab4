#include "desktop/src/vaults/commands.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <optional>

#include "common/fs.hpp"
#include "common/json_text.hpp"
#include "desktop/src/platform/platform.hpp"
#include "desktop/src/vaults/files.hpp"
#include "desktop/src/vaults/json_check.hpp"
#include "desktop/src/vaults/managed.hpp"
#include "desktop/src/vaults/paths.hpp"
#include "desktop/src/vaults/registry.hpp"
#include "desktop/src/vaults/registry_commands.hpp"
#include "desktop/src/vaults/state_files.hpp"

namespace korvel::desktop {
namespace stdfs = std::filesystem;

namespace {

// Errors that mean "nothing there to remove".
bool is_missing(int err) { return err == ENOENT || err == ENOTDIR; }

// Moves a file, or a folder whole with everything in it, to the user's trash, which then keeps it
// as one entry to restore; false when there is nothing there. Whatever the trash cannot take stays
// where it is.
bool move_to_trash(const App& app, const stdfs::path& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) {
    const int err = errno;
    if (is_missing(err)) return false;
    throw CommandError(fs::os_error_text(err));
  }
  const std::shared_ptr<Trash> trash = app.platform().trash;
  if (!trash) throw CommandError(std::string(kTrashFailedPrefix) + "no trash is available");
  if (auto failure = trash->move_to_trash(path)) throw CommandError(std::string(kTrashFailedPrefix) + *failure);
  return true;
}

}  // namespace

Reply local_vaults_list(const App& app, const CommandCall&, const Args&) {
  const auto list = sync_managed_vaults(app.state<Vaults>(), app);
  std::string out = "[";
  for (std::size_t i = 0; i < list.size(); ++i) {
    if (i > 0) out += ',';
    out += write_local_vault(list[i]);
    // A folder from elsewhere stays listed when it is gone or cannot be opened; the list says why,
    // so that nobody takes it for a vault like any other until they open it.
    if (const auto problem = vault_folder_problem(list[i].path)) {
      out.pop_back();
      out += ",\"folderError\":";
      json_text::append_quoted(out, *problem);
      out += '}';
    }
  }
  out += ']';
  return Reply::json_text(std::move(out));
}

Reply vault_fs_list(const App& app, const CommandCall&, const Args& args) {
  const std::string id = args.text("id");
  const stdfs::path folder = find_vault(app.state<Vaults>(), app, id);
  return Reply::json_text(local_entries_json(list_vault_files(folder)));
}

Reply vault_fs_read(const App& app, const CommandCall&, const Args& args) {
  const std::string id = args.text("id");
  const std::string name = args.text("name");
  const stdfs::path folder = find_vault(app.state<Vaults>(), app, id);
  return Reply::raw(read_vault_file(folder, name));
}

namespace {

// The x-expect header of a write: "absent" (no file may be there) or the SHA-256 of the bytes the
// file must hold, as 64 lower-case hexadecimal digits; a write without it replaces whatever is there.
std::optional<ExpectedFile> expected_file(const CommandCall& call) {
  auto value = optional_request_header(call.headers, "x-expect");
  if (!value) return std::nullopt;
  if (*value == "absent") return ExpectedFile{};
  const bool digest = value->size() == 64 && std::all_of(value->begin(), value->end(), [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
  });
  if (!digest) throw CommandError("x-expect must be \"absent\" or a SHA-256 in lower-case hexadecimal");
  return ExpectedFile{std::move(*value)};
}

}  // namespace

Reply vault_fs_write(const App& app, const CommandCall& call, const Args&) {
  const std::string id = request_header(call.headers, "x-vault");
  const std::string name = request_header(call.headers, "x-name");
  const auto* bytes = std::get_if<std::string>(&call.payload);
  if (!bytes) throw CommandError("expected raw bytes");
  const std::optional<ExpectedFile> expected = expected_file(call);
  const stdfs::path folder = find_vault(app.state<Vaults>(), app, id);
  write_vault_file(folder, name, *bytes, expected);
  return Reply::null();
}

Reply vault_fs_remove(const App& app, const CommandCall&, const Args& args) {
  const std::string id = args.text("id");
  const std::string name = args.text("name");
  // Only a person's delete in a vault that no server keeps history for asks for the trash; the
  // removals of sync mirror the server and go for good.
  const bool to_trash = args.optional_boolean("trash", false);
  const stdfs::path folder = find_vault(app.state<Vaults>(), app, id);
  const stdfs::path path = resolve_vault_path(folder, name);
  // Under the vault folder's write lock, as a write is: another program may be between its check of
  // this file and the rename that replaces it.
  const fs::FolderLock held(folder);
  if (to_trash) {
    if (!move_to_trash(app, path)) return Reply::null();
  } else if (::unlink(path.c_str()) != 0) {
    // unlink, not a general remove: a folder is refused with the system's error, never emptied.
    const int err = errno;
    if (is_missing(err)) return Reply::null();
    throw CommandError(fs::os_error_text(err));
  }
  remove_empty_parents(folder, path.parent_path());
  return Reply::null();
}

Reply vault_fs_rename(const App& app, const CommandCall&, const Args& args) {
  const std::string id = args.text("id");
  const std::string from_name = args.text("from");
  const std::string to_name = args.text("to");
  const stdfs::path folder = find_vault(app.state<Vaults>(), app, id);
  const stdfs::path from = resolve_vault_path(folder, from_name);
  const stdfs::path to = resolve_vault_path(folder, to_name);
  try {
    fs::create_dirs(to.parent_path());
  } catch (const std::exception& e) {
    throw CommandError(fs::os_error_text(e));
  }
  const fs::FolderLock held(folder);
  if (::rename(from.c_str(), to.c_str()) != 0) throw CommandError(fs::os_error_text(errno));
  remove_empty_parents(folder, from.parent_path());
  return Reply::null();
}

// What the vault folder is, as "device:inode": sync tells a folder unmounted, replaced or made anew
// under the same name from the one it synced with, whose missing files are a person's deletes.
Reply vault_fs_identity(const App& app, const CommandCall&, const Args& args) {
  const std::string id = args.text("id");
  const stdfs::path folder = find_vault(app.state<Vaults>(), app, id);
  struct stat st {};
  if (::stat(folder.c_str(), &st) != 0) throw CommandError(fs::os_error_text(errno));
  return Reply::json_text(json_text::quoted(std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino)));
}

Reply vault_state_load(const App& app, const CommandCall&, const Args& args) {
  const std::string id = args.text("id");
  find_vault_record(app.state<Vaults>(), app, id);
  // Canonical, as a vault folder is: the configuration folder may well be reached through a link.
  const stdfs::path dir = check_vault_folder(vault_state_dir(app));
  const stdfs::path file = vault_state_file(dir, id);
  std::string text;
  try {
    // Read as a vault file is, so that nothing placed there can block the main thread.
    text = read_vault_file(dir, file.filename().native());
  } catch (const CommandError&) {
    return Reply::null();
  }
  if (utf8_error(text)) return Reply::null();
  return Reply::json_text(json_text::quoted(text));
}

Reply vault_state_save(const App& app, const CommandCall&, const Args& args) {
  const std::string id = args.text("id");
  const std::string state = args.text("state");
  find_vault_record(app.state<Vaults>(), app, id);
  if (auto problem = json_check(state)) throw CommandError(*problem);
  const stdfs::path file = vault_state_file(vault_state_dir(app), id);
  write_app_file(file, state, 0600);
  return Reply::null();
}

}  // namespace korvel::desktop
