#include "internal/apiclient/json.hpp"

#include "common/utf8.hpp"

namespace korvel::apiclient {

void append_json_string(std::string& out, std::string_view s) {
  static const char hex[] = "0123456789abcdef";
  out += '"';
  while (!s.empty()) {
    auto r = utf8::decode_rune(s);
    std::string_view raw = s.substr(0, r.width);
    s.remove_prefix(r.width);
    if (r.r == utf8::kRuneError && r.width == 1) {
      out += "\\ufffd";
      continue;
    }
    switch (r.r) {
      case '"': out += "\\\""; continue;
      case '\\': out += "\\\\"; continue;
      case '\n': out += "\\n"; continue;
      case '\r': out += "\\r"; continue;
      case '\t': out += "\\t"; continue;
      case '\b': out += "\\b"; continue;
      case '\f': out += "\\f"; continue;
      case 0x2028: out += "\\u2028"; continue;
      case 0x2029: out += "\\u2029"; continue;
      default: break;
    }
    if (r.r < 0x20 || r.r == '<' || r.r == '>' || r.r == '&') {
      out += "\\u00";
      out += hex[r.r >> 4];
      out += hex[r.r & 0xF];
      continue;
    }
    out.append(raw);
  }
  out += '"';
}

ojson parse_json(std::string_view text) {
  try {
    return ojson::parse(text.begin(), text.end());
  } catch (const ojson::parse_error& e) {
    // The library's text starts with "[json.exception.parse_error.101] "; keep the rest.
    std::string what = e.what();
    auto close = what.find("] ");
    if (what.rfind("[json.exception", 0) == 0 && close != std::string::npos) what = what.substr(close + 2);
    throw errors::Error("invalid JSON: " + what);
  }
}

}  // namespace korvel::apiclient
