#include "internal/merge/merge.hpp"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <random>

using namespace korvel::merge;

namespace {

std::vector<std::string_view> letters(const std::vector<std::string>& held) {
  return {held.begin(), held.end()};
}

// The line matching written the plain way, one full copy of V per round, to check that the
// banded version makes exactly the same choices. Gives the pairs and the number of rounds.
std::pair<std::vector<int32_t>, int64_t> reference_matches(const std::vector<std::string_view>& a,
                                                          const std::vector<std::string_view>& b) {
  const int64_t n = a.size(), m = b.size(), max = n + m;
  std::vector<int32_t> res(n, -1);
  if (max == 0) return {res, 0};
  std::vector<int64_t> v(2 * max + 2, 0);
  std::vector<std::vector<int64_t>> trace;
  int64_t last = -1;
  for (int64_t d = 0; d <= max && last < 0; ++d) {
    trace.push_back(v);
    for (int64_t k = -d; k <= d; k += 2) {
      int64_t x = (k == -d || (k != d && v[max + k - 1] < v[max + k + 1])) ? v[max + k + 1]
                                                                           : v[max + k - 1] + 1;
      int64_t y = x - k;
      while (x < n && y < m && a[x] == b[y]) ++x, ++y;
      v[max + k] = x;
      if (x >= n && y >= m) {
        last = d;
        break;
      }
    }
  }
  int64_t x = n, y = m;
  for (int64_t d = last; d >= 1; --d) {
    const auto& s = trace[d];
    int64_t k = x - y;
    int64_t prev = (k == -d || (k != d && s[max + k - 1] < s[max + k + 1])) ? k + 1 : k - 1;
    int64_t px = s[max + prev], py = px - prev;
    while (x > px && y > py) --x, --y, res[x] = y;
    x = px, y = py;
  }
  while (x > 0 && y > 0) --x, --y, res[x] = y;
  return {res, last};
}

std::string lines(int from, int to, const std::string& prefix = "line ") {
  std::string s;
  for (int i = from; i < to; ++i) s += prefix + std::to_string(i) + "\n";
  return s;
}

}  // namespace

TEST(SplitLines, KeepsLineFeedsAndJoinsBack) {
  struct Case {
    std::string text;
    std::vector<std::string> want;
  };
  const std::vector<Case> cases = {
      {"", {}},
      {"\n", {"\n"}},
      {"a", {"a"}},
      {"a\nb", {"a\n", "b"}},
      {"a\nb\n", {"a\n", "b\n"}},
      {"a\r\n\n\nb", {"a\r\n", "\n", "\n", "b"}},
  };
  for (const auto& c : cases) {
    auto got = split_lines(c.text);
    EXPECT_EQ(std::vector<std::string>(got.begin(), got.end()), c.want) << c.text;
    std::string joined;
    for (auto l : got) joined += l;
    EXPECT_EQ(joined, c.text);
  }
}

TEST(Matches, PairsOfTheWorkedExample) {
  std::vector<std::string> a = {"a", "b", "c", "a", "b", "b", "a"};
  std::vector<std::string> b = {"c", "b", "a", "b", "a", "c"};
  auto got = matches(letters(a), letters(b));
  ASSERT_TRUE(got.has_value());
  EXPECT_EQ(*got, (std::vector<int32_t>{-1, -1, 0, 2, 3, -1, 4}));
}

TEST(Matches, EmptySides) {
  std::vector<std::string> none, two = {"x", "y"};
  EXPECT_EQ(*matches(letters(none), letters(none)), std::vector<int32_t>{});
  EXPECT_EQ(*matches(letters(two), letters(none)), (std::vector<int32_t>{-1, -1}));
  EXPECT_EQ(*matches(letters(none), letters(two)), std::vector<int32_t>{});
}

// The banded search must choose exactly the pairs of the plain one (merges on other devices
// depend on it), give a longest common subsequence, and refuse exactly past the edit cap.
TEST(Matches, AgreesWithThePlainSearchOnRandomInputs) {
  std::mt19937 rng(12345);
  for (int round = 0; round < 3000; ++round) {
    const int alphabet = 1 + rng() % 5;
    std::vector<std::string> a(rng() % 14), b(rng() % 14);
    for (auto& s : a) s = std::string(1, static_cast<char>('a' + rng() % alphabet));
    for (auto& s : b) s = std::string(1, static_cast<char>('a' + rng() % alphabet));
    const auto la = letters(a), lb = letters(b);
    const auto [want, edits] = reference_matches(la, lb);

    auto got = matches(la, lb);
    ASSERT_TRUE(got.has_value());
    ASSERT_EQ(*got, want) << "round " << round;
    int32_t prev = -1;
    int64_t paired = 0;
    for (size_t i = 0; i < got->size(); ++i) {
      int32_t j = (*got)[i];
      if (j < 0) continue;
      ASSERT_GT(j, prev);
      ASSERT_EQ(a[i], b[j]);
      prev = j;
      ++paired;
    }
    EXPECT_EQ(static_cast<int64_t>(a.size() + b.size()) - 2 * paired, edits);

    const int32_t cap = static_cast<int32_t>(rng() % 10);
    EXPECT_EQ(matches(la, lb, cap).has_value(), edits <= cap)
        << "round " << round << " edits " << edits << " cap " << cap;
  }
}

TEST(Merge3, CasesOfTheMergeTable) {
  struct Case {
    std::string base, ours, theirs;
    std::optional<std::string> want;  // nothing: refused
  };
  const std::vector<Case> cases = {
      {"a\nb\nc\n", "a\nB\nc\n", "a\nb\nc\nd\n", "a\nB\nc\nd\n"},
      {"a\nb\nc\nd\ne\n", "a\nX\nc\nd\ne\n", "a\nb\nc\nY\ne\n", "a\nX\nc\nY\ne\n"},
      {"a\nb\nc\n", "x\na\nb\nc\n", "a\nb\nc\ny\n", "x\na\nb\nc\ny\n"},
      {"one\ntwo\n", "one\ntwo\nthree\n", "zero\none\ntwo\n", "zero\none\ntwo\nthree\n"},
      {"a\nb\nc\n", "a\nX\nc\n", "a\nX\nc\n", "a\nX\nc\n"},
      {"a\nb\nc\n", "a\nX\nc\n", "a\nY\nc\n", std::nullopt},
      {"a\nb\nc\n", "a\nc\n", "a\nb\nC\n", std::nullopt},
      {"a\n", "b\n", "c\n", std::nullopt},
      {"", "x\n", "y\n", std::nullopt},
      {"a\nb", "a\nb\n", "a\nB", std::nullopt},
      {"anything", "t", "t", "t"},
      {"s", "s", "t", "t"},
      {"s", "t", "s", "t"},
      // The web interface's own cases, which must merge the same way.
      {"a\nb\nc\n", "A\nb\nc\n", "a\nb\nC\n", "A\nb\nC\n"},
      {"a\nb\n", "a\nb\nx\n", "a\nb\ny\n", std::nullopt},
      {"a\nb\n", "a\nb\nx\n", "a\nb\n", "a\nb\nx\n"},
      {"a\nb", "a\nb\n", "a\nc", std::nullopt},
      {"a\r\nb\n", "a\nb\n", "a\r\nB\n", std::nullopt},
      {"", "", "x\n", "x\n"},
      {"x\ny\n", "", "x\ny\nz\n", std::nullopt},
      {"x\ny\nz\n", "y\nz\n", "x\ny\n", "y\n"},
  };
  for (const auto& c : cases) {
    auto [text, ok] = merge3(c.base, c.ours, c.theirs);
    SCOPED_TRACE("base=" + c.base + " ours=" + c.ours + " theirs=" + c.theirs);
    if (c.want) {
      EXPECT_TRUE(ok);
      EXPECT_EQ(text, *c.want);
    } else {
      EXPECT_FALSE(ok);
      EXPECT_EQ(text, "");
    }
  }
}

TEST(Merge3, RefusesTextThatIsNotUTF8) {
  const std::string bad = "caf\xe9\n";  // Latin-1
  auto [t1, ok1] = merge3("a\nb\nc\n", "a\nB\nc\n" + bad, "a\nb\nC\n");
  EXPECT_FALSE(ok1);
  EXPECT_EQ(t1, "");
  auto [t2, ok2] = merge3("a\nb\n" + bad, "A\nb\n" + bad, "a\nB\n" + bad);
  EXPECT_FALSE(ok2);
  // UTF-16 happens to contain 0x0A bytes but is not cut into lines.
  const std::string utf16("\xff\xfe" "a\0\n\0", 6);
  EXPECT_FALSE(merge3(utf16, utf16 + std::string("b\0\n\0", 4), std::string("c\0\n\0", 4) + utf16).second);
  // Taking one side whole needs no line cutting and is not refused.
  EXPECT_EQ(merge3("x\n", "x\n", bad), std::make_pair(bad, true));
  // Valid multi-byte text merges.
  auto [t3, ok3] = merge3("é\nß\n€\n", "É\nß\n€\n", "é\nß\n😀\n");
  EXPECT_TRUE(ok3);
  EXPECT_EQ(t3, "É\nß\n😀\n");
}

TEST(Merge3, RefusesWhenASideIsPastTheEditCap) {
  // Ours rewrites every line: kMergeMaxEdits + 2 edits away from the base.
  const int n = kMergeMaxEdits / 2 + 1;
  const std::string base = lines(0, n);
  const std::string ours = lines(0, n, "rewritten ");
  const std::string theirs = base + "appended\n";
  EXPECT_FALSE(merge3(base, ours, theirs).second);
  // Exactly at the cap still merges.
  const int k = kMergeMaxEdits / 2;
  const std::string near = lines(0, k, "rewritten ") + lines(k, n);
  auto [text, ok] = merge3(base, near, theirs);
  EXPECT_TRUE(ok);
  EXPECT_EQ(text, near + "appended\n");
}

// A long text with many scattered edits on both sides: a matching that kept a full copy of the
// diagonal array per round would need gigabytes here; the banded one needs a few megabytes. The
// merge runs in a child with its address space capped, so a regression dies instead of passing
// on a machine with plenty of memory.
TEST(Merge3DeathTest, LongTextWithScatteredEditsStaysWithinMemory) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const int n = 200000;
  std::vector<std::string> base(n), ours, theirs;
  for (int i = 0; i < n; ++i) base[i] = "line " + std::to_string(i) + "\n";
  ours = base;
  theirs = base;
  std::string want;
  for (int i = 0; i < n; ++i) {
    if (i % 400 == 0) ours[i] = "ours " + std::to_string(i) + "\n";
    if (i % 400 == 200) theirs[i] = "theirs " + std::to_string(i) + "\n";
    want += (i % 400 == 0) ? ours[i] : theirs[i];
  }
  auto join = [](const std::vector<std::string>& v) {
    std::string s;
    for (const auto& l : v) s += l;
    return s;
  };
  const std::string b = join(base), o = join(ours), t = join(theirs);
  auto merge_capped = [&] {
    struct rlimit lim {};
    lim.rlim_cur = lim.rlim_max = 1024L * 1024 * 1024;
    setrlimit(RLIMIT_AS, &lim);
    const auto merged = merge3(b, o, t);
    std::exit(merged.second && merged.first == want ? 0 : 1);
  };
  EXPECT_EXIT(merge_capped(), testing::ExitedWithCode(0), "");
}
