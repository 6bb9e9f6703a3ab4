/*
 * Runs the command in-process over pipes and checks what it prints or throws. Input is written and
 * closed before the command starts, so a run ends by itself when it reaches the end of input, and
 * output is read after it has returned. Env and TempDir give each test its own environment values
 * and folders. The desktop tests point the configuration folder at a temporary one and rewrite its
 * files between calls.
 */
#include "internal/mcp/cmd.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

#include "internal/mcp/testing/server.hpp"

namespace korvel::mcp {
namespace {

using namespace korvel::mcp::testing;

// Pipes for the command's standard streams; what it wrote is read back after it returns.
struct Pipes {
  // A descriptor is set to -1 once closed, so the destructor does not close it a second time.
  int in[2], out[2], err[2];
  Pipes() {
    if (::pipe(in) || ::pipe(out) || ::pipe(err)) throw std::runtime_error("pipe");
  }
  ~Pipes() {
    for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]}) {
      if (fd >= 0) ::close(fd);
    }
  }
  CommandIO io() const { return {in[0], out[1], err[1]}; }
  // Everything is written before anyone reads, so the text has to fit in the pipe's buffer.
  // Closing the write end is what lets the command see the end of its input.
  void feed(const std::string& s) {
    if (::write(in[1], s.data(), s.size()) != static_cast<ssize_t>(s.size())) throw std::runtime_error("write");
    ::close(in[1]);
    in[1] = -1;
  }
  // The test's own write end must be closed first, or read would wait for more data instead of
  // returning 0.
  std::string read_all(int& write_end, int read_end) {
    ::close(write_end);
    write_end = -1;
    std::string s;
    char buf[4096];
    ssize_t n;
    while ((n = ::read(read_end, buf, sizeof buf)) > 0) s.append(buf, static_cast<size_t>(n));
    return s;
  }
};

// Runs the command with input already at its end and returns the error text. The placeholder makes
// an unexpected success show up as a failed comparison rather than an empty string.
std::string run_error(const std::vector<std::string>& args, std::string* err_out = nullptr) {
  Pipes p;
  p.feed("");
  std::string error = "(no error)";
  try {
    cmd_mcp(cancel::Context::background(), args, p.io(), "test");
  } catch (const std::exception& e) {
    error = e.what();
  }
  std::string err = p.read_all(p.err[1], p.err[0]);
  if (err_out) *err_out = err;
  return error;
}

// Sets a variable, or removes it when value is nothing, and puts the earlier state back on
// destruction. Several for one name may nest, because they are undone in reverse order.
struct Env {
  std::string name;
  std::optional<std::string> old;
  Env(std::string n, const std::optional<std::string>& value) : name(std::move(n)) {
    if (const char* v = std::getenv(name.c_str())) old = v;
    if (value) {
      ::setenv(name.c_str(), value->c_str(), 1);
    } else {
      ::unsetenv(name.c_str());
    }
  }
  ~Env() {
    if (old) {
      ::setenv(name.c_str(), old->c_str(), 1);
    } else {
      ::unsetenv(name.c_str());
    }
  }
};

TEST(McpCommand, StartUpErrors) {
  TempDir v;
  const std::string usage = "usage: korvel mcp -vault DIR [-read-only], or korvel mcp -app-vaults";
  // With no flags at all and with two folders the command gives the same usage error, as it wants
  // exactly one.
  EXPECT_EQ(run_error({}), usage);
  EXPECT_EQ(run_error({"-vault", v.path().string(), "-vault", v.path().string()}), usage);
  EXPECT_EQ(run_error({"-vault", "/nonexistent/kv-vault"}).find("/nonexistent/kv-vault") != std::string::npos, true);

  std::string err;
  EXPECT_EQ(run_error({"-bogus"}, &err), "flag provided but not defined: -bogus");
  // The help texts go to the error stream, not into the exception's message.
  EXPECT_NE(err.find("the vault folder (with -listen: ID=DIR, repeated)"), std::string::npos) << err;
  EXPECT_NE(err.find("serve every vault of the Korvel desktop app"), std::string::npos) << err;

  Env token("KORVEL_MCP_TOKEN", std::nullopt);
  // The token is unset here too, so this also shows that the address is checked first.
  EXPECT_EQ(run_error({"-listen", "localhost:7373"}), "-listen: must be a loopback address, such as 127.0.0.1:7373");
  EXPECT_EQ(run_error({"-listen", "127.0.0.1:0", "-vault", "w=" + v.path().string()}),
            "set KORVEL_MCP_TOKEN to the token clients must send");
  // A token of 31 characters gets past the test for an empty one, so the malformed arguments below
  // are reached; with valid arguments it then fails for being one character short.
  Env set("KORVEL_MCP_TOKEN", std::string(31, 'k'));
  EXPECT_EQ(run_error({"-listen", "127.0.0.1:0", "-vault", v.path().string()}),
            "-vault \"" + v.path().string() + "\": with -listen, give ID=DIR");
  EXPECT_EQ(run_error({"-listen", "127.0.0.1:0", "-vault", "w=" + v.path().string(), "-vault-listen", "w"}),
            "-vault-listen \"w\": give ID=ADDR");
  // The IPv6 loopback address is ::1, so ::2 is refused.
  EXPECT_EQ(run_error({"-listen", "127.0.0.1:0", "-vault", "w=" + v.path().string(), "-vault-listen", "w=[::2]:1"}),
            "-vault-listen w: must be a loopback address, such as 127.0.0.1:7373");
  EXPECT_EQ(run_error({"-listen", "127.0.0.1:0", "-vault", "w=" + v.path().string()}),
            "mcp: the token must be at least 32 characters");
  Env good("KORVEL_MCP_TOKEN", std::string(32, 'k'));
  // At 32 characters the token is accepted, and the failure moves on to the missing folder. Only
  // the prefix naming the vault is compared.
  EXPECT_EQ(run_error({"-listen", "127.0.0.1:0", "-vault", "w=/nonexistent/kv-vault"}).substr(0, 13), "mcp: vault w:");
}

TEST(McpCommand, StdioServesUntilInputEnds) {
  TempDir v;
  v.write("A.md", "# A\n");
  Pipes p;
  // The whole session is queued at once: the handshake, its notification and one call. The last
  // reply must still be written although the input has already ended.
  p.feed(
      "{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"initialize\",\"params\":{\"protocolVersion\":\"2025-06-18\","
      "\"capabilities\":{},\"clientInfo\":{\"name\":\"t\",\"version\":\"1\"}}}\n"
      "{\"jsonrpc\":\"2.0\",\"method\":\"notifications/initialized\"}\n"
      "{\"jsonrpc\":\"2.0\",\"id\":2,\"method\":\"tools/call\",\"params\":{\"name\":\"list_vaults\"}}\n");
  // With -app-vaults, one -vault still serves that folder alone.
  cmd_mcp(cancel::Context::background(), {"-app-vaults", "-vault", v.path().string(), "-read-only"}, p.io(), "rev");
  std::string out = p.read_all(p.out[1], p.out[0]);
  EXPECT_NE(out.find("\"serverInfo\":{\"name\":\"korvel\",\"title\":\"Korvel\",\"version\":\"rev\"}"), std::string::npos)
      << out;
  // The tool's result is JSON text inside a JSON string, which is why its quotes appear escaped in
  // the output. The id is the fixed "local".
  EXPECT_NE(out.find("{\\\"vaults\\\":[{\\\"id\\\":\\\"local\\\",\\\"name\\\":\\\""), std::string::npos) << out;
}

TEST(McpCommand, HttpPrintsServingLineAndEndsWithInput) {
  TempDir v;
  Env token("KORVEL_MCP_TOKEN", std::string(40, 'k'));
  Pipes p;
  // The input is at its end from the start, so the server stops as soon as the reading thread
  // notices; the serving line has to be printed all the same.
  p.feed("");
  cmd_mcp(cancel::Context::background(), {"-listen", "127.0.0.1:0", "-vault", "w=" + v.path().string()}, p.io(), "rev");
  std::string err = p.read_all(p.err[1], p.err[0]);
  // The comparison stops after "127", before the port, which port 0 leaves to the system to
  // choose.
  EXPECT_EQ(err.substr(0, 44), "korvel mcp: serving 1 vault(s) on http://127") << err;
}

TEST(DesktopVaults, ReadsTheAppsListAndExclusions) {
  TempDir home, one, two;
  // XDG_CONFIG_HOME moves the user's configuration folder into the temporary one, so the real
  // vault list is never touched.
  Env xdg("XDG_CONFIG_HOME", home.path().string());
  std::string app = std::string(KORVEL_APP_IDENTIFIER) + "/";
  auto error = [] {
    try {
      desktop_vaults();
    } catch (const std::exception& e) {
      return std::string(e.what());
    }
    return std::string("(no error)");
  };
  EXPECT_EQ(error(), "the Korvel desktop app has no vaults here yet: open " + home.path().string() + "/" + app +
                         "vaults.json: no such file or directory");
  // Valid JSON of the wrong shape is an error for the vault list, in contrast to the settings file
  // further down.
  home.write(app + "vaults.json", "{\"id\": 1}");
  EXPECT_EQ(error().substr(0, 38), "reading the desktop app's vault list: ");
  // The first entry mixes the case of its keys and carries fields the reader does not use; the
  // third names a folder that does not exist and must be dropped.
  home.write(app + "vaults.json", "[{\"ID\":\"a\",\"Name\":\"One\",\"PATH\":\"" + one.path().string() +
                                    "\",\"remoteId\":null,\"managed\":false},"
                                    "{\"id\":\"b\",\"name\":\"Two\",\"path\":\"" + two.path().string() + "\"},"
                                    "{\"id\":\"c\",\"name\":\"Gone\",\"path\":\"/nonexistent/kv\"}]");
  auto all = desktop_vaults();
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ(all[0].id, "a");
  EXPECT_EQ(all[0].name, "One");
  EXPECT_EQ(all[0].dir, one.path().string());
  EXPECT_EQ(all[1].id, "b");

  // The keys match in any case but the ids do not, so "A" leaves vault "a" served and only "b"
  // goes.
  home.write(app + "settings.json", "{\"MCP\":{\"ExcludedVaults\":[\"b\",\"A\"]}}");
  auto kept = desktop_vaults();
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_EQ(kept[0].id, "a");
  // Excluding every usable vault is an error, not an empty result.
  home.write(app + "settings.json", "{\"mcp\":{\"excludedVaults\":[\"a\",\"b\"]}}");
  EXPECT_EQ(error(), "the Korvel desktop app has no vault folders for AI tools yet");
  // A string where a list belongs excludes nothing, and neither does text that is not JSON.
  home.write(app + "settings.json", "{\"mcp\":{\"excludedVaults\":\"a\"}}");
  EXPECT_EQ(desktop_vaults().size(), 2u);
  home.write(app + "settings.json", "{broken");
  EXPECT_EQ(desktop_vaults().size(), 2u);

  // Only regular files are read: a FIFO (which would wait for a writer) or a link to a device
  // (which would never end) in place of a file is refused at once.
  const auto settings = home.path() / app / "settings.json";
  // mkfifo and create_symlink fail on an existing name, so the previous file is removed before
  // each replacement.
  stdfs::remove(settings);
  ASSERT_EQ(::mkfifo(settings.c_str(), 0600), 0);
  // For the settings a refused file means no exclusions, so both vaults are back.
  EXPECT_EQ(desktop_vaults().size(), 2u);
  stdfs::remove(settings);
  stdfs::create_symlink("/dev/zero", settings);
  EXPECT_EQ(desktop_vaults().size(), 2u);

  const auto list = home.path() / app / "vaults.json";
  const std::string shown = list.string();
  stdfs::remove(list);
  ASSERT_EQ(::mkfifo(list.c_str(), 0600), 0);
  // The same refusal on the vault list does reach the caller, worded as a failed read.
  EXPECT_EQ(error(), "the Korvel desktop app has no vaults here yet: read " + shown + ": not a regular file");
  stdfs::remove(list);
  stdfs::create_symlink("/dev/zero", list);
  EXPECT_EQ(error(), "the Korvel desktop app has no vaults here yet: read " + shown + ": not a regular file");
  stdfs::remove(list);
  // A directory has its own error code and so keeps the system's text instead of "not a regular
  // file".
  stdfs::create_directory(list);
  EXPECT_EQ(error(), "the Korvel desktop app has no vaults here yet: read " + shown + ": is a directory");
}

}  // namespace
}  // namespace korvel::mcp
