/*
 * Turns the stored links and tags columns of the notes table back into lists. list_note_links
 * steps through the rows in path order, passes over a row with an unreadable column, gives the
 * links text to decode_links and splits the tags text on white space.
 */
#include "desktop/src/noteindex/links.hpp"

#include <nlohmann/json.hpp>

#include "common/utf8.hpp"
#include "desktop/src/noteindex/text.hpp"

namespace korvel::desktop::noteindex {

std::vector<std::string> decode_links(std::string_view stored) {
  // The last argument turns exceptions off, so malformed text comes back as a discarded value.
  const auto value = nlohmann::json::parse(stored.begin(), stored.end(), nullptr, false);
  if (value.is_discarded() || !value.is_array()) return {};
  std::vector<std::string> links;
  links.reserve(value.size());
  for (const auto& element : value) {
    // One element of another type empties the whole result: ["a",null] gives no links, not "a".
    if (!element.is_string()) return {};
    links.push_back(element.get<std::string>());
  }
  return links;
}

std::vector<NoteLinks> list_note_links(NoteIndex& db) {
  Statement st(db.handle(), "SELECT path, links, tags FROM notes ORDER BY path");
  std::vector<NoteLinks> out;
  while (true) {
    try {
      if (!st.step()) break;
    } catch (const DbError&) {
      break;  // what was gathered so far is the answer
    }
    bool readable = true;
    // Text that is not UTF-8 would make a default dump() of the JSON reply throw, so one such row
    // could fail the whole list.
    for (int col : {1, 2, 0}) {
      if (st.column_type(col) != SQLITE_TEXT || !utf8::is_valid(st.column_text(col))) readable = false;
    }
    if (!readable) continue;
    NoteLinks row;
    row.links = decode_links(st.column_text(1));
    for (auto tag : split_white_space(st.column_text(2))) row.tags.emplace_back(tag);
    row.path = std::string(st.column_text(0));
    out.push_back(std::move(row));
  }
  return out;
}

}  // namespace korvel::desktop::noteindex
