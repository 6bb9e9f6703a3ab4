/*
 * Checks the message text, the kind table and the search through wrapped causes. The first two
 * tests run over local case lists that include kind numbers outside the enumeration, which have no
 * slug. The last throws a real nested chain and reads the structured error back out of its middle.
 */
#include "internal/platform/errs/errs.hpp"

#include <gtest/gtest.h>

namespace korvel::cplatform::errs {
namespace {

std::exception_ptr cause(const std::string& text) { return std::make_exception_ptr(errors::Error(text)); }

// Each optional part brings its own separator, so an empty one leaves no stray mark: NotFound
// alone reads "not-found". Kind 42 has an empty slug, so its text starts at the slash, "/c: d".
TEST(Errs, TextJoinsSlugCodeDetailAndCause) {
  struct Case {
    Error err;
    std::string want;
  };
  const Case cases[] = {
      {Error(Kind::Conflict, "vault_name_taken", "you already have a vault with this name"),
       "conflict/vault_name_taken: you already have a vault with this name"},
      {Error(Kind::Unavailable, "", "Could not get the meeting from Fireflies. It will try again."),
       "unavailable: Could not get the meeting from Fireflies. It will try again."},
      {wrap_internal(cause("disk full")), "internal: disk full"},
      {Error(Kind::NotFound, "", ""), "not-found"},
      {Error(Kind::Forbidden, "forbidden", "", {}, {}, cause("x")), "forbidden/forbidden: x"},
      {Error(static_cast<Kind>(42), "c", "d"), "/c: d"},
  };
  for (const auto& c : cases) EXPECT_EQ(std::string(c.err.what()), c.want);
}

TEST(Errs, KindTable) {
  struct Case {
    Kind kind;
    int status;
    std::string slug, title;
  };
  // The expected values are written out here rather than read from the table, so a row moved out
  // of order fails.
  const Case cases[] = {
      {Kind::Internal, 500, "internal", "Internal server error"},
      {Kind::InvalidRequest, 400, "invalid-request", "Invalid request"},
      {Kind::Unauthenticated, 401, "unauthenticated", "Authentication required"},
      {Kind::Forbidden, 403, "forbidden", "Forbidden"},
      {Kind::NotFound, 404, "not-found", "Not found"},
      {Kind::Conflict, 409, "conflict", "Conflict"},
      {Kind::TooLarge, 413, "too-large", "Payload too large"},
      {Kind::RateLimited, 429, "rate-limited", "Too many requests"},
      {Kind::Unavailable, 503, "unavailable", "Service unavailable"},
      {Kind::Gone, 410, "gone", "Gone"},
      {Kind::PreconditionFailed, 412, "precondition-failed", "Precondition failed"},
      {Kind::Unprocessable, 422, "unprocessable", "Unprocessable content"},
      {Kind::RangeNotSatisfiable, 416, "range-not-satisfiable", "Range not satisfiable"},
      // Outside the table: never a client status, nothing to show.
      {static_cast<Kind>(13), 500, "", ""},
      {static_cast<Kind>(-1), 500, "", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(status(c.kind), c.status) << c.slug;
    EXPECT_EQ(slug(c.kind), c.slug);
    EXPECT_EQ(title(c.kind), c.title);
  }
}

TEST(Errs, FindCauseSeesTheStructuredErrorAndWhatItWraps) {
  try {
    try {
      throw errors::Error("db: timeout");
    } catch (...) {
      // current_exception() is taken while the inner error is being handled, so the chain runs
      // from the save error to the Unavailable error to the timeout.
      throw errors::Error("save: " + std::string("wrapped"),
                         std::make_exception_ptr(Error(Kind::Unavailable, "", "busy", {{"name", "bad"}},
                                                       std::chrono::seconds(3), std::current_exception())));
    }
  } catch (const std::exception& e) {
    // e is the outer, plain errors::Error, so the search has to step into its cause to find this
    // type.
    const Error* se = errors::find_cause<Error>(e);
    ASSERT_NE(se, nullptr);
    EXPECT_EQ(se->kind, Kind::Unavailable);
    EXPECT_EQ(se->detail, "busy");
    ASSERT_EQ(se->fields.size(), 1u);
    EXPECT_EQ(se->fields[0].field, "name");
    EXPECT_EQ(se->retry_after, std::chrono::seconds(3));
    // The text holds slug, detail and cause; the fields and the retry delay are not part of it and
    // are checked on their own.
    EXPECT_EQ(std::string(se->what()), "unavailable: busy: db: timeout");
    ASSERT_TRUE(se->err());
  }
}

}  // namespace
}  // namespace korvel::cplatform::errs
