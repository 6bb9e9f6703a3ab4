// The companion as a user runs it: spawn the built program, check output and exit code.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "build_revision.hpp"
#include "common/fs.hpp"
#include "testsupport/temp_dir.hpp"
#include "testsupport/run_program.hpp"

namespace korvel {
namespace {

// Sharing the namespace's name does no harm: a name before :: is looked up without regard to
// functions, so korvel::fs still resolves.
testsupport::Result korvel(const std::vector<std::string>& args, std::map<std::string, std::string> env = {}) {
  return testsupport::run_program(KORVEL_BINARY, args, env);
}

// Compares with the revision constant compiled into the test, so program and test must come from
// the same build.
TEST(KorvelProgram, VersionPrintsTheBuildRevision) {
  for (const char* word : {"version", "--version"}) {
    auto r = korvel({word});
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.out, std::string("korvel ") + KORVEL_BUILD_REVISION + "\n");
    EXPECT_EQ(r.err, "");
  }
}

TEST(KorvelProgram, HelpForms) {
  // The first entry is the call without arguments. It also names the element type, which the
  // braced entries after it need.
  for (std::vector<std::string> args : {std::vector<std::string>{}, {"help"}, {"-h"}, {"--help"}}) {
    auto r = korvel(args);
    EXPECT_EQ(r.code, 0);
    // Searching backwards from position 0 can match just at the start, which makes this a prefix
    // test.
    EXPECT_EQ(r.out.rfind("korvel \xE2\x80\x94 Korvel command-line tool\n\nUsage:\n  korvel login", 0), 0u) << r.out;
    EXPECT_NE(r.out.find("\n                                             Sync a folder with a vault (name or ID)\n"),
              std::string::npos);
    // Stops at the scheme, so the test does not depend on the default server's address.
    EXPECT_NE(r.out.find("  KORVEL_SERVER      API server for KORVEL_TOKEN (default https://"), std::string::npos);
    EXPECT_EQ(r.err, "");
  }
}

// Commands and subcommands match by exact case, and each failure leaves standard output empty. A
// newline in the command is shown as an escape, which keeps the message on one line.
TEST(KorvelProgram, CommandErrors) {
  struct Case {
    std::vector<std::string> args;
    std::string err;
  };
  const Case cases[] = {
      {{"Help"}, "korvel: unknown command \"Help\"; run korvel --help\n"},
      {{"LOGIN"}, "korvel: unknown command \"LOGIN\"; run korvel --help\n"},
      {{"sync\n"}, "korvel: unknown command \"sync\\n\"; run korvel --help\n"},
      {{"vault"}, "korvel: usage: korvel vault list\n"},
      {{"vault", "show"}, "korvel: usage: korvel vault list\n"},
      {{"vault", "List"}, "korvel: usage: korvel vault list\n"},
  };
  for (const auto& c : cases) {
    auto r = korvel(c.args);
    EXPECT_EQ(r.code, 1) << c.err;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, c.err);
  }
}

// A note an AI tool writes survives a power cut: after the note is renamed into place, its folder
// is flushed too (else the rename may be lost and the old note come back).
TEST(KorvelProgram, McpNoteWritesFlushTheirFolder) {
  if (std::system("strace -V >/dev/null 2>&1") != 0) GTEST_SKIP() << "strace is not available";
  testsupport::TempDir tmp;
  const std::string vault = (tmp.path() / "v").string(), log = (tmp.path() / "strace.log").string();
  std::filesystem::create_directories(tmp.path() / "v/Inbox");
  // One JSON message per line: the handshake, its notification, which has no id and so gets no
  // reply, and the call that writes the note.
  const std::string input =
      R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":"2025-06-18","capabilities":{},)"
      R"("clientInfo":{"name":"t","version":"1"}}})" "\n"
      R"({"jsonrpc":"2.0","method":"notifications/initialized"})" "\n"
      R"({"jsonrpc":"2.0","id":2,"method":"tools/call","params":{"name":"create_note","arguments":)"
      R"({"path":"Inbox/Idea.md","content":"idea\n"}}})" "\n";
  // With -y strace prints the path behind each descriptor, without which the folder's fsync could
  // not be recognised; -f follows threads and children, and -o keeps the trace out of the
  // program's own output.
  auto r = testsupport::run_program("/usr/bin/strace",
                                    {"-f", "-qq", "-y", "-o", log, "-e", "trace=rename,renameat,renameat2,fsync",
                                     KORVEL_BINARY, "mcp", "-vault", vault},
                                    {}, input, {}, testsupport::kill_after(std::chrono::seconds(60)));
  ASSERT_EQ(r.code, 0) << r.err;
  ASSERT_EQ(korvel::fs::read_file(tmp.path() / "v/Inbox/Idea.md"), "idea\n");
  const std::string trace = korvel::fs::read_file(log);
  // The closing quote and parenthesis match the note as the last argument, the target of the
  // rename, and not the temporary source name.
  const size_t renamed = trace.find("Idea.md\")");
  ASSERT_NE(renamed, std::string::npos) << trace;
  // The search starts at the rename, so a flush of the folder before it does not count. "= 0"
  // requires the call to have succeeded.
  EXPECT_NE(trace.find("<" + vault + "/Inbox>) = 0", renamed), std::string::npos) << trace;
}

}  // namespace
}  // namespace korvel
