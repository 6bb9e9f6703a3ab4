#include "internal/errors/errors.hpp"

#include <gtest/gtest.h>

#include <cerrno>

namespace korvel::errors {
namespace {

TEST(Errors, FindCauseWalksTheChain) {
  struct Marker : Error {
    Marker() : Error("inner") {}
  };
  Error outer("outer: inner", std::make_exception_ptr(Error("mid", std::make_exception_ptr(Marker()))));
  ASSERT_NE(find_cause<Marker>(outer), nullptr);
  EXPECT_STREQ(find_cause<Marker>(outer)->what(), "inner");
  EXPECT_EQ(find_cause<std::out_of_range>(outer), nullptr);
  EXPECT_EQ(path_error_text("open", "/x", ENOENT), "open /x: no such file or directory");
}

}  // namespace
}  // namespace korvel::errors
