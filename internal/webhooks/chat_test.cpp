/*
 * Table tests for the two ends of a chat exchange: how the text of a message becomes a Command,
 * and how an exception becomes the sentence a user reads. The grammar rows go through
 * expect_command, which compares the whole Command, so a word that fills the wrong field fails
 * just like one that leaves a field empty. The split of a text into a first part and the rest is
 * checked separately on bare strings. The tests share no state and need no order.
 */
#include <gtest/gtest.h>

#include "internal/platform/errs/errs.hpp"
#include "internal/webhooks/adapters.hpp"

namespace korvel::webhooks {
namespace {

namespace errs = cplatform::errs;

// The rows below fill this by position, so the member order matters: {"list", "", "Projects", "",
// "", "", true} sets action, note and folder. Members left off the end stay empty or false, and
// expect_command then demands exactly that.
struct Want {
  std::string action;
  std::string title, note, text, query, to;
  bool folder = false;
};

void expect_command(const std::string& message, const Want& w) {
  Command c = parse_chat(message);
  // Every row runs through the same EXPECT lines, so a failure names its message only because of
  // this trace.
  SCOPED_TRACE(message);
  EXPECT_EQ(c.action, w.action);
  EXPECT_EQ(c.title, w.title);
  EXPECT_EQ(c.note, w.note);
  EXPECT_EQ(c.text, w.text);
  EXPECT_EQ(c.query, w.query);
  EXPECT_EQ(c.to, w.to);
  EXPECT_EQ(c.folder, w.folder);
  // No row can ask for an author, an error or a meeting: parsing a chat message must leave all
  // three unset.
  EXPECT_EQ(c.author, "");
  EXPECT_EQ(c.error, "");
  EXPECT_EQ(c.meeting, nullptr);
}

TEST(ParseChat, EveryWordOfTheGrammar) {
  struct Case {
    std::string message;
    Want want;
  };
  // Text that does not fit the grammar is captured whole after trimming, as "unlink now" and
  // "note\tPlan" show; a newline may follow the command word, but a tab may not. A link code needs
  // ten characters besides the hyphen, so "link ABCD-12345" with nine is captured. One trailing
  // slash marks a folder and is removed: "a//" becomes "a/" with folder set.
  const Case cases[] = {
      {"", {"help"}},
      {"   \t ", {"help"}},
      {"/", {"help"}},
      {"help", {"help"}},
      {"HELP me please", {"help"}},
      {"/note@MyBot Groceries\nmilk", {"create", "Groceries", "", "milk"}},
      {"note\nTitle line\nbody", {"create", "Title line", "", "body"}},
      {"new Plan | first | second", {"create", "Plan", "", "first | second"}},
      {"create  Plan  ", {"create", "Plan"}},
      {"append Groceries | eggs", {"append", "", "Groceries", "eggs"}},
      {"append Groceries", {"append", "", "Groceries"}},
      {"add Log\n  line one\nline two", {"append", "", "Log", "line one\nline two"}},
      {"set Plan | new text", {"update", "", "Plan", "new text"}},
      {"update Plan", {"update", "", "Plan"}},
      {"replace a|b", {"update", "", "a|b"}},
      {"get Projects/Plan", {"read", "", "Projects/Plan"}},
      {"read Plan", {"read", "", "Plan"}},
      {"open  Plan ", {"read", "", "Plan"}},
      {"show", {"read"}},
      {"search  budget 2025 ", {"search", "", "", "", "budget 2025"}},
      {"find x", {"search", "", "", "", "x"}},
      {"list /Projects/", {"list", "", "Projects", "", "", "", true}},
      {"ls", {"list", "", "", "", "", "", true}},
      {"folder  / a b / ", {"list", "", "a b", "", "", "", true}},
      {"move Projects/ | Archive/Projects/", {"move", "", "Projects", "", "", "Archive/Projects", true}},
      {"mv Old | Archive/Old", {"move", "", "Old", "", "", "Archive/Old"}},
      {"rename a//\nb", {"move", "", "a/", "", "", "b", true}},
      {"delete Old/", {"delete", "", "Old", "", "", "", true}},
      {"rm Old", {"delete", "", "Old"}},
      {"remove a//", {"delete", "", "a/", "", "", "", true}},
      {"daily went for a run", {"daily", "", "", "went for a run"}},
      {"today", {"daily"}},
      {"journal x", {"daily", "", "", "x"}},
      {"capture an idea", {"capture", "", "", "an idea"}},
      {"save x", {"capture", "", "", "x"}},
      {"inbox  y ", {"capture", "", "", "y"}},
      {"link ABCDE-12345", {"link", "", "", "ABCDE-12345"}},
      {"LINK abcde12345", {"link", "", "", "abcde12345"}},
      {"connect ABCDE12345", {"link", "", "", "ABCDE12345"}},
      {"link ABCD-12345", {"capture", "", "", "link ABCD-12345"}},
      {"connect", {"capture", "", "", "connect"}},
      {"/start", {"help"}},
      {"/start ABCDE12345", {"link", "", "", "ABCDE12345"}},
      {"start now", {"help"}},
      {"unlink", {"unlink"}},
      {"/disconnect@Bot", {"unlink"}},
      {"unlink now", {"capture", "", "", "unlink now"}},
      {"Buy milk", {"capture", "", "", "Buy milk"}},
      {"@bot note x", {"capture", "", "", "@bot note x"}},
      {"note\tPlan", {"capture", "", "", "note\tPlan"}},
      {"  Ünïcode Wörds ", {"capture", "", "", "Ünïcode Wörds"}},
      {"NOTE Plan", {"create", "Plan"}},
      {"/Search@bot q", {"search", "", "", "", "q"}},
  };
  for (const auto& c : cases) expect_command(c.message, c.want);
}

TEST(ParseChat, SplitFirst) {
  struct Case {
    std::string text, first, second;
  };
  // A newline takes precedence over a bar, so "a | b\nc | d" keeps "a | b" whole. The bar splits
  // only with spaces around it and only at its first occurrence: "a|b" stays in one piece, and " a
  // | b | c " leaves "b | c" as the rest.
  const Case cases[] = {
      {"a | b\nc | d", "a | b", "c | d"}, {" a | b | c ", "a", "b | c"}, {"a|b", "a|b", ""},
      {"only", "only", ""},             {"", "", ""},                   {"a\n", "a", ""},
  };
  for (const auto& c : cases) {
    auto [first, second] = split_first(c.text);
    EXPECT_EQ(first, c.first) << c.text;
    EXPECT_EQ(second, c.second) << c.text;
  }
}

TEST(UserError, StructuredTextFieldDetailOrApology) {
  const std::string apology = "Something went wrong in Korvel. Try again in a moment.";
  EXPECT_EQ(user_error(errors::Error("connection reset by peer 10.0.0.3")), apology);
  EXPECT_EQ(user_error(std::runtime_error("x")), apology);
  // An Internal error is structured too, yet its detail must not reach the user.
  EXPECT_EQ(user_error(errs::Error(errs::Kind::Internal, "db", "leaked detail")), apology);
  EXPECT_EQ(user_error(errs::Error(errs::Kind::InvalidRequest, "", "The request is not a Fathom meeting.")),
            "invalid-request: The request is not a Fathom meeting.");
  EXPECT_EQ(user_error(errs::Error(errs::Kind::Unavailable, "", "Could not get the meeting from Fireflies. It will try again.")),
            "unavailable: Could not get the meeting from Fireflies. It will try again.");
  // The first field's message replaces the kind, the code and the detail.
  EXPECT_EQ(user_error(errs::Error(errs::Kind::InvalidRequest, "bad", "d", {{"title", "Give the note a title."}, {"x", "y"}})),
            "Give the note a title.");
  // Found through a wrapping error.
  auto inner = std::make_exception_ptr(errs::Error(errs::Kind::Conflict, "vault_name_taken", "taken"));
  // The text comes from the inner Conflict, in the form kind/code: detail, and the wrapper's own
  // "save: taken" is dropped.
  EXPECT_EQ(user_error(errors::Error("save: taken", inner)), "conflict/vault_name_taken: taken");
  // An int has no message to read, so even a thrown value that is no exception class must give the
  // apology.
  EXPECT_EQ(user_error(std::make_exception_ptr(42)), apology);
}

}  // namespace
}  // namespace korvel::webhooks
