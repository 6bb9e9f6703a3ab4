/*
 * Checks link extraction, path resolution and the backlink filters against hand-written cases and
 * pseudo-random notes. The fixed cases pin parse order, the precedence between matching paths and
 * Go-style path cleaning. The random test treats extract followed by resolve as the reference and
 * demands that the cheaper extract_for, may_resolve_to and name keys lose nothing that this slow
 * route finds. A new link form belongs in both kinds of test, since the random one only covers
 * spellings in its list of pieces.
 */
#include "internal/links/links.hpp"

#include <gtest/gtest.h>

#include <algorithm>

namespace korvel::links {
namespace {

Link wiki(std::string target, std::string heading = "") {
  Link l;
  l.target = std::move(target);
  l.heading = std::move(heading);
  return l;
}
// The markdown flag is what separates this from wiki(): the same target text then resolves by the
// relative rules.
Link md(std::string target) {
  Link l;
  l.target = std::move(target);
  l.markdown = true;
  return l;
}

TEST(Extract, FormsAndOrder) {
  auto links = extract(
      "see [md](a.md) and [[Note|shown]] ![[img.png]]\n"
      "[[Note#Section 2]] [[#Intro]] [[]] [[ | x]]\n"
      "[t](https://x.y) [m](mailto:a@b) [h](#top) ![alt](img.png)\n"
      "[t](Other%20Note.md#Sec \"title\") [bad](a%zz.md) [p](a+b.md)\n");
  // Three links come from the first line, two from the second (both empty wiki links vanish), one
  // from the third (addresses with a scheme and the bare "#top" are dropped) and three from the
  // fourth. ASSERT stops here on a wrong count, because the indexes below would otherwise read
  // past the end.
  ASSERT_EQ(links.size(), 9u);
  // Wiki links of a line come before its Markdown links.
  EXPECT_EQ(links[0].target, "Note");
  EXPECT_FALSE(links[0].markdown);
  EXPECT_EQ(links[1].target, "img.png");
  EXPECT_TRUE(links[1].embed);
  EXPECT_EQ(links[2].target, "a.md");
  EXPECT_TRUE(links[2].markdown);
  EXPECT_EQ(links[3].target, "Note");
  EXPECT_EQ(links[3].heading, "Section 2");
  EXPECT_EQ(links[3].line, 2);
  // A wiki link with only a heading is kept with an empty target, unlike the Markdown "#top" on
  // the third line.
  EXPECT_EQ(links[4].target, "");
  EXPECT_EQ(links[4].heading, "Intro");
  EXPECT_EQ(links[5].target, "img.png");
  EXPECT_TRUE(links[5].embed && links[5].markdown);
  EXPECT_EQ(links[5].line, 3);
  // "%20" is decoded and the quoted title is cut off; in the next two links the invalid escape
  // "%zz" stays as written and "+" does not become a space.
  EXPECT_EQ(links[6].target, "Other Note.md");
  EXPECT_EQ(links[6].heading, "Sec");
  EXPECT_EQ(links[7].target, "a%zz.md");
  EXPECT_EQ(links[8].target, "a+b.md");
}

TEST(Extract, CodeIsIgnoredAndLinesCountFences) {
  auto links = extract(
      "`[[InCode]]` [[Out]]\n"
      "~~~\n"
      "[[Fenced]]\n"
      "```\n"
      "[[StillFenced]]\n"
      "~~~\n"
      "[[After]]\n"
      "  ```js\n"
      "[[X]]\n"
      "```\n"
      "[[Last]]");
  ASSERT_EQ(links.size(), 3u);
  EXPECT_EQ(links[0].target, "Out");
  EXPECT_EQ(links[0].line, 1);
  EXPECT_EQ(links[1].target, "After");
  EXPECT_EQ(links[1].line, 7);
  EXPECT_EQ(links[2].target, "Last");
  EXPECT_EQ(links[2].line, 11);
}

TEST(Resolve, WikiLinkOrder) {
  // The rows show the precedence: a path equal to the target at the vault root, then the source
  // note's folder, then the less deep path. Case and a missing ".md" do not matter. A target with
  // a folder is tried from the source's folder, so "Sub/y" in A/x.md finds A/Sub/y.md but not
  // B/Sub/y.md. An empty target gives the source itself, even in an empty vault.
  struct Case {
    std::vector<std::string> paths;
    const char* from;
    Link link;
    const char* want;
  } cases[] = {
      {{"A/Note.md", "Note.md"}, "A/x.md", wiki("Note"), "Note.md"},
      {{"A/Note.md", "B/Note.md"}, "A/x.md", wiki("Note"), "A/Note.md"},
      {{"C/D/Note.md", "B/Note.md"}, "A/x.md", wiki("Note"), "B/Note.md"},
      {{"B/Note.md", "C/Note.md"}, "A/x.md", wiki("note"), "B/Note.md"},
      {{"Note.md"}, "A/x.md", wiki("Note", "Section 2"), "Note.md"},
      {{"Note.md"}, "A/x.md", wiki("NOTE.MD"), "Note.md"},
      {{"A/Sub/y.md"}, "A/x.md", wiki("Sub/y"), "A/Sub/y.md"},
      {{"B/Sub/y.md"}, "A/x.md", wiki("Sub/y"), ""},
      {{"img.png"}, "A/x.md", wiki("img.png"), "img.png"},
      {{}, "A/x.md", wiki("", "Intro"), "A/x.md"},
      {{"x.md"}, "A/x.md", wiki("missing"), ""},
  };
  for (const auto& c : cases) {
    Resolver r = new_resolver(c.paths);
    EXPECT_EQ(r.resolve(c.from, c.link), c.want) << c.link.target;
  }
}

TEST(Resolve, MarkdownLinksAreRelative) {
  Resolver r = new_resolver({"A/y.md", "y.md", "A/B/Other Note.md", "A/B/z.md"});
  // A/B/../y.md cleans to A/y.md, although a y.md also exists at the root; the leading "/" in the
  // next case selects that one.
  EXPECT_EQ(r.resolve("A/B/x.md", md("../y.md")), "A/y.md");
  EXPECT_EQ(r.resolve("A/B/x.md", md("/y.md")), "y.md");
  EXPECT_EQ(r.resolve("A/B/x.md", md("Other Note.md")), "A/B/Other Note.md");
  EXPECT_EQ(r.resolve("A/B/x.md", md("./z.md")), "A/B/z.md");
  // Markdown links never fall back to the file name.
  EXPECT_EQ(r.resolve("Q/x.md", md("z.md")), "");
  EXPECT_EQ(r.resolve("x.md", md("A/y")), "A/y.md");
}

TEST(CleanPath, GoSemantics) {
  EXPECT_EQ(clean_path("a/b/../c"), "a/c");
  EXPECT_EQ(clean_path("a//b/./c/"), "a/b/c");
  // A leading ".." has nothing to cancel and stays; a path that cancels out completely, like an
  // empty one, becomes ".".
  EXPECT_EQ(clean_path("../x"), "../x");
  EXPECT_EQ(clean_path("a/.."), ".");
  EXPECT_EQ(clean_path(""), ".");
}

// The filters of a backlink scan may only drop links that cannot resolve to the path: on random
// lines full of awkward spellings (percent escapes, the Kelvin sign and long s that key like k and
// s, "." and "..", code spans, fences, links across the vault), every link that Extract finds and
// that resolves to a path is also found by extract_for for that path, passes may_resolve_to and
// shares a name key with the path.
TEST(ExtractFor, KeepsEveryLinkThatResolves) {
  const std::vector<std::string> paths = {"Note.md", "A/Note.md", "A/B/kelvin.md", "Sub/Stem.md", "x.txt",
                                          "A/B", "Ünï.md", "Notes.md.md", "a b.md", "Sub/strawman.md"};
  // The Kelvin literal is split because a hex escape takes every hex digit after it, and the "e"
  // of "elvin" is one. Unfinished pieces such as "[x" and "](Note.md)" can join into links when
  // they land side by side.
  const char* const pieces[] = {
      "[[Note]]", "[[note|x]]", "[[A/Note#h]]", "[[\xE2\x84\xAA" "elvin]]", "[[\xC5\xBFtem]]", "[t](Note.md)",
      "[t](%4E%6Fte.md)", "[t](../Note.md)", "[t](A/B/..)", "[t](.)", "[t](./)", "[t](%2E%2E)", "[t](/a%20b.md)",
      "[t](Sub/%53tem.md#x \"t\")", "`[[Note]]`", "```", "~~~", "[[Ünï]]", "[[Notes.md]]", "[[Notes.md.md]]",
      "[t](x.txt)", "[[x.txt]]", "[[ Note ]]", "![[Stem]]", "[[#Intro]]", "[[]]", "[t](https://x/Note.md)",
      "plain", "words", "\n", "\n", "\r\n", "[x", "](Note.md)", "[[stem", "]]", "[[Strawman]]", "[[\xC5\xBFtrawman]]"};
  // A fixed seed repeats the same notes on every run, so a failure can be reproduced. The unsigned
  // multiplication wraps by definition, and the shift keeps the upper 31 bits because the low bits
  // of such a generator repeat quickly.
  uint64_t seed = 7;
  auto next = [&] {
    seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
    return static_cast<size_t>(seed >> 33);
  };
  const Resolver resolver = new_resolver(paths);
  for (int note = 0; note < 3000; ++note) {
    std::string text;
    // The length, 0 to 29 pieces, is drawn once in the initialiser; calling next() in the
    // condition would draw a new limit on each pass.
    for (int i = 0, n = static_cast<int>(next() % 30); i < n; ++i) {
      text += pieces[next() % (sizeof pieces / sizeof *pieces)];
      text += ' ';
    }
    // One draw in four hits index 1, so about a quarter of the notes sit in A/B, where relative
    // links lead elsewhere than from the root.
    const std::string from = paths[next() % 4] == "A/Note.md" ? "A/B/src.md" : "src.md";
    const auto all = extract(text);
    for (const auto& p : paths) {
      std::vector<int> want, got;
      for (const auto& l : all) {
        if (resolver.resolve(from, l) != p) continue;
        want.push_back(l.line);
        EXPECT_TRUE(may_resolve_to(l, p)) << text << " / " << p << " / " << l.target;
        // An index of links by name finds it under one of the path's name keys.
        if (const auto keys = link_name_keys(l)) {
          const auto wanted = name_keys(p);
          EXPECT_TRUE(std::any_of(keys->begin(), keys->end(), [&](const std::string& k) {
            return std::find(wanted.begin(), wanted.end(), k) != wanted.end();
          })) << text << " / " << p << " / " << l.target;
        }
      }
      // extract_for may return extra links, so its result is resolved as well before comparing.
      // Comparing line numbers in order also catches lost duplicates and lines miscounted while
      // skipping.
      for (const auto& l : extract_for(text, p)) {
        if (resolver.resolve(from, l) == p) got.push_back(l.line);
      }
      ASSERT_EQ(got, want) << text << " / " << p;
    }
  }
}

// Only a certain mismatch may give false. Folders are ignored, so "x/Note.md" passes for Note.md;
// "Note.md" passes for Note.md.md because an ending can be added; "A/.." passes because it cleans
// to a folder; and the accented name passes for cafe.md although the two differ.
TEST(MayResolveTo, RulesOutOtherNamesOnly) {
  struct Case {
    Link link;
    const char* path;
    bool may;
  } cases[] = {
      {wiki("Note"), "A/note.md", true},       {wiki("A/NOTE.md"), "A/Note.md", true},
      {md("x/Note.md"), "Note.md", true},      {wiki("Other"), "Note.md", false},
      {md("../Other.md"), "Note.md", false},   {wiki("Note.md"), "Note.md.md", true},
      {md("A/.."), "A.md", true},              {wiki(""), "Note.md", true},
      {wiki("\xE2\x84\xAA"), "k.md", true},    {wiki("Caf\xC3\xA9"), "cafe.md", true},
  };
  for (const auto& c : cases) EXPECT_EQ(may_resolve_to(c.link, c.path), c.may) << c.link.target << " / " << c.path;
}

}  // namespace
}  // namespace korvel::links
