/*
 * Checks a text against the JSON grammar in one forward pass, without building or keeping any
 * values. The reading methods share the cursor pos_: on success they return true with it just past
 * what they read, and on failure they return false with error_ already filled, so callers only
 * pass the false upwards. value() picks a reader from the first byte, while container() handles
 * all nesting in one loop and hands value() only scalars. separator() tells that loop about a
 * comma through after_comma_.
 */
#include "desktop/src/vaults/json_check.hpp"

#include <cstdint>
#include <vector>

namespace korvel::desktop {
namespace {

// Lines count from 1; columns count bytes from 1. A problem at a byte is placed at that byte; the
// end of the text is placed after its last byte (column 0 on an empty line).
class Checker {
 public:
  explicit Checker(std::string_view text) : s_(text) {}

  std::optional<std::string> run() {
    skip_ws();
    if (!value()) return error_;
    skip_ws();
    if (pos_ < s_.size()) return fail_here("trailing characters");
    return std::nullopt;
  }

 private:
  bool at_end() const { return pos_ >= s_.size(); }
  char peek() const { return s_[pos_]; }

  void skip_ws() {
    while (!at_end()) {
      const char c = peek();
      if (c != ' ' && c != '\t' && c != '\n' && c != '\r') break;
      ++pos_;
    }
  }

  std::string place(std::size_t offset, bool after) const {
    std::size_t line = 1, line_start = 0;
    for (std::size_t i = 0; i < offset && i < s_.size(); ++i) {
      if (s_[i] == '\n') {
        ++line;
        line_start = i + 1;
      }
    }
    const std::size_t column = after ? offset - line_start : offset - line_start + 1;
    return " at line " + std::to_string(line) + " column " + std::to_string(column);
  }

  // A problem with the byte at the current position (or the end, when there is none).
  bool fail(std::string_view what) {
    error_ = std::string(what) + (at_end() ? place(s_.size(), true) : place(pos_, false));
    return false;
  }
  std::optional<std::string> fail_here(std::string_view what) {
    fail(what);
    return error_;
  }
  bool fail_eof(std::string_view what) {
    error_ = std::string(what) + place(s_.size(), true);
    return false;
  }

  // Doesn't look past the word: in `nullx` the four letters pass and the x is left for run() to
  // refuse as trailing characters.
  bool literal(std::string_view word) {
    for (char c : word) {
      if (at_end()) return fail_eof("EOF while parsing a value");
      if (peek() != c) return fail("expected ident");
      ++pos_;
    }
    return true;
  }

  bool digits() {
    if (at_end()) return fail_eof("EOF while parsing a value");
    if (peek() < '0' || peek() > '9') return fail("invalid number");
    while (!at_end() && peek() >= '0' && peek() <= '9') ++pos_;
    return true;
  }

  // Checks the form only and never computes the value, so no number is too large. value() calls
  // this on `-` or a digit, which is why the first peek() comes without an end check.
  bool number() {
    if (peek() == '-') {
      ++pos_;
      if (at_end()) return fail_eof("EOF while parsing a value");
      if (peek() < '0' || peek() > '9') return fail("invalid number");
    }
    if (peek() == '0') {
      ++pos_;
      // A leading zero must stand alone: `0` and `0.5` pass, `01` fails at its second digit.
      if (!at_end() && peek() >= '0' && peek() <= '9') return fail("invalid number");
    } else if (!digits()) {
      return false;
    }
    if (!at_end() && peek() == '.') {
      ++pos_;
      if (!digits()) return false;
    }
    if (!at_end() && (peek() == 'e' || peek() == 'E')) {
      ++pos_;
      if (!at_end() && (peek() == '+' || peek() == '-')) ++pos_;
      if (!digits()) return false;
    }
    return true;
  }

  bool hex4(std::uint32_t& out) {
    out = 0;
    for (int i = 0; i < 4; ++i) {
      if (at_end()) return fail_eof("EOF while parsing a string");
      const char c = peek();
      int v = -1;
      if (c >= '0' && c <= '9') v = c - '0';
      else if (c >= 'a' && c <= 'f') v = c - 'a' + 10;
      else if (c >= 'A' && c <= 'F') v = c - 'A' + 10;
      if (v < 0) return fail("invalid escape");
      out = out * 16 + static_cast<std::uint32_t>(v);
      ++pos_;
    }
    return true;
  }

  // At the opening quotation mark.
  bool string() {
    ++pos_;
    for (;;) {
      if (at_end()) return fail_eof("EOF while parsing a string");
      // Where char is signed, bytes from 0x80 up would be negative and fall below 0x20; the cast
      // keeps UTF-8 text from being refused as control characters.
      const auto c = static_cast<unsigned char>(peek());
      if (c == '"') {
        ++pos_;
        return true;
      }
      if (c < 0x20) return fail("control character (\\u0000-\\u001F) found while parsing a string");
      if (c != '\\') {
        ++pos_;
        continue;
      }
      ++pos_;
      if (at_end()) return fail_eof("EOF while parsing a string");
      const char e = peek();
      if (e == '"' || e == '\\' || e == '/' || e == 'b' || e == 'f' || e == 'n' || e == 'r' || e == 't') {
        ++pos_;
        continue;
      }
      if (e != 'u') return fail("invalid escape");
      ++pos_;
      std::uint32_t unit = 0;
      if (!hex4(unit)) return false;
      if (unit >= 0xDC00 && unit <= 0xDFFF) return fail_before("lone trailing surrogate in hex escape");
      if (unit >= 0xD800 && unit <= 0xDBFF) {
        // pos_ is at most the text's size, so substr cannot throw; near the end it gives a shorter
        // piece that doesn't match.
        if (s_.substr(pos_, 2) != "\\u") return fail_before("unexpected end of hex escape");
        pos_ += 2;
        std::uint32_t low = 0;
        if (!hex4(low)) return false;
        if (low < 0xDC00 || low > 0xDFFF) return fail_before("lone leading surrogate in hex escape");
      }
    }
  }
  // A problem with the bytes just read: placed at the last of them.
  bool fail_before(std::string_view what) {
    error_ = std::string(what) + place(pos_ - 1, false);
    return false;
  }

  bool value() {
    if (at_end()) return fail_eof("EOF while parsing a value");
    const char c = peek();
    switch (c) {
      case 'n': return literal("null");
      case 't': return literal("true");
      case 'f': return literal("false");
      case '"': return string();
      case '[': return container(']');
      case '{': return container('}');
      default:
        if (c == '-' || (c >= '0' && c <= '9')) return number();
        return fail("expected value");
    }
  }

  // At the opening bracket; nested values are checked by an explicit stack, not by recursion.
  bool container(char) {
    // Holds the closer expected for each open bracket, innermost last, so its size is the current
    // depth.
    std::vector<char> stack;
    auto open = [&](char closer) {
      // Refuses before pushing: with 127 open, 127 + 1 reaches the limit, and pos_ still stands on
      // the 128th bracket for the message.
      if (static_cast<int>(stack.size()) + 1 >= kJsonDepthLimit) return fail("recursion limit exceeded");
      stack.push_back(closer);
      ++pos_;
      return true;
    };
    if (!open(peek() == '[' ? ']' : '}')) return false;
    // Belongs to the innermost container: true until it has had a member, so `[]` needs no comma.
    // After a nested close it becomes false, because the parent now has one.
    bool first = true;
    for (;;) {
      const char closer = stack.back();
      const bool object = closer == '}';
      skip_ws();
      if (at_end()) return fail_eof(object ? "EOF while parsing an object" : "EOF while parsing a list");
      if (peek() == closer) {
        // For `[1,]` separator() took the comma, so the closer meets after_comma_ and fails at
        // column 4.
        if (!first && after_comma_) return fail("trailing comma");
        ++pos_;
        stack.pop_back();
        if (stack.empty()) return true;
        first = false;
        after_comma_ = false;
        if (!separator()) return false;
        continue;
      }
      if (!first && !after_comma_) return fail(object ? "expected `,` or `}`" : "expected `,` or `]`");
      after_comma_ = false;
      if (object) {
        if (peek() != '"') return fail("key must be a string");
        if (!string()) return false;
        skip_ws();
        if (at_end()) return fail_eof("EOF while parsing an object");
        if (peek() != ':') return fail("expected `:`");
        ++pos_;
        skip_ws();
        if (at_end()) return fail_eof("EOF while parsing a value");
      }
      const char c = peek();
      // Opened on the stack here, not through value(), which would call container() again and
      // recurse.
      if (c == '[' || c == '{') {
        if (!open(c == '[' ? ']' : '}')) return false;
        first = true;
        continue;
      }
      if (!value()) return false;
      first = false;
      if (!separator()) return false;
    }
  }

  // After a member or element: a comma is read here, the closer by the loop.
  bool separator() {
    skip_ws();
    if (!at_end() && peek() == ',') {
      ++pos_;
      after_comma_ = true;
    }
    return true;
  }

  std::string_view s_;
  std::size_t pos_ = 0;
  bool after_comma_ = false;
  std::string error_;
};

}  // namespace

std::optional<std::string> json_check(std::string_view text) { return Checker(text).run(); }

}  // namespace korvel::desktop
