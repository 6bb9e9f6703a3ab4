#pragma once
// The link targets and tags of every indexed note, read from the index alone.
#include <string>
#include <vector>

#include "desktop/src/noteindex/database.hpp"

namespace korvel::desktop::noteindex {

struct NoteLinks {
  std::string path;
  std::vector<std::string> links;
  std::vector<std::string> tags;
};

// Ordered by path (byte order). Unreadable rows are left out; a failure while stepping ends the
// list with the rows gathered so far.
std::vector<NoteLinks> list_note_links(NoteIndex& db);

// The stored links text as a list: a JSON array of strings, else empty.
std::vector<std::string> decode_links(std::string_view stored);

}  // namespace korvel::desktop::noteindex
