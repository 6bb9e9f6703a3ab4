#include "desktop/src/lib/dispatcher.hpp"

#include <exception>
#include <memory>

#include "desktop/src/lib/worker_pool.hpp"

namespace korvel::desktop {
namespace {

// Delivers the reply; a shell callback that throws must not take the caller (the main loop or a
// worker) down, and the call has been answered either way.
void deliver(const std::function<void(Reply)>& answer, Reply reply) {
  try {
    answer(std::move(reply));
  } catch (...) {
  }
}

}  // namespace

const CommandSpec* find_command(std::span<const CommandSpec> table, std::string_view name) {
  for (const auto& spec : table) {
    if (spec.name == name) return &spec;
  }
  return nullptr;
}

Reply run_command_body(const CommandSpec& spec, const App& app, const CommandCall& call) {
  try {
    Args args(spec.name, call);
    return spec.body(app, call, args);
  } catch (const CommandError& e) {
    return Reply::error(e.what());
  } catch (const std::exception& e) {
    // Also the JSON writer's own error when a value cannot be written.
    return Reply::error(e.what());
  } catch (...) {
    return Reply::error("command " + std::string(spec.name) + " failed");
  }
}

bool dispatch_command(std::span<const CommandSpec> table, const App& app, CommandCall call,
                      std::function<void(Reply)> answer) {
  const CommandSpec* spec = find_command(table, call.name);
  if (spec == nullptr) return false;
  if (!spec->async) {
    deliver(answer, run_command_body(*spec, app, call));
    return true;
  }
  // Shared so that the reply can still be given here if the task cannot be queued.
  auto reply_to = std::make_shared<std::function<void(Reply)>>(std::move(answer));
  auto shared_call = std::make_shared<CommandCall>(std::move(call));
  try {
    run_on_workers([spec, app, shared_call, reply_to]() {
      deliver(*reply_to, run_command_body(*spec, app, *shared_call));
    });
  } catch (...) {
    // Nothing was queued (no worker could start, or no memory): the task never runs.
    deliver(*reply_to, Reply::error("command " + std::string(spec->name) + " could not be started"));
  }
  return true;
}

}  // namespace korvel::desktop
