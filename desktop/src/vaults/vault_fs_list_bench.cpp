// How long vault_fs_list takes over a vault of 20,000 files: the lookup, the walk and the reply.
// The tree is generated from a fixed seed, so every run lists the same names.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <random>

#include "desktop/testing/app.hpp"
#include "desktop/src/vaults/commands.hpp"
#include "desktop/src/vaults/files.hpp"
#include "desktop/src/vaults/registry.hpp"

namespace korvel::desktop {
namespace {

namespace stdfs = std::filesystem;

// 20,000 notes spread over folders up to four levels deep, with a few names the walk skips.
void make_tree(const stdfs::path& root, int files) {
  std::mt19937 rng(20000);
  std::vector<stdfs::path> folders{root};
  for (int i = 0; i < 400; ++i) {
    const stdfs::path parent = folders[rng() % folders.size()];
    stdfs::path dir = parent / ("folder " + std::to_string(i));
    if (std::distance(root.begin(), root.end()) + 4 < std::distance(dir.begin(), dir.end())) dir = root / ("top " + std::to_string(i));
    stdfs::create_directories(dir);
    folders.push_back(dir);
  }
  for (int i = 0; i < files; ++i) {
    const stdfs::path& dir = folders[rng() % folders.size()];
    std::ofstream(dir / ("note " + std::to_string(i) + ".md")) << "# Note " << i << "\n";
  }
  stdfs::create_directories(root / ".git");
  std::ofstream(root / ".git" / "config") << "x";
  std::ofstream(root / "~$korvel-0123") << "x";
}

void BM_VaultFsList20k(benchmark::State& state) {
  testing::TestApp t;
  auto vaults = std::make_shared<Vaults>();
  t.app.manage(vaults);
  const stdfs::path folder = t.root.path() / "vault";
  make_tree(folder, 20000);
  const std::string id = vault_id_text();
  save_vault_registry(*vaults, t.app, {{id, "vault", folder.string(), std::nullopt, false}});
  CommandCall call;
  call.name = "vault_fs_list";
  call.payload = nlohmann::json{{"id", id}};
  const Args args(call.name, call.payload);
  std::size_t bytes = 0;
  for (auto _ : state) {
    const Reply reply = vault_fs_list(t.app, call, args);
    bytes = reply.body.size();
    benchmark::DoNotOptimize(reply.body.data());
  }
  state.counters["reply_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_VaultFsList20k)->Unit(benchmark::kMillisecond);

// The walk alone, to tell its share from the reply's.
void BM_WalkVaultFiles20k(benchmark::State& state) {
  testing::TempDir dir;
  make_tree(dir.path() / "vault", 20000);
  const stdfs::path folder = stdfs::canonical(dir.path() / "vault");
  for (auto _ : state) {
    auto entries = walk_vault_files(folder);
    benchmark::DoNotOptimize(entries.data());
  }
}
BENCHMARK(BM_WalkVaultFiles20k)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace korvel::desktop

BENCHMARK_MAIN();
