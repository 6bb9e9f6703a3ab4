#pragma once
// The desktop program's spine: the run function that assembles the application on the GTK shell,
// the set-up once it has started, the main window's close handling, the run-exit handling and the
// two background threads (start-up work, and the smoke test).
#include <optional>
#include <string>

#include "desktop/app/gtk_shell.hpp"
#include "desktop/app/lifecycle.hpp"
#include "desktop/context/context.hpp"
#include "desktop/src/lib/app.hpp"

namespace korvel::desktop {

// The process entry's only work: hands over to run_app and gives its exit code.
int desktop_main(int argc, char** argv);

// Runs the program until an exit is requested; gives the exit code. Fatal start failures end the
// process with exit code 101 and their message on standard error.
int run_app(int argc, char** argv);

// Once the application has started, on the main thread. Gives an error text when set-up fails.
std::optional<std::string> setup_app(const App& app, GtkShell& shell, const context::AppContext& context);

// The smoke-test thread: after 3 s, reports whether the main window exists and ends the program.
void smoke_test(App app, GtkShell* shell);

}  // namespace korvel::desktop
