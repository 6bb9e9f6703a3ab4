/*
 * Checks that a wrapped error can still be searched by type for its cause, and that path errors
 * keep both the readable text and the original system error.
 */
#include "internal/errors/errors.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <system_error>

namespace korvel::errors {
namespace {

TEST(Errors, FindCauseWalksTheChain) {
  struct Marker : Error {
    Marker() : Error("inner") {}
  };
  // Marker sits two causes below outer, so find_cause() has to pass through mid to reach it.
  Error outer("outer: inner", std::make_exception_ptr(Error("mid", std::make_exception_ptr(Marker()))));
  ASSERT_NE(find_cause<Marker>(outer), nullptr);
  EXPECT_STREQ(find_cause<Marker>(outer)->what(), "inner");
  EXPECT_EQ(find_cause<std::out_of_range>(outer), nullptr);
  EXPECT_EQ(path_error_text("open", "/x", ENOENT), "open /x: no such file or directory");
}

// A path's failure is worded for people and still says which system error it was.
TEST(Errors, PathErrorKeepsTheSystemErrorAsItsCause) {
  try {
    try {
      throw std::system_error(ENOENT, std::generic_category(), "/x");
    } catch (const std::system_error& e) {
      throw path_error("open", "/x", e);
    }
  } catch (const Error& e) {
    EXPECT_STREQ(e.what(), "open /x: no such file or directory");
    const auto* cause = find_cause<std::system_error>(e);
    ASSERT_NE(cause, nullptr);
    EXPECT_EQ(cause->code().value(), ENOENT);
    // The stored cause keeps its own wording, separate from the text that path_error() builds.
    EXPECT_STREQ(cause->what(), std::system_error(ENOENT, std::generic_category(), "/x").what());
  }
}

}  // namespace
}  // namespace korvel::errors
