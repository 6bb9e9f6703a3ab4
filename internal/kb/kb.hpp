#pragma once
// The knowledge-base search's English stop words.
#include <string>
#include <string_view>
#include <unordered_set>

namespace korvel::kb {

const std::unordered_set<std::string>& stop_words();
bool is_stop_word(std::string_view word);

// Builds the set; the program calls it once at start (first use builds it otherwise).
void init();

}  // namespace korvel::kb
