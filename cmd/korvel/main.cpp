// korvel: the companion program's entry.
#include <string>
#include <vector>

#include "cmd/korvel/cli.hpp"
#include "internal/cancel/context.hpp"
#include "internal/platform/console.hpp"
#include "internal/platform/signals.hpp"
#include "internal/webhooks/webhooks.hpp"

int main(int argc, char** argv) {
  using namespace korvel;
  // The server packages built in set up their tables at start; no command calls them.
  webhooks::init();
  auto ctx = cancel::Context::background().with_cancel();
  std::vector<std::string> args(argv + 1, argv + argc);
  std::string failure;
  {
    cplatform::SignalCancel signals(ctx);
    try {
      companion::run(ctx, args, companion::Stdio{});
    } catch (const std::exception& e) {
      failure = e.what();
      if (failure.empty()) failure = "unknown error";
    }
  }
  if (!failure.empty()) {
    cplatform::write_all(2, "korvel: " + failure + "\n");
    return 1;
  }
  return 0;
}
