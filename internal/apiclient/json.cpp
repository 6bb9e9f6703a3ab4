#include "internal/apiclient/json.hpp"

#include <unordered_map>
#include <utility>
#include <vector>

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

namespace {

// Builds the same value as the library's own reader, in time linear in the text. The library's
// order-keeping object looks a new key up by scanning every earlier key, which makes an object of n
// keys cost n squared; here a large object gets an index of its keys while it is read. As with
// the library: a repeated key keeps the place of its first appearance and takes the last value.
class OrderedBuilder {
 public:
  explicit OrderedBuilder(ojson& root) : root_(root) {}

  bool null() {
    put(nullptr);
    return true;
  }
  bool boolean(bool v) {
    put(v);
    return true;
  }
  bool number_integer(ojson::number_integer_t v) {
    put(v);
    return true;
  }
  bool number_unsigned(ojson::number_unsigned_t v) {
    put(v);
    return true;
  }
  bool number_float(ojson::number_float_t v, const std::string&) {
    put(v);
    return true;
  }
  bool string(std::string& v) {
    put(std::move(v));
    return true;
  }
  bool binary(ojson::binary_t& v) {
    put(std::move(v));
    return true;
  }

  bool start_object(std::size_t) {
    open_.push_back({put(ojson::value_t::object), {}});
    return true;
  }
  bool key(std::string& k) {
    Open& o = open_.back();
    auto& members = static_cast<Members&>(*o.value->get_ptr<ojson::object_t*>());
    // Small objects (records) are scanned as the library does; larger ones are indexed once.
    constexpr size_t kScanUpTo = 16;
    if (o.index.empty() && members.size() >= kScanUpTo) {
      for (size_t i = 0; i < members.size(); ++i) o.index.emplace(members[i].first, i);
    }
    size_t at = members.size();
    if (o.index.empty()) {
      for (size_t i = 0; i < members.size(); ++i) {
        if (members[i].first == k) at = i;
      }
    } else if (auto it = o.index.find(k); it != o.index.end()) {
      at = it->second;
    }
    if (at == members.size()) {
      if (!o.index.empty()) o.index.emplace(k, at);
      members.emplace_back(std::move(k), nullptr);
    }
    member_ = &members[at].second;
    return true;
  }
  bool end_object() {
    open_.pop_back();
    return true;
  }
  bool start_array(std::size_t) {
    open_.push_back({put(ojson::value_t::array), {}});
    return true;
  }
  bool end_array() { return end_object(); }

  template <class Exception>
  bool parse_error(std::size_t, const std::string&, const Exception& ex) {
    throw ex;
  }

 private:
  using Members = ojson::object_t::Container;
  struct Open {
    ojson* value;
    std::unordered_map<std::string, size_t> index;  // key -> place in value's members, for large objects
  };

  template <class V>
  ojson* put(V&& v) {
    if (open_.empty()) {
      root_ = ojson(std::forward<V>(v));
      return &root_;
    }
    ojson* parent = open_.back().value;
    if (parent->is_array()) {
      parent->get_ptr<ojson::array_t*>()->emplace_back(std::forward<V>(v));
      return &parent->get_ptr<ojson::array_t*>()->back();
    }
    *member_ = ojson(std::forward<V>(v));
    return member_;
  }

  ojson& root_;
  std::vector<Open> open_;
  ojson* member_ = nullptr;  // where the value after the last key goes
};

}  // namespace

void detail::throw_syntax_error(const ojson::parse_error& e) {
  // The library's text starts with "[json.exception.parse_error.101] "; keep the rest.
  std::string what = e.what();
  auto close = what.find("] ");
  if (what.rfind("[json.exception", 0) == 0 && close != std::string::npos) what = what.substr(close + 2);
  throw errors::Error("invalid JSON: " + what);
}

ojson parse_json(std::string_view text) {
  ojson out;
  OrderedBuilder builder(out);
  parse_json_events(text, builder);
  return out;
}

}  // namespace korvel::apiclient
