// Writes the seeded benchmark vault into a folder, for benchmarks and manual checks:
//   kv_gen_vault DIR [NOTES] [SEED]
#include <cstdio>
#include <cstdlib>
#include <string>

#include "bench/fixtures/note_vault.hpp"

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: kv_gen_vault DIR [NOTES] [SEED]\n");
    return 2;
  }
  korvel::bench::NoteVaultOptions options;
  if (argc > 2) options.notes = std::atoi(argv[2]);
  if (argc > 3) options.seed = std::strtoull(argv[3], nullptr, 10);
  const auto vault = korvel::bench::generate_note_vault(argv[1], options);
  std::printf("%zu notes, %llu bytes\n", vault.note_paths.size(), static_cast<unsigned long long>(vault.total_bytes));
  return 0;
}
