/*
 * Runs argument lists through the flag parser and compares the values, leftover arguments, error
 * text and printed listing. The parsing cases share one helper that builds a new set for each
 * call, so no value carries over from one list to the next. The listing, exit code and is_set
 * cases build their own sets, as they need other flags or another error mode. Where printed text
 * is compared, it is captured in a string stream.
 */
#include "internal/flags/flags.hpp"

#include <gtest/gtest.h>

#include <sstream>

namespace korvel::flags {
namespace {

// Holds copies of what one parse left behind, so a test can look at them after the FlagSet is
// gone.
struct Parsed {
  std::string server, token;
  bool watch = false;
  int64_t n = 0;
  std::vector<std::string> vaults;
  std::vector<std::string> rest;
  std::string error;  // empty when the parse succeeded
  std::string output;
};

// Registers five flags on a set named sync and parses args. A FlagError becomes text in the
// result, so failures can be compared by value.
Parsed parse(std::vector<std::string> args) {
  FlagSet fs("sync", ErrorHandling::ContinueOnError);
  std::ostringstream out;
  // The set keeps only this pointer, so the stream has to stay alive through the parse.
  fs.set_output(&out);
  auto* server = fs.add_string("server", "", "API server");
  auto* token = fs.add_string("token-file", "", "file holding a token");
  auto* watch = fs.add_bool("watch", false, "keep syncing");
  auto* n = fs.add_int("n", 0, "count");
  auto* vaults = fs.add_strings("vault", "a vault (repeated)");
  Parsed p;
  try {
    fs.parse(args);
  } catch (const FlagError& e) {
    p.error = e.what();
  }
  p.server = *server;
  p.token = *token;
  p.watch = *watch;
  p.n = *n;
  p.vaults = *vaults;
  p.rest = fs.args();
  p.output = out.str();
  return p;
}

TEST(FlagSet, ValueForms) {
  using V = std::vector<std::string>;
  auto p = parse({"-server", "http://a", "--token-file=t", "-watch", "VAULT", "DIR"});
  EXPECT_EQ(p.error, "");
  EXPECT_EQ(p.server, "http://a");
  EXPECT_EQ(p.token, "t");
  EXPECT_TRUE(p.watch);
  EXPECT_EQ(p.rest, (V{"VAULT", "DIR"}));

  // A switch never takes the next argument; "=value" uses ParseBool's words.
  p = parse({"-watch", "false", "x"});
  EXPECT_TRUE(p.watch);
  EXPECT_EQ(p.rest, (V{"false", "x"}));
  p = parse({"-watch=F"});
  EXPECT_FALSE(p.watch);
  p = parse({"--watch=TRUE"});
  EXPECT_TRUE(p.watch);

  // Parsing stops at the first non-flag; "--" is consumed; a lone "-" is a positional argument.
  p = parse({"VAULT", "-watch"});
  EXPECT_FALSE(p.watch);
  EXPECT_EQ(p.rest, (V{"VAULT", "-watch"}));
  p = parse({"--", "-watch"});
  EXPECT_EQ(p.rest, (V{"-watch"}));
  p = parse({"-", "x"});
  EXPECT_EQ(p.rest, (V{"-", "x"}));

  // A value may itself look like a flag or be empty; "=" splits at the first one.
  p = parse({"-server", "-watch", "-token-file=", "-vault", "a=b=c", "-vault=d"});
  EXPECT_EQ(p.error, "");
  // A text flag takes the next argument whatever it looks like, so -watch is a value here and not
  // a switch.
  EXPECT_EQ(p.server, "-watch");
  EXPECT_EQ(p.token, "");
  // a=b=c is an argument of its own, so none of its equals signs splits it; the two uses append in
  // order.
  EXPECT_EQ(p.vaults, (V{"a=b=c", "d"}));

  // The 0x prefix selects base 16: 1 * 16 + 15 = 31.
  p = parse({"-n", "0x1F"});
  EXPECT_EQ(p.n, 31);
  p = parse({"-n=-12"});
  EXPECT_EQ(p.n, -12);
}

TEST(FlagSet, GoMessages) {
  struct Case {
    std::vector<std::string> args;
    std::string error;
  };
  // Messages about a flag name it with one dash and without its =value, so --nope=1 is reported as
  // -nope, while syntax errors repeat the argument as typed. The 20-digit number is well formed
  // but above the int64_t maximum, hence a range error and not a parse error.
  const Case cases[] = {
      {{"-x"}, "flag provided but not defined: -x"},
      {{"--nope=1"}, "flag provided but not defined: -nope"},
      {{"-server"}, "flag needs an argument: -server"},
      {{"-watch=maybe"}, "invalid boolean value \"maybe\" for -watch: parse error"},
      {{"-n", "ten"}, "invalid value \"ten\" for flag -n: parse error"},
      {{"-n", "99999999999999999999"}, "invalid value \"99999999999999999999\" for flag -n: value out of range"},
      {{"---watch"}, "bad flag syntax: ---watch"},
      {{"-=x"}, "bad flag syntax: -=x"},
      {{"-h"}, "flag: help requested"},
      {{"--help"}, "flag: help requested"},
  };
  for (const auto& c : cases) {
    auto p = parse(c.args);
    EXPECT_EQ(p.error, c.error) << c.args[0];
    // The parser prints its message (not for help) and then the usage listing.
    std::string want_start = c.error == "flag: help requested" ? "" : c.error + "\n";
    // Searching backwards from position 0 can match only at the start, which makes this a prefix
    // test.
    EXPECT_EQ(p.output.rfind(want_start + "Usage of sync:\n", 0), 0u) << p.output;
  }
}

// Compares the whole listing: flags come in name order, empty and false defaults are left out, and
// the back-quoted PORT replaces the type word.
TEST(FlagSet, UsageListing) {
  FlagSet fs("login", ErrorHandling::ContinueOnError);
  std::ostringstream out;
  fs.set_output(&out);
  fs.add_string("server", "https://api.example", "API server");
  fs.add_string("email", "", "account email");
  fs.add_bool("v", false, "verbose");
  fs.add_bool("read-only", false, "only offer tools that read notes");
  fs.add_int("port", 7373, "the `PORT` to use");
  fs.add_strings("vault", "the vault folder\n(repeated)");
  EXPECT_THROW(fs.parse({"-h"}), FlagError);
  EXPECT_EQ(out.str(),
            "Usage of login:\n"
            "  -email string\n"
            "    \taccount email\n"
            "  -port PORT\n"
            "    \tthe PORT to use (default 7373)\n"
            "  -read-only\n"
            "    \tonly offer tools that read notes\n"
            "  -server string\n"
            "    \tAPI server (default \"https://api.example\")\n"
            "  -v\tverbose\n"
            "  -vault value\n"
            "    \tthe vault folder\n"
            "    \t(repeated)\n");
}

TEST(FlagSet, ExitOnErrorExitsWithGoCodes) {
  for (auto [arg, code] : {std::pair<std::string, int>{"-h", 0}, {"-bad", 2}}) {
    FlagSet fs("x", ErrorHandling::ExitOnError);
    std::ostringstream out;
    fs.set_output(&out);
    // Neither expected code is -1, so an exit function that was not called shows up as a mismatch.
    int got = -1;
    fs.set_exit_function([&](int c) { got = c; });
    // The replacement exit function returns instead of ending the process, and parse must then
    // still throw.
    EXPECT_THROW(fs.parse({arg}), FlagError);
    EXPECT_EQ(got, code) << arg;
  }
}

TEST(FlagSet, IsSetAndParseBool) {
  FlagSet fs("x", ErrorHandling::ContinueOnError);
  fs.add_string("a", "", "");
  fs.add_string("b", "", "");
  // This sets the value to its own default, so is_set has to follow the use of the flag, not a
  // change of value.
  fs.parse({"-a="});
  EXPECT_TRUE(fs.is_set("a"));
  EXPECT_FALSE(fs.is_set("b"));
  EXPECT_EQ(parse_bool("True"), true);
  EXPECT_EQ(parse_bool("0"), false);
  EXPECT_EQ(parse_bool("yes"), std::nullopt);
  EXPECT_EQ(parse_bool("tRUE"), std::nullopt);
}

}  // namespace
}  // namespace korvel::flags
