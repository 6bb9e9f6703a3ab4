/*
 * Pins down the exact text that a patch produces for whole notes, heading sections and marked
 * blocks, and the wording of each refusal. The cases compare complete results, so a lost or added
 * line feed anywhere in the note fails them. Two small helpers build the Patch from plain strings,
 * one returning the new text and the other the error message.
 */
#include "internal/mcp/patch.hpp"

#include <gtest/gtest.h>

namespace korvel::mcp {
namespace {

std::string apply(const std::string& op, const std::string& type, const std::string& target, const std::string& content,
                  const std::string& text) {
  return Patch{op, type, target, content}.apply(text);
}
// The content is fixed to "x" because none of the refusals tested here depends on it.
std::string error_of(const std::string& op, const std::string& type, const std::string& target,
                     const std::string& text) {
  try {
    apply(op, type, target, "x", text);
  } catch (const std::exception& e) {
    return e.what();
  }
  return "(no error)";
}

TEST(PatchNote, WholeNote) {
  EXPECT_EQ(apply("append", "", "", "x", "a\n\n"), "a\nx");
  // An empty note takes the content as it is, with its final line feed.
  EXPECT_EQ(apply("append", "note", "", "x\n", ""), "x\n");
  EXPECT_EQ(apply("prepend", "", "", "top\n", "body"), "top\nbody");
  EXPECT_EQ(apply("prepend", "", "", "top", "---\na: 1\n---\nbody"), "---\na: 1\n---\ntop\nbody");
  // Front matter may use CRLF and close with "..."; its own line ends are kept, while the empty
  // line after it is dropped by the join.
  EXPECT_EQ(apply("prepend", "", "", "top", "---\r\na: 1\r\n...\r\n\nbody"), "---\r\na: 1\r\n...\r\ntop\nbody");
  EXPECT_EQ(apply("replace", "", "", "new", "---\na: 1\n---\nbody"), "new");
}

TEST(PatchNote, Errors) {
  // Operations are case-sensitive, unlike heading targets.
  EXPECT_EQ(error_of("Append", "", "", "a"), "operation must be append, prepend, or replace");
  EXPECT_EQ(error_of("append", "line", "", "a"), "target_type must be note, heading, or block");
  EXPECT_EQ(error_of("append", "heading", "Nope", "# Yes"), "no heading \"Nope\" in the note");
  // Trimming leaves "^", and removing that leaves nothing to look for.
  EXPECT_EQ(error_of("append", "block", " ^ ", "a ^x"), "give the block ID as target");
  EXPECT_EQ(error_of("append", "block", "abc", "a ^abd"), "no block ^abc in the note");
}

TEST(PatchHeading, Sections) {
  const std::string doc = "# Title\n## Tasks\na\n### Sub\nb\n\n## Next\nc\n";
  // The section runs from "## Tasks" through "### Sub" to the line before "## Next". The new line
  // lands after "b" and ahead of the blank line, and the patch's own trailing line feeds are
  // dropped.
  EXPECT_EQ(apply("append", "heading", "tasks", "x\n\n", doc), "# Title\n## Tasks\na\n### Sub\nb\nx\n\n## Next\nc\n");
  EXPECT_EQ(apply("append", "heading", "## TASKS", "x", doc), "# Title\n## Tasks\na\n### Sub\nb\nx\n\n## Next\nc\n");
  EXPECT_EQ(apply("prepend", "heading", "Tasks", "x", doc), "# Title\n## Tasks\nx\na\n### Sub\nb\n\n## Next\nc\n");
  // The subsection is part of the section and goes with it, while the blank line before the next
  // heading stays.
  EXPECT_EQ(apply("replace", "heading", "Tasks", "x", doc), "# Title\n## Tasks\nx\n\n## Next\nc\n");
  // Directly followed by the next heading: one empty line is put between.
  EXPECT_EQ(apply("replace", "heading", "A", "new", "## A\nold\n## B\n"), "## A\nnew\n\n## B\n");
  // The last section runs to the end of the text.
  EXPECT_EQ(apply("append", "heading", "Next", "d", doc), "# Title\n## Tasks\na\n### Sub\nb\n\n## Next\nc\nd\n");
  // Closing hashes and trailing spaces are not part of the heading text.
  EXPECT_EQ(apply("append", "heading", "Done", "x", "## Done ##  \ny"), "## Done ##  \ny\nx");
}

TEST(PatchHeading, FencesAndIndentation) {
  // Holds three lines that look like the target: one in a fence, one indented and one real. Only
  // the last may be changed.
  const std::string doc = "```\n## Tasks\n```\n  ## Tasks\n## Tasks\nreal\n";
  EXPECT_EQ(apply("append", "heading", "Tasks", "x", doc), "```\n## Tasks\n```\n  ## Tasks\n## Tasks\nreal\nx\n");
  EXPECT_EQ(error_of("append", "heading", "Tasks", "```\n## Tasks\n```\n  ## Tasks"), "no heading \"Tasks\" in the note");
  // A heading inside a fence does not end the section either.
  EXPECT_EQ(apply("append", "heading", "A", "x", "# A\n~~~\n# B\n~~~\n# C"), "# A\n~~~\n# B\n~~~\nx\n# C");
}

TEST(PatchBlock, Blocks) {
  EXPECT_EQ(apply("replace", "block", "^abc", "new text", "a\nSome text ^abc\nb"), "a\nnew text ^abc\nb");
  // The spaces after the old marker are not kept, because the line is rebuilt from the patch and
  // the id.
  EXPECT_EQ(apply("replace", "block", "abc", "new text\n", "Some text ^abc  "), "new text ^abc");
  EXPECT_EQ(apply("append", "block", "abc", "after", "Some text ^abc\nb"), "Some text ^abc\nafter\nb");
  EXPECT_EQ(apply("prepend", "block", "abc", "before", "a\nSome text ^abc"), "a\nbefore\nSome text ^abc");
  // A line with only the marker is no block line; special characters of the id are literal.
  EXPECT_EQ(error_of("append", "block", "abc", "^abc"), "no block ^abc in the note");
  // The first line would match if the dot stood for any character.
  EXPECT_EQ(apply("replace", "block", "a.c", "n", "x ^abc\ny ^a.c"), "x ^abc\nn ^a.c");
}

TEST(JoinBlock, Cases) {
  EXPECT_EQ(join_block("", "b"), "b");
  EXPECT_EQ(join_block("a", ""), "a");
  // All line feeds at the seam collapse into a single one.
  EXPECT_EQ(join_block("a\n\n", "\n\nb"), "a\nb");
}

}  // namespace
}  // namespace korvel::mcp
