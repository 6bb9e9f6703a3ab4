// Build-time generator of the embedded web files: reads every regular file under a folder,
// compresses each as one Brotli stream, and writes
//   - a blob with the compressed bodies one after another,
//   - a C++ source with the table (sorted by key) that points into the blob, which the source
//     pulls in with the assembler's .incbin (a 10 MB byte-array initialiser would be slow to compile),
//   - the content-security hash sources: one per script file, and per HTML file one per inline
//     script, so that the served policy lets exactly those scripts run,
//   - a depfile naming every file and folder read, so that the build reruns it on any change.
//
// usage: embed_gen <folder> <out.cpp> <out.bin> <symbol> <out.d>
#include <brotli/encode.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "desktop/context/content_types.hpp"
#include "desktop/context/script_hashes.hpp"

namespace fs = std::filesystem;

namespace {

struct Entry {
  std::string key;
  fs::path path;
  std::string content;
  std::string compressed;
  std::vector<std::string> inline_hashes;  // HTML files only
};

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path.string());
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Fonts and images are compressed already: the slowest setting would win nothing on them.
int quality_for(std::string_view key) {
  for (std::string_view ext : {".woff2", ".woff", ".png", ".jpg", ".jpeg", ".gif", ".webp"}) {
    if (key.ends_with(ext)) return 1;
  }
  return BROTLI_MAX_QUALITY;
}

std::string compress(const std::string& data, int quality) {
  std::string out(BrotliEncoderMaxCompressedSize(data.size()) + 16, '\0');
  std::size_t size = out.size();
  if (!BrotliEncoderCompress(quality, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, data.size(),
                             reinterpret_cast<const std::uint8_t*>(data.data()), &size,
                             reinterpret_cast<std::uint8_t*>(out.data()))) {
    throw std::runtime_error("brotli compression failed");
  }
  out.resize(size);
  return out;
}

// A C++ string literal of arbitrary bytes.
std::string cxx_literal(std::string_view text) {
  std::string out = "\"";
  for (unsigned char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c >= 0x20 && c < 0x7f) {
      out += static_cast<char>(c);
    } else {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\%03o", c);
      out += buf;
    }
  }
  return out + "\"";
}

// A path in a Makefile-style depfile: spaces, '#' and '$' escaped.
std::string dep_path(const fs::path& path) {
  std::string out;
  for (char c : path.string()) {
    if (c == ' ' || c == '#' || c == '\\') out += '\\';
    if (c == '$') out += '$';
    out += c;
  }
  return out;
}

void write_file(const fs::path& path, const std::string& content) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << content;
  if (!out.flush()) throw std::runtime_error("cannot write " + path.string());
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 6) {
    std::cerr << "usage: embed_gen <folder> <out.cpp> <out.bin> <symbol> <out.d>\n";
    return 2;
  }
  const fs::path root = argv[1];
  const fs::path out_cpp = argv[2];
  const fs::path out_bin = argv[3];
  const std::string symbol = argv[4];
  const fs::path out_dep = argv[5];

  try {
    std::error_code ec;
    if (!fs::is_directory(root, ec) || !fs::is_regular_file(root / "index.html", ec)) {
      std::cerr << "korvel: the desktop build of the web interface is missing (no " << (root / "index.html").string()
                << ").\nkorvel: build it first with: npm --prefix web run build:desktop\n";
      return 1;
    }

    std::vector<Entry> entries;
    std::vector<fs::path> folders{root};
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
      const auto status = it->symlink_status();
      if (fs::is_directory(status)) {
        folders.push_back(it->path());
        continue;
      }
      // Regular files only: a link or special file in the build output is not ours to embed.
      if (!fs::is_regular_file(status)) continue;
      std::string key;
      for (const auto& part : fs::relative(it->path(), root)) key += "/" + part.string();
      entries.push_back({std::move(key), it->path(), {}, {}});
    }
    std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.key < b.key; });

    // Quality 11 is slow on megabytes of scripts: spread the files over a few threads.
    std::atomic<std::size_t> next{0};
    std::mutex error_mutex;
    std::string error;
    const unsigned workers = std::max(1u, std::min(4u, std::thread::hardware_concurrency()));
    std::vector<std::thread> threads;
    for (unsigned w = 0; w < workers; ++w) {
      threads.emplace_back([&] {
        for (std::size_t i = next++; i < entries.size(); i = next++) {
          try {
            entries[i].content = read_file(entries[i].path);
            entries[i].compressed = compress(entries[i].content, quality_for(entries[i].key));
            const std::string_view type = korvel::desktop::context::content_type_for(entries[i].key);
            if (type.starts_with("text/html")) {
              for (const auto& script : korvel::desktop::context::inline_scripts(entries[i].content)) {
                entries[i].inline_hashes.push_back(korvel::desktop::context::sha256_source(script));
              }
            }
          } catch (const std::exception& e) {
            std::lock_guard lock(error_mutex);
            error = e.what();
          }
        }
      });
    }
    for (auto& t : threads) t.join();
    if (!error.empty()) throw std::runtime_error(error);

    std::string blob;
    std::ostringstream table;
    for (const auto& e : entries) {
      table << "    {" << cxx_literal(e.key) << ", " << cxx_literal(korvel::desktop::context::content_type_for(e.key))
            << ", " << symbol << "_blob + " << blob.size() << ", " << e.compressed.size() << ", " << e.content.size()
            << "},\n";
      blob += e.compressed;
    }
    blob += std::string(16, '\0');  // never an empty .incbin

    // One hash source per script file, sorted; per HTML file its inline scripts' sources.
    std::vector<std::string> script_hashes;
    for (const auto& e : entries) {
      if (e.key.ends_with(".js")) script_hashes.push_back(korvel::desktop::context::sha256_source(e.content));
    }
    std::sort(script_hashes.begin(), script_hashes.end());
    script_hashes.erase(std::unique(script_hashes.begin(), script_hashes.end()), script_hashes.end());
    std::ostringstream hashes;
    hashes << "static const std::string_view " << symbol << "_script_hashes[] = {\n";
    for (const auto& h : script_hashes) hashes << "    " << cxx_literal(h) << ",\n";
    hashes << "    {}};\n\n";
    std::ostringstream pages;
    std::size_t page_count = 0;
    for (const auto& e : entries) {
      if (!korvel::desktop::context::content_type_for(e.key).starts_with("text/html")) continue;
      const std::string name = symbol + "_page_" + std::to_string(page_count++);
      hashes << "static const std::string_view " << name << "[] = {\n";
      for (const auto& h : e.inline_hashes) hashes << "    " << cxx_literal(h) << ",\n";
      hashes << "    {}};\n";
      pages << "    {" << cxx_literal(e.key) << ", std::span<const std::string_view>(" << name << ", "
            << e.inline_hashes.size() << ")},\n";
    }

    const std::string blob_symbol = symbol + "_blob";
    std::string incbin_path;
    for (char c : fs::absolute(out_bin).string()) {
      if (c == '"' || c == '\\') incbin_path += '\\';
      incbin_path += c;
    }
    std::ostringstream cpp;
    cpp << "// Generated by embed_gen from " << root.string() << "; do not edit.\n"
        << "#include \"desktop/context/embedded_files.hpp\"\n\n"
        << "__asm__(\".section .rodata\\n\"\n"
        << "        \".balign 16\\n\"\n"
        << "        \".globl " << blob_symbol << "\\n\"\n"
        << "        \".hidden " << blob_symbol << "\\n\"\n"
        << "        \".type " << blob_symbol << ", @object\\n\"\n"
        << "        \"" << blob_symbol << ":\\n\"\n"
        << "        \".incbin \\\"" << cxx_literal(incbin_path).substr(1, cxx_literal(incbin_path).size() - 2)
        << "\\\"\\n\"\n"
        << "        \".size " << blob_symbol << ", " << blob.size() << "\\n\"\n"
        << "        \".previous\\n\");\n\n"
        << "extern \"C\" const unsigned char " << blob_symbol << "[];\n\n"
        << "namespace korvel::desktop::context {\n\n"
        << "// " << entries.size() << " files, " << blob.size() - 16 << " bytes stored.\n"
        << "static const EmbeddedFile " << symbol << "_table[] = {\n"
        << table.str() << "};\n\n"
        << "EmbeddedFiles " << symbol << "() { return EmbeddedFiles(" << symbol << "_table); }\n\n"
        << hashes.str() << "\n"
        << "static const PageHashSources " << symbol << "_pages[] = {\n"
        << pages.str() << "    {}};\n\n"
        << "EmbeddedFileTable " << symbol << "_with_hashes() {\n"
        << "  return {EmbeddedFiles(" << symbol << "_table), std::span<const std::string_view>(" << symbol
        << "_script_hashes, " << script_hashes.size() << "), std::span<const PageHashSources>(" << symbol
        << "_pages, " << page_count << ")};\n}\n\n"
        << "}  // namespace korvel::desktop::context\n";

    // The blob first, then the source: the source is always rewritten so that its object, which
    // carries the blob, is rebuilt whenever the blob changes.
    write_file(out_bin, blob);
    write_file(out_cpp, cpp.str());

    std::ostringstream dep;
    dep << dep_path(fs::absolute(out_cpp)) << ":";
    for (const auto& f : folders) dep << " \\\n  " << dep_path(fs::absolute(f));
    for (const auto& e : entries) dep << " \\\n  " << dep_path(fs::absolute(e.path));
    dep << "\n";
    write_file(out_dep, dep.str());
  } catch (const std::exception& e) {
    std::cerr << "korvel: embedding the web interface failed: " << e.what() << "\n";
    return 1;
  }
  return 0;
}
