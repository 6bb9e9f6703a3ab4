/*
 * Reads one argument of a tool call from JSON into a typed member; read_input picks the overload
 * by the member's type. Each one resets its output first, so arguments that are no object, or a
 * missing key, leave the empty value.
 */
#include "internal/mcp/args.hpp"

#include <limits>

namespace korvel::mcp::detail {

void read_field(const Json& args, const char* key, std::string& out) {
  out.clear();
  if (!args.is_object()) return;
  auto it = args.find(key);
  if (it != args.end() && it->is_string()) out = it->get<std::string>();
}

void read_field(const Json& args, const char* key, int64_t& out) {
  out = 0;
  if (!args.is_object()) return;
  auto it = args.find(key);
  if (it == args.end()) return;
  if (it->is_number_integer()) {
    out = it->get<int64_t>();
  } else if (it->is_number_unsigned()) {
    auto u = it->get<uint64_t>();
    out = u > static_cast<uint64_t>(std::numeric_limits<int64_t>::max()) ? std::numeric_limits<int64_t>::max()
                                                                          : static_cast<int64_t>(u);
  } else if (it->is_number_float()) {
    double d = it->get<double>();
    // Converting a double outside the int64 range is undefined, so clamping starts at 9.2e18, just
    // below the limit of about 9.223e18. Smaller values lose their fraction: 2.9 becomes 2.
    out = d >= 9.2e18 ? std::numeric_limits<int64_t>::max()
          : d <= -9.2e18 ? std::numeric_limits<int64_t>::min()
                         : static_cast<int64_t>(d);
  }
}

void read_field(const Json& args, const char* key, std::vector<std::string>& out) {
  out.clear();
  if (!args.is_object()) return;
  auto it = args.find(key);
  if (it == args.end() || !it->is_array()) return;
  for (const auto& v : *it) {
    if (v.is_string()) out.push_back(v.get<std::string>());
  }
}

}  // namespace korvel::mcp::detail
