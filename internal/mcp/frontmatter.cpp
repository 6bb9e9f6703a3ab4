/*
 * Cuts the YAML front matter off the top of a note and turns it into JSON. front_matter takes the
 * block from split_front_matter, drops the delimiter lines, checks size and encoding, and lets
 * yaml-cpp parse the rest; convert then walks the node tree, with scalar typing the plain values.
 * One node budget is passed by reference through the whole recursion. YAML errors and passed
 * limits leave the walk as exceptions that front_matter turns into nullopt, so a partly converted
 * map is never returned.
 */
#include "internal/mcp/frontmatter.hpp"

#include <yaml-cpp/yaml.h>

#include <cmath>
#include <cstdlib>

#include "common/utf8.hpp"

namespace korvel::mcp {
namespace {

struct TooBig {};

// YAML 1.2 core-schema reading of a plain scalar: null, booleans, integers and floats; every
// other plain scalar (dates included) stays text, as do all quoted scalars.
nlohmann::json scalar(const YAML::Node& n) {
  const std::string& v = n.Scalar();
  if (n.Tag() != "?") return v;  // quoted or explicitly tagged: keep the text
  if (v.empty() || v == "~" || v == "null" || v == "Null" || v == "NULL") return nullptr;
  if (v == "true" || v == "True" || v == "TRUE") return true;
  if (v == "false" || v == "False" || v == "FALSE") return false;
  {
    size_t i = 0;
    bool neg = false;
    if (i < v.size() && (v[i] == '-' || v[i] == '+')) neg = v[i++] == '-';
    bool all_digits = i < v.size();
    for (size_t k = i; k < v.size(); ++k) all_digits = all_digits && v[k] >= '0' && v[k] <= '9';
    if (all_digits) {
      // strtoll reports overflow only through errno, so it is cleared first. 9223372036854775808
      // does not fit, falls through to the float check, has neither dot nor exponent there, and
      // stays text instead of losing digits.
      errno = 0;
      long long x = std::strtoll(v.c_str(), nullptr, 10);
      if (errno == 0) return x;
      (void)neg;
    }
    // The prefix must come first, without a sign: 0x1F gives 31 and 0o17 gives 15, while -0x1F
    // stays text.
    if (v.size() > 2 && v[0] == '0' && (v[1] == 'x' || v[1] == 'o')) {
      bool ok = true;
      for (size_t k = 2; k < v.size(); ++k) {
        char c = v[k];
        ok = ok && (v[1] == 'x' ? std::isxdigit(static_cast<unsigned char>(c)) != 0 : (c >= '0' && c <= '7'));
      }
      if (ok) {
        errno = 0;
        long long x = std::strtoll(v.c_str() + 2, nullptr, v[1] == 'x' ? 16 : 8);
        if (errno == 0) return x;
      }
    }
  }
  {
    // [-+]? ( \.[0-9]+ | [0-9]+ ( \.[0-9]* )? ) ( [eE] [-+]? [0-9]+ )?
    size_t i = 0;
    if (i < v.size() && (v[i] == '-' || v[i] == '+')) ++i;
    size_t digits = 0;
    while (i < v.size() && std::isdigit(static_cast<unsigned char>(v[i]))) ++i, ++digits;
    bool dot = false;
    if (i < v.size() && v[i] == '.') {
      dot = true;
      ++i;
      while (i < v.size() && std::isdigit(static_cast<unsigned char>(v[i]))) ++i, ++digits;
    }
    bool exp = false;
    if (digits > 0 && i < v.size() && (v[i] == 'e' || v[i] == 'E')) {
      size_t j = i + 1;
      if (j < v.size() && (v[j] == '-' || v[j] == '+')) ++j;
      size_t ed = 0;
      while (j < v.size() && std::isdigit(static_cast<unsigned char>(v[j]))) ++j, ++ed;
      if (ed > 0) {
        exp = true;
        i = j;
      }
    }
    // The whole scalar must be used up: 2026-03-04 stops at its first dash and 1e stops at the e,
    // so both stay text.
    if (digits > 0 && i == v.size() && (dot || exp)) {
      double d = std::strtod(v.c_str(), nullptr);
      // 1e999 overflows to infinity, which JSON cannot hold, so it stays text.
      if (std::isfinite(d)) return d;
    }
  }
  return v;
}

nlohmann::json convert(const YAML::Node& n, int depth, size_t& budget) {
  // The root has depth 0. The budget is charged at every visit, so a node reached through ten
  // aliases is paid for ten times.
  if (depth > kFrontMatterMaxDepth || budget == 0) throw TooBig{};
  --budget;
  switch (n.Type()) {
    case YAML::NodeType::Null:
    case YAML::NodeType::Undefined:
      return nullptr;
    case YAML::NodeType::Scalar:
      return scalar(n);
    case YAML::NodeType::Sequence: {
      auto arr = nlohmann::json::array();
      for (const auto& item : n) arr.push_back(convert(item, depth + 1, budget));
      return arr;
    }
    case YAML::NodeType::Map: {
      auto obj = nlohmann::json::object();
      for (const auto& kv : n) {
        // Keys are compared by their text alone, so 1 and "1" in one map count as duplicates.
        if (!kv.first.IsScalar()) throw YAML::Exception(YAML::Mark::null_mark(), "non-text key");
        // A key given twice makes the front matter invalid, as YAML wants.
        if (obj.contains(kv.first.Scalar())) throw YAML::Exception(YAML::Mark::null_mark(), "duplicate key");
        obj[kv.first.Scalar()] = convert(kv.second, depth + 1, budget);
      }
      return obj;
    }
  }
  return nullptr;
}

}  // namespace

FrontMatterSplit split_front_matter(std::string_view text) {
  size_t pos;
  if (text.starts_with("---\n")) {
    pos = 4;
  } else if (text.starts_with("---\r\n")) {
    pos = 5;
  } else {
    return {{}, text};
  }
  while (pos < text.size()) {
    size_t nl = text.find('\n', pos);
    std::string_view line = text.substr(pos, nl == std::string_view::npos ? std::string_view::npos : nl - pos);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    size_t next = nl == std::string_view::npos ? text.size() : nl + 1;
    // A closing line at the very end of the text needs no line feed; rest is then empty. Both
    // views point into the caller's text.
    if (line == "---" || line == "...") return {text.substr(0, next), text.substr(next)};
    pos = next;
  }
  return {{}, text};
}

std::optional<nlohmann::json> front_matter(std::string_view text) {
  FrontMatterSplit s = split_front_matter(text);
  if (s.front.empty()) return std::nullopt;
  std::string_view body = s.front.substr(s.front.find('\n') + 1);
  // The search needs a line feed before the closing line. An empty block has none left once the
  // opening line is dropped, so yaml stays empty and the result is nullopt.
  size_t cut = body.rfind("\n---");
  if (cut == std::string_view::npos) cut = body.rfind("\n...");
  std::string_view yaml = cut == std::string_view::npos ? std::string_view() : body.substr(0, cut);
  if (yaml.empty() || yaml.size() > kFrontMatterMaxBytes || !utf8::is_valid(yaml)) return std::nullopt;
  try {
    YAML::Node root = YAML::Load(std::string(yaml));
    if (!root.IsMap() || root.size() == 0) return std::nullopt;
    size_t budget = kFrontMatterMaxNodes;
    nlohmann::json out = convert(root, 0, budget);
    if (out.empty()) return std::nullopt;
    return out;
  } catch (const YAML::Exception&) {
    return std::nullopt;
  } catch (const TooBig&) {
    return std::nullopt;
  }
}

}  // namespace korvel::mcp
