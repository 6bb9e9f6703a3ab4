/*
 * Splits a word list into a hash set and looks words up in it; the lookups share one copy, built
 * on first use.
 */
#include "internal/kb/kb.hpp"

#include <sstream>

namespace korvel::kb {
namespace {

// Adjacent literals are joined, so the space ending each line keeps two words from merging.
constexpr const char* kStopWords =
    "a about after all also am an and any are as at be because been before being between both but by can could "
    "did do does doing down during each few for from further get gets got had has have having he her here hers "
    "him his how i if in into is it its just me more most my no nor not now of off on once only or other our "
    "ours out over own same she should so some such than that the their theirs them then there these they this "
    "those through to too under until up very was we were what when where which while who whom why will with "
    "would you your yours";

}  // namespace

const std::unordered_set<std::string>& stop_words() {
  static const std::unordered_set<std::string> set = [] {
    std::unordered_set<std::string> s;
    std::istringstream in(kStopWords);
    for (std::string w; in >> w;) s.insert(w);
    return s;
  }();
  return set;
}

// The match is exact and the list is lower case, so "The" is found only after lower-casing.
bool is_stop_word(std::string_view word) { return stop_words().count(std::string(word)) > 0; }

void init() { stop_words(); }

}  // namespace korvel::kb
