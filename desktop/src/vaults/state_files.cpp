#include "desktop/src/vaults/state_files.hpp"

#include "common/random.hpp"
#include "common/fs.hpp"
#include "desktop/src/lib/command.hpp"
#include "desktop/src/vaults/registry.hpp"

namespace korvel::desktop {
namespace stdfs = std::filesystem;

// The web interface keeps its sync state with the server here.
stdfs::path vault_state_dir(const App& app) { return app_folder(app, "vault-state"); }

stdfs::path vault_state_file(const stdfs::path& state_dir, std::string_view id) {
  // The id comes from the page (and the registry may have been edited by hand): it names a file
  // only when it cannot reach outside the state folder.
  if (!rnd::is_file_safe_id(id)) throw CommandError("invalid vault id");
  return state_dir / (std::string(id) + ".json");
}

}  // namespace korvel::desktop
