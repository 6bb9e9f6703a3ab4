#pragma once
// Changing part of a note's text: append, prepend or replace in the whole note, in the section
// under a heading, or at a block marked "^id".
#include <string>
#include <string_view>

namespace korvel::mcp {

struct Patch {
  std::string operation;   // "append", "prepend" or "replace"
  std::string target_type;  // "note" (or empty), "heading" or "block"
  std::string target;      // heading text or block ID
  std::string content;

  // The patched text; throws errors::Error with the refusal text.
  std::string apply(std::string_view text) const;
};

// a and b joined as blocks: one line feed between them, their facing line feeds dropped.
std::string join_block(std::string_view a, std::string_view b);

}  // namespace korvel::mcp
