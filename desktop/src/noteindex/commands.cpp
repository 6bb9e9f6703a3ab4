/*
 * Turns the four index commands into calls on the note index. Each one reads its arguments first,
 * then, inside the guarded body, locks the vault's index, runs the operation and builds the JSON
 * reply. The lock object is local to that body, so the reply is finished before the lock goes, and
 * a failure of any step reaches the caller as a CommandError.
 */
#include "desktop/src/noteindex/commands.hpp"

#include "desktop/src/noteindex/links.hpp"
#include "desktop/src/noteindex/lock.hpp"
#include "desktop/src/noteindex/replies.hpp"
#include "desktop/src/noteindex/search.hpp"
#include "desktop/src/noteindex/sync.hpp"
#include "desktop/src/vaults/paths.hpp"

namespace korvel::desktop {

namespace {

// Runs a body and turns every failure into the command's text. The index lock lives inside the
// body, so it is released before the error leaves.
template <class Fn>
Reply guarded(Fn&& fn) {
  try {
    return fn();
  } catch (const CommandError&) {
    // Already carries the command's text, so it passes through unchanged and is not converted by
    // error_text.
    throw;
  } catch (const std::exception& e) {
    throw CommandError(error_text(e));
  }
}

}  // namespace

Reply index_sync(const App& app, const CommandCall&, const Args& args) {
  // Read outside the guarded body, so a bad argument fails before the lock is taken or an index
  // opened.
  const std::string id = args.text("id");
  return guarded([&] {
    auto locked = lock_note_index(app.state<Vaults>(), app, id);
    const auto report = noteindex::sync_index(*locked.index, locked.folder, vault_files());
    return Reply::json(noteindex::to_json(report));
  });
}

Reply index_update(const App& app, const CommandCall&, const Args& args) {
  const std::string id = args.text("id");
  const std::vector<std::string> paths = args.text_list("paths");
  return guarded([&] {
    auto locked = lock_note_index(app.state<Vaults>(), app, id);
    const auto count = noteindex::update_index(*locked.index, locked.folder, vault_files(), paths);
    return Reply::json(Json(count));
  });
}

Reply index_search(const App& app, const CommandCall&, const Args& args) {
  const std::string id = args.text("id");
  const std::string query = args.text("query");
  const std::uint64_t limit = args.unsigned_integer("limit");
  return guarded([&] {
    auto locked = lock_note_index(app.state<Vaults>(), app, id);
    const auto& folder = locked.folder;
    // The callback below uses this reader and a reference into the lock object, so both must
    // outlive the search.
    const auto read = vault_files().read;
    const auto hits = noteindex::search_notes(*locked.index, query, limit,
                                              [&](const std::string& path) { return read(folder, path); });
    return Reply::json(noteindex::to_json(hits));
  });
}

Reply index_links(const App& app, const CommandCall&, const Args& args) {
  const std::string id = args.text("id");
  return guarded([&] {
    auto locked = lock_note_index(app.state<Vaults>(), app, id);
    // Works from the index alone; the vault's files are not read.
    return Reply::json(noteindex::to_json(noteindex::list_note_links(*locked.index)));
  });
}

}  // namespace korvel::desktop
