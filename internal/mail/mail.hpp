#pragma once
// The server's e-mail: the one HTML layout every message uses, and the link and tag patterns used
// when a message is also written as plain text.
#include <re2/re2.h>

#include <optional>
#include <string>
#include <vector>

namespace korvel::mail {

struct Button {
  std::string url;
  std::string label;
};

struct Block {
  std::string text;
  std::vector<std::string> list;
  std::string code;
  std::optional<mail::Button> button;
};

// What the layout is filled with. Every value is text: it is escaped for the place it lands in,
// and an address whose scheme is not http, https or mailto is replaced by "#ZgotmplZ".
struct Message {
  std::string title;
  std::string preheader;
  std::string logo;
  std::string logo_white;
  std::vector<mail::Block> blocks;
  std::optional<mail::Button> button;  // the closing button
  std::string note;                    // the closing note
};

// The message laid out as an HTML document.
std::string render(const Message& m);

// "http://" or "https://" and the address up to white space, "<", ">" or a double quote, leaving
// trailing punctuation outside.
const RE2& link_pattern();
const RE2& tag_pattern();

// Builds the package's values; the program calls it once at start (first use builds them otherwise).
void init();

}  // namespace korvel::mail
