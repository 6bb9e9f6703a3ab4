#pragma once
// The index commands. All four are asynchronous: the dispatcher runs them on a worker thread,
// and each holds the index lock of Vaults from its start until its reply is built.
#include "desktop/src/lib/command.hpp"

namespace korvel::desktop {

// {"id"} -> {"indexed","removed","total","ms"}
Reply index_sync(const App& app, const CommandCall& call, const Args& args);
// {"id","paths"} -> the number of paths handled
Reply index_update(const App& app, const CommandCall& call, const Args& args);
// {"id","query","limit"} -> [{"path","score","snippet","line"}...]
Reply index_search(const App& app, const CommandCall& call, const Args& args);
// {"id"} -> [{"path","links","tags"}...]
Reply index_links(const App& app, const CommandCall& call, const Args& args);

}  // namespace korvel::desktop
