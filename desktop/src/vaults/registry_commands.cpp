/*
 * Keeps the vault registry in step with what the user does: picks, creates, mirrors, links,
 * forgets or trashes a vault, and clears away the index database and state file that go with its
 * id. A command that changes the registry opens one RegistryChanges, loads or syncs a list of
 * records, edits that copy and saves it whole. Helpers such as set_vault_remote and remove_vault
 * work inside the caller's change, because the change lock is not re-entrant. New folders are not
 * recorded by hand: create and mirror make the folder, sync, and then look the record up by path.
 * Failures leave as CommandError.
 */
#include "desktop/src/vaults/registry_commands.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <future>
#include <memory>

#include "common/random.hpp"
#include "common/fs.hpp"
#include "common/utf8.hpp"
#include "common/json_text.hpp"
#include "desktop/src/platform/platform.hpp"
#include "desktop/src/vaults/files.hpp"
#include "desktop/src/vaults/managed.hpp"
#include "desktop/src/vaults/paths.hpp"
#include "desktop/src/vaults/registry.hpp"
#include "desktop/src/vaults/state_files.hpp"
#include "desktop/src/vaults/watch.hpp"

namespace korvel::desktop {
namespace stdfs = std::filesystem;

namespace {


// The code points of UTF-8 text (the texts here come from JSON, so they are valid; a bad sequence
// would read as U+FFFD).
std::vector<char32_t> code_points(std::string_view text) {
  std::vector<char32_t> out;
  // next_rune moves pos past the sequence it decodes, so the loop has no step of its own.
  for (std::size_t pos = 0; pos < text.size();) out.push_back(utf8::next_rune(text, pos));
  return out;
}

// stat follows links, so a dangling link counts as absent, as does a path that cannot be examined.
bool exists_following_links(const stdfs::path& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

// Removes a file; a missing file or any other failure is ignored.
void remove_quietly(const stdfs::path& file) { ::unlink(file.c_str()); }

// Closes the vault's index database by dropping it from the table.
void close_vault_index(Vaults& vaults, std::string_view id) {
  // Declared outside the locked block so that the index is let go after indexes_mutex is released;
  // closing a database under the lock would hold up the other users of the table.
  std::shared_ptr<NoteIndex> taken;
  {
    std::lock_guard lock(vaults.indexes_mutex);
    auto it = vaults.indexes.find(std::string(id));
    if (it == vaults.indexes.end()) return;
    taken = std::move(it->second);
    vaults.indexes.erase(it);
  }
  // The connection closes here, when the last holder lets go.
}

// Blocks until the picker has answered. The caller must be on a worker: waiting on the main thread
// would hold up the very loop that has to show the picker.
FolderDialog::Choice ask_for_folder(const App& app) {
  const std::shared_ptr<FolderDialog> dialog = app.platform().folder_dialog;
  if (!dialog) throw CommandError("no folder picker is available");
  // Shared because the posted task and the deliver callback both hold it, and a promise cannot be
  // copied.
  auto promise = std::make_shared<std::promise<FolderDialog::Choice>>();
  auto answer = promise->get_future();
  // The picker belongs to the window system: show it on the main thread and wait here, on the
  // worker, until the user has closed it.
  app.shell().run_on_main([dialog, promise] {
    // The first answer wins. If choose_folder delivers and then throws, the Error choice made from
    // the exception finds the promise already satisfied and is dropped.
    auto deliver = [promise](FolderDialog::Choice choice) {
      try {
        promise->set_value(std::move(choice));
      } catch (const std::future_error&) {
        // Answered already.
      }
    };
    // An exception must not escape into the main loop. It travels as an Error choice instead,
    // which local_vault_pick throws again on the worker.
    try {
      dialog->choose_folder(std::string(kPickTitle), deliver);
    } catch (const std::exception& e) {
      deliver({FolderDialog::Choice::Kind::Error, {}, e.what()});
    }
  });
  try {
    return answer.get();
  } catch (const std::future_error&) {
    // The main loop ended before the picker could answer.
    throw CommandError("the folder picker was closed");
  }
}

}  // namespace

std::string vault_exists_text(std::string_view name) {
  return "There is already a vault named \u201c" + std::string(name) + "\u201d.";
}

// POSIX bans only '/' and NUL in a file name, so a folder made by other means can still hold the
// rest of these.
bool is_forbidden_name_char(char32_t c) {
  switch (c) {
    case U'/':
    case U'\\':
    case U':':
    case U'*':
    case U'?':
    case U'"':
    case U'<':
    case U'>':
    case U'|':
      return true;
    default:
      return false;
  }
}

// char32_t is unsigned, so the first range needs no lower bound. The second takes in DEL and
// controls such as U+0085.
bool is_control_char(char32_t c) { return c <= 0x1F || (c >= 0x7F && c <= 0x9F); }

// Expects trimmed text: with a space left at the end, "ends. " would get past the test for a final
// dot. Length is counted in code points, so 100 times "é" passes although it takes 200 bytes.
std::optional<std::string> vault_name_problem(std::string_view trimmed) {
  const auto cps = code_points(trimmed);
  if (cps.empty() || cps.size() > kMaxVaultNameChars) return std::string(kNameLengthText);
  const bool bad_chars = std::any_of(cps.begin(), cps.end(), [](char32_t c) {
    return is_forbidden_name_char(c) || is_control_char(c);
  });
  // The length test above has already turned down empty text, on which back() would be undefined.
  // is_listed_name is what refuses ".hidden" and "~$temp", which hold no forbidden character.
  if (!is_listed_name(trimmed) || trimmed.back() == '.' || bad_chars) return std::string(kNameCharactersText);
  return std::nullopt;
}

// One code point in gives one out, so the limit holds for the result as well: "a<b>c" with limit 3
// gives "a-b". The size in bytes can be larger.
std::string sanitize_vault_name(std::string_view text, std::size_t limit) {
  std::string out;
  std::size_t taken = 0;
  for (char32_t c : code_points(text)) {
    if (taken++ == limit) break;
    if (is_forbidden_name_char(c) || is_control_char(c)) {
      out.push_back('-');
    } else {
      utf8::append_rune(out, c);
    }
  }
  return out;
}

// Cleans a name instead of refusing it, and never gives empty text. "  ..Team..  " is trimmed to
// "..Team..", loses the dots at both ends and becomes "Team". The length limit applies before the
// stripping, so the result can be shorter than the limit even for a long name.
std::string mirror_base_name(std::string_view name) {
  std::string base = sanitize_vault_name(utf8::trim_white_space(name), kMaxVaultNameChars);
  const auto first = base.find_first_not_of(".~");
  // npos means that nothing but dots and tildes is left, or nothing at all; the whole text goes
  // and the fallback "Vault" is used.
  base.erase(0, first == std::string::npos ? base.size() : first);
  while (!base.empty() && base.back() == '.') base.pop_back();
  // Stripping can bare a space that was inside: ". ~" becomes " ~", and this trim leaves "~".
  base = std::string(utf8::trim_white_space(base));
  return base.empty() ? "Vault" : base;
}

// The length picks the form: 32 bare digits, 36 with hyphens, 38 with two braces added, 45 with
// the nine characters of "urn:uuid:" in front. The version and variant digits are not looked at.
bool is_remote_id(std::string_view text) {
  const auto is_hex = [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
  };
  const auto hyphenated = [&](std::string_view s) {
    if (s.size() != 36) return false;
    for (std::size_t i = 0; i < s.size(); ++i) {
      // The places follow from the groups: 8 digits, a hyphen at 8, then four digits before each
      // of 13, 18 and 23, which leaves 12 digits at the end.
      const bool hyphen_place = i == 8 || i == 13 || i == 18 || i == 23;
      if (hyphen_place ? s[i] != '-' : !is_hex(s[i])) return false;
    }
    return true;
  };
  if (text.size() == 32) return std::all_of(text.begin(), text.end(), is_hex);
  if (text.size() == 36) return hyphenated(text);
  if (text.size() == 38) return text.front() == '{' && text.back() == '}' && hyphenated(text.substr(1, 36));
  if (text.size() == 45) {
    std::string prefix(text.substr(0, 9));
    std::transform(prefix.begin(), prefix.end(), prefix.begin(),
                   [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
    return prefix == "urn:uuid:" && hyphenated(text.substr(9));
  }
  return false;
}

// The pointer leads into the list, so the list must outlive it and stay unchanged. Nothing is
// resolved here; pass text made by stored_path_text.
const LocalVault* find_vault_by_path(const std::vector<LocalVault>& list, std::string_view path) {
  for (const auto& v : list) {
    if (v.path == path) return &v;
  }
  return nullptr;
}

// Ids are compared as text, so the same UUID in other letter case or in braces counts as a change
// and costs the vault its state file.
LocalVault set_vault_remote(RegistryChanges& changes, std::string_view id, const std::optional<std::string>& remote_id) {
  if (remote_id && !is_remote_id(*remote_id)) throw CommandError(std::string(kInvalidVaultIdText));
  const App& app = changes.app();
  auto list = load_vault_registry(changes.vaults(), app);
  auto it = std::find_if(list.begin(), list.end(), [&](const LocalVault& v) { return v.id == id; });
  if (it == list.end()) throw CommandError(std::string(kUnknownVaultText));
  if (it->remote_id != remote_id) {
    it->remote_id = remote_id;
    // The page's stored state belongs to the old account vault; it must not be applied to the new.
    const stdfs::path state_dir = vault_state_dir(app);
    // The file goes before the registry is saved: a failure in between leaves the old link without
    // state, where the other order could leave a new link beside old state. The id check keeps an
    // id like "../settings" from leading out of the state folder.
    if (rnd::is_file_safe_id(id)) remove_quietly(state_dir / (std::string(id) + ".json"));
  }
  // Copied now, because the list it points into is moved away by the save.
  LocalVault result = *it;
  save_vault_registry(changes, std::move(list));
  return result;
}

// The watcher and the open index go first, so that neither is at work on the vault while its files
// are deleted. The files go last, after the save, so a failed save leaves them in place. An id
// without a record is no error here.
void remove_vault(RegistryChanges& changes, std::string_view id) {
  Vaults& vaults = changes.vaults();
  const App& app = changes.app();
  drop_vault_watcher(vaults, id);
  close_vault_index(vaults, id);
  auto list = load_vault_registry(vaults, app);
  std::erase_if(list, [&](const LocalVault& v) { return v.id == id; });
  save_vault_registry(changes, std::move(list));
  // An id that could reach outside these folders (a hand-edited registry) names no file of ours.
  const bool safe = rnd::is_file_safe_id(id);
  if (const auto& config = app.paths().config_dir; config && safe) {
    const std::string db = (*config / "index" / (std::string(id) + ".sqlite")).native();
    // SQLite keeps "-wal" and "-shm" files beside a database in WAL mode; the empty suffix is the
    // database itself.
    for (const char* suffix : {"", "-wal", "-shm"}) remove_quietly(db + suffix);
  }
  const stdfs::path state_dir = vault_state_dir(app);
  if (safe) remove_quietly(state_dir / (std::string(id) + ".json"));
}

Reply local_vault_pick(const App& app, const CommandCall&, const Args&) {
  const FolderDialog::Choice choice = ask_for_folder(app);
  if (choice.kind == FolderDialog::Choice::Kind::Cancelled) return Reply::null();
  if (choice.kind == FolderDialog::Choice::Kind::Error) throw CommandError(choice.error);
  const stdfs::path folder = check_vault_folder(choice.folder);

  // The folder comes with its links resolved, so a link to the home folder is refused too, while a
  // folder inside home passes. If home itself cannot be resolved, that comparison is skipped.
  bool refused = folder == folder.root_path();
  if (const auto& home = app.platform().home_folder; !refused && home) {
    std::error_code ec;
    const stdfs::path canonical_home = stdfs::canonical(*home, ec);
    refused = !ec && folder == canonical_home;
  }
  if (refused) throw CommandError(std::string(kPickRefusedText));

  Vaults& vaults = app.state<Vaults>();
  // Opened after the picker has closed, so a dialog left open does not hold up other registry
  // changes.
  RegistryChanges changes(vaults, app);
  auto list = load_vault_registry(vaults, app);
  const std::string text = stored_path_text(folder);
  if (const LocalVault* known = find_vault_by_path(list, text)) return Reply::json_text(write_local_vault(*known));
  const std::string name = folder.has_filename() ? utf8::lossy(folder.filename().native()) : "Vault";
  // Starts as not managed even inside the managed root; the next sync marks it.
  LocalVault added{vault_id_text(), name, text, std::nullopt, false};
  list.push_back(added);
  save_vault_registry(changes, std::move(list));
  return Reply::json_text(write_local_vault(added));
}

Reply local_vault_create(const App& app, const CommandCall&, const Args& args) {
  const std::string name(utf8::trim_white_space(args.text("name")));
  if (auto problem = vault_name_problem(name)) throw CommandError(*problem);
  RegistryChanges changes(app.state<Vaults>(), app);
  const stdfs::path root = managed_vaults_root(app);
  const stdfs::path folder = root / name;
  if (exists_following_links(folder)) throw CommandError(vault_exists_text(name));
  // mkdir fails if the name is taken, which covers a folder that appeared since the check and a
  // dangling link that the check reads as absent.
  if (::mkdir(folder.c_str(), 0755) != 0) throw CommandError(fs::os_error_text(errno));
  const auto list = sync_managed_vaults(changes);
  const LocalVault* created = find_vault_by_path(list, stored_path_text(folder));
  if (created == nullptr) throw CommandError(std::string(kNewVaultMissingText));
  return Reply::json_text(write_local_vault(*created));
}

Reply local_vault_mirror(const App& app, const CommandCall&, const Args& args) {
  const std::string remote_id = args.text("remoteId");
  const std::string name = args.text("name");
  if (!is_remote_id(remote_id)) throw CommandError(std::string(kInvalidVaultIdText));
  RegistryChanges changes(app.state<Vaults>(), app);
  auto list = sync_managed_vaults(changes);
  // An account vault that already has a local one gets that one back, whatever name was sent. The
  // match is on the exact text of the id.
  for (const auto& v : list) {
    if (v.remote_id == remote_id) return Reply::json_text(write_local_vault(v));
  }
  const stdfs::path root = managed_vaults_root(app);
  const std::string base = mirror_base_name(name);

  stdfs::path folder;
  // Tries "Team", then "Team 2", "Team 3" and so on, until a name is free or its folder can be
  // reused.
  for (unsigned long long n = 1;; ++n) {
    const std::string candidate = n == 1 ? base : base + " " + std::to_string(n);
    folder = root / candidate;
    if (!exists_following_links(folder)) break;
    // An empty vault that no account vault has claimed yet (the first "Notes") is reused.
    const std::string text = stored_path_text(folder);
    const bool unclaimed = std::any_of(list.begin(), list.end(), [&](const LocalVault& v) {
      return !v.remote_id && v.path == text;
    });
    if (unclaimed && fs::is_empty_folder(folder)) break;
  }
  try {
    // Unlike mkdir, this has to accept a folder that exists, since the loop may have settled on
    // one to reuse.
    fs::create_dirs(folder);
  } catch (const std::exception& e) {
    throw CommandError(fs::os_error_text(e));
  }
  // The list from before does not know a folder made just now; this sync gives it a record.
  list = sync_managed_vaults(changes);
  const LocalVault* record = find_vault_by_path(list, stored_path_text(folder));
  if (record == nullptr) throw CommandError(std::string(kMirrorFolderMissingText));
  const std::string id = record->id;
  return Reply::json_text(write_local_vault(set_vault_remote(changes, id, remote_id)));
}

Reply local_vault_link(const App& app, const CommandCall&, const Args& args) {
  const std::string id = args.text("id");
  // A missing remoteId and a null one both clear the link.
  const auto remote_id = args.optional_text("remoteId");
  RegistryChanges changes(app.state<Vaults>(), app);
  return Reply::json_text(write_local_vault(set_vault_remote(changes, id, remote_id)));
}

Reply local_vault_forget(const App& app, const CommandCall&, const Args& args) {
  const std::string id = args.text("id");
  RegistryChanges changes(app.state<Vaults>(), app);
  const LocalVault record = find_vault_record(changes.vaults(), app, id);
  // Forgetting a managed vault would not last: its folder is still in the root, and the next sync
  // would register it again.
  if (record.managed) throw CommandError(std::string(kForgetManagedText));
  remove_vault(changes, id);
  return Reply::null();
}

// Looks with lstat, so a link is itself the thing to move, even when its target is gone. ENOTDIR,
// a file where a parent folder should be, also means there is nothing there.
bool move_to_trash(const App& app, const stdfs::path& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) {
    const int err = errno;
    if (err == ENOENT || err == ENOTDIR) return false;
    throw CommandError(fs::os_error_text(err));
  }
  const std::shared_ptr<Trash> trash = app.platform().trash;
  if (!trash) throw CommandError(std::string(kTrashFailedPrefix) + "no trash is available");
  if (auto failure = trash->move_to_trash(path)) throw CommandError(std::string(kTrashFailedPrefix) + *failure);
  return true;
}

Reply local_vault_trash(const App& app, const CommandCall&, const Args& args) {
  const std::string id = args.text("id");
  Vaults& vaults = app.state<Vaults>();
  RegistryChanges changes(vaults, app);
  // The sync drops a vault whose folder has gone, so such an id is answered as unknown.
  const auto list = sync_managed_vaults(changes);
  auto it = std::find_if(list.begin(), list.end(), [&](const LocalVault& v) { return v.id == id; });
  if (it == list.end()) throw CommandError(std::string(kUnknownVaultText));
  if (!it->managed) throw CommandError(std::string(kTrashLinkedText));
  const stdfs::path folder(it->path);
  // Only a vault folder of the root itself goes to the trash: a hand-edited record such as
  // ".../Korvel/.." counts as managed by its parent but names no vault folder.
  if (!is_listed_name(folder.filename().native())) throw CommandError(std::string(kTrashLinkedText));

  // Let go of the folder before it moves. If the trash then fails, both stay closed although the
  // record remains.
  drop_vault_watcher(vaults, id);
  close_vault_index(vaults, id);

  move_to_trash(app, folder);
  // Reached only if the move did not throw, so a failed move keeps the record. A folder that
  // vanished after the sync makes move_to_trash give false, and the record is removed all the
  // same.
  remove_vault(changes, id);
  return Reply::null();
}

Reply local_vaults_root(const App& app, const CommandCall&, const Args&) {
  return Reply::json_text(json_text::quoted(stored_path_text(managed_vaults_root(app))));
}

Reply local_vaults_reveal(const App& app, const CommandCall&, const Args&) {
  const stdfs::path root = managed_vaults_root(app);
  const std::shared_ptr<Opener> opener = app.platform().opener;
  if (!opener) throw CommandError("no file manager is available");
  if (auto failure = opener->reveal_folder(root)) throw CommandError(*failure);
  return Reply::null();
}

}  // namespace korvel::desktop
