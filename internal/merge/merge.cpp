#include "internal/merge/merge.hpp"
#include "common/utf8.hpp"

#include <algorithm>
#include <limits>
#include <unordered_map>

namespace korvel::merge {

namespace {

// Myers' forward search over line ids, then the backtrack. Only the part of V that a later
// backtrack reads is kept per round: the snapshot taken before round d holds the diagonals
// -(d-1)..d-1, which is all that round d's choices look at. Round d's snapshot starts at offset
// (d-1)^2 of one flat vector, so D rounds cost D^2 integers in all.
std::optional<std::vector<int32_t>> match_ids(const std::vector<int32_t>& a,
                                             const std::vector<int32_t>& b, int32_t max_edits) {
  const int64_t n = static_cast<int64_t>(a.size());
  const int64_t m = static_cast<int64_t>(b.size());
  std::vector<int32_t> result(a.size(), -1);
  const int64_t max = n + m;
  if (max == 0) return result;
  // Positions are kept as 32-bit integers; inputs that large are refused rather than wrapped.
  if (max >= std::numeric_limits<int32_t>::max() / 2) return std::nullopt;
  const int64_t limit = std::min<int64_t>(max, std::max<int32_t>(max_edits, 0));

  const int64_t off = limit + 1;
  std::vector<int32_t> v(static_cast<size_t>(2 * limit + 3), 0);
  std::vector<int32_t> trace;
  int64_t last = -1;
  for (int64_t d = 0; d <= limit && last < 0; ++d) {
    if (d >= 1) trace.insert(trace.end(), v.begin() + (off - (d - 1)), v.begin() + (off + d));
    for (int64_t k = -d; k <= d; k += 2) {
      int64_t x;
      if (k == -d || (k != d && v[off + k - 1] < v[off + k + 1])) {
        x = v[off + k + 1];
      } else {
        x = v[off + k - 1] + 1;
      }
      int64_t y = x - k;
      while (x < n && y < m && a[x] == b[y]) {
        ++x;
        ++y;
      }
      v[off + k] = static_cast<int32_t>(x);
      if (x >= n && y >= m) {
        last = d;
        break;
      }
    }
  }
  if (last < 0) return std::nullopt;

  // The bounds checks on recorded pairs never trigger on a path the search really took; they
  // keep a stray value from ever indexing outside the result.
  auto record = [&](int64_t x, int64_t y) {
    if (x >= 0 && x < n && y >= 0 && y < m) result[x] = static_cast<int32_t>(y);
  };
  int64_t x = n, y = m;
  for (int64_t d = last; d >= 1; --d) {
    const int32_t* snap = trace.data() + (d - 1) * (d - 1);
    auto at = [&](int64_t k) -> int64_t {
      // Diagonals outside the kept band were still 0 when the snapshot was taken.
      if (k < -(d - 1) || k > d - 1) return 0;
      return snap[k + d - 1];
    };
    const int64_t k = x - y;
    const int64_t prev = (k == -d || (k != d && at(k - 1) < at(k + 1))) ? k + 1 : k - 1;
    const int64_t px = at(prev);
    const int64_t py = px - prev;
    while (x > px && y > py) {
      --x;
      --y;
      record(x, y);
    }
    x = px;
    y = py;
  }
  while (x > 0 && y > 0) {
    --x;
    --y;
    record(x, y);
  }
  return result;
}

// Lines become small integers so that the search compares ids, not bytes.
class Interner {
 public:
  std::vector<int32_t> ids(const std::vector<std::string_view>& lines) {
    std::vector<int32_t> out;
    out.reserve(lines.size());
    for (auto line : lines) {
      auto [it, added] = ids_.try_emplace(line, static_cast<int32_t>(ids_.size()));
      out.push_back(it->second);
    }
    return out;
  }

 private:
  std::unordered_map<std::string_view, int32_t> ids_;
};

// The bytes of lines [from, to) of one text: lines are consecutive pieces of it.
std::string_view chunk(const std::vector<std::string_view>& lines, size_t from, size_t to) {
  if (from >= to) return {};
  const char* begin = lines[from].data();
  const char* end = lines[to - 1].data() + lines[to - 1].size();
  return {begin, static_cast<size_t>(end - begin)};
}

}  // namespace

std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t nl = text.find('\n', start);
    size_t end = nl == std::string_view::npos ? text.size() : nl + 1;
    lines.push_back(text.substr(start, end - start));
    start = end;
  }
  return lines;
}

std::optional<std::vector<int32_t>> matches(const std::vector<std::string_view>& a,
                                            const std::vector<std::string_view>& b,
                                            int32_t max_edits) {
  Interner interner;
  auto ia = interner.ids(a);
  auto ib = interner.ids(b);
  return match_ids(ia, ib, max_edits);
}

std::pair<std::string, bool> merge3(std::string_view base, std::string_view ours,
                                    std::string_view theirs) {
  if (ours == theirs) return {std::string(ours), true};
  if (base == ours) return {std::string(theirs), true};
  if (base == theirs) return {std::string(ours), true};

  const std::pair<std::string, bool> refuse{std::string(), false};
  // Cutting at line-feed bytes only makes sense for text; anything else (UTF-16, binary, a
  // legacy encoding) is kept whole as a conflict copy rather than spliced.
  if (!utf8::is_valid(base) || !utf8::is_valid(ours) || !utf8::is_valid(theirs)) return refuse;

  const auto bl = split_lines(base);
  const auto ol = split_lines(ours);
  const auto tl = split_lines(theirs);
  Interner interner;
  const auto bi = interner.ids(bl);
  const auto oi = interner.ids(ol);
  const auto ti = interner.ids(tl);
  const auto mo = match_ids(bi, oi, kMergeMaxEdits);
  if (!mo) return refuse;
  const auto mt = match_ids(bi, ti, kMergeMaxEdits);
  if (!mt) return refuse;

  std::string out;
  out.reserve(std::max({base.size(), ours.size(), theirs.size()}));
  size_t ib = 0, io = 0, it = 0;
  while (true) {
    // The next stable line: kept by both sides at or after their positions.
    size_t j = ib;
    for (; j < bl.size(); ++j) {
      const int32_t po = (*mo)[j];
      const int32_t pt = (*mt)[j];
      if (po >= 0 && pt >= 0 && static_cast<size_t>(po) >= io && static_cast<size_t>(pt) >= it) {
        break;
      }
    }
    const bool stable = j < bl.size();
    const size_t end_o = stable ? static_cast<size_t>((*mo)[j]) : ol.size();
    const size_t end_t = stable ? static_cast<size_t>((*mt)[j]) : tl.size();
    const std::string_view b = chunk(bl, ib, j);
    const std::string_view o = chunk(ol, io, end_o);
    const std::string_view t = chunk(tl, it, end_t);
    if (o == t) {
      out.append(o);
    } else if (b == o) {
      out.append(t);
    } else if (b == t) {
      out.append(o);
    } else {
      return refuse;
    }
    if (!stable) return {std::move(out), true};
    out.append(bl[j]);
    ib = j + 1;
    io = end_o + 1;
    it = end_t + 1;
  }
}

}  // namespace korvel::merge
