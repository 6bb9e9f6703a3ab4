#pragma once
// Three-way merge of text files, line by line against their common base.
//
// A merge either gives one merged text or refuses; the caller then keeps the local version as a
// conflict copy. There are no conflict markers and no partial merges. The web interface carries a
// twin of this code: both must make the same choices (the line matching below is deterministic),
// refuse the same inputs and use the same edit cap, so that every device merges alike.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace korvel::merge {

// The most line edits (lines deleted plus lines inserted) allowed between the base and either
// side. Past it the merge refuses: the matching's memory grows with the square of the edit count
// and its time with the edit count times the length, and a side that differs this much from the
// base is better kept whole as a conflict copy. The web interface uses the same value.
inline constexpr int32_t kMergeMaxEdits = 2000;

// The text cut after every line feed, each line keeping its line feed; the last line of a text
// that does not end with a line feed has none; the empty text has no lines. The views point into
// `text`. Joining them gives `text` back.
std::vector<std::string_view> split_lines(std::string_view text);

// For every line of a, the index of the line of b it is paired with, or -1: the pairs of the
// greedy shortest edit script (Myers' O(ND) search, backtracked in full), strictly increasing in
// both lists. Lines compare byte for byte. Gives nothing when the shortest edit script needs more
// than max_edits line edits; only the diagonals reached so far are kept, so memory stays within
// about max_edits squared integers whatever the length of the lists.
std::optional<std::vector<int32_t>> matches(const std::vector<std::string_view>& a,
                                            const std::vector<std::string_view>& b,
                                            int32_t max_edits = kMergeMaxEdits);

// Merges the changes from base to ours and from base to theirs. Gives the merged text and true,
// or an empty text and false when both sides changed the same stretch differently, when a text
// that must be merged line by line is not valid UTF-8, or when either side is more than
// kMergeMaxEdits line edits away from the base. When ours equals theirs, or one side equals the
// base, the other side is the result whatever its content.
std::pair<std::string, bool> merge3(std::string_view base, std::string_view ours,
                                    std::string_view theirs);

}  // namespace korvel::merge
