// The companion as a user runs it: spawn the built program, check output and exit code.
#include <gtest/gtest.h>

#include "build_revision.hpp"
#include "testsupport/run_program.hpp"

namespace korvel {
namespace {

testsupport::Result korvel(const std::vector<std::string>& args, std::map<std::string, std::string> env = {}) {
  return testsupport::run_program(KORVEL_BINARY, args, env);
}

TEST(KorvelProgram, VersionPrintsTheBuildRevision) {
  for (const char* word : {"version", "--version"}) {
    auto r = korvel({word});
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.out, std::string("korvel ") + KORVEL_BUILD_REVISION + "\n");
    EXPECT_EQ(r.err, "");
  }
}

TEST(KorvelProgram, HelpForms) {
  for (std::vector<std::string> args : {std::vector<std::string>{}, {"help"}, {"-h"}, {"--help"}}) {
    auto r = korvel(args);
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.out.rfind("korvel \xE2\x80\x94 Korvel command-line tool\n\nUsage:\n  korvel login", 0), 0u) << r.out;
    EXPECT_NE(r.out.find("\n                                             Sync a folder with a vault (name or ID)\n"),
              std::string::npos);
    EXPECT_NE(r.out.find("  KORVEL_SERVER      API server for KORVEL_TOKEN (default https://"), std::string::npos);
    EXPECT_EQ(r.err, "");
  }
}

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

}  // namespace
}  // namespace korvel
