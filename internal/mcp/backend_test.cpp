/*
 * Pins the exact error texts, timestamps and JSON that callers depend on, and checks that an error
 * keeps its identity once wrapped.
 */
#include "internal/mcp/backend.hpp"

#include <gtest/gtest.h>

namespace korvel::mcp {
namespace {

TEST(Errors, IdentitySurvivesWrapping) {
  try {
    // wrap returns a plain errors::Error, so the type can be found only through the cause it
    // carries.
    throw wrap("outer", std::make_exception_ptr(NotFoundError()));
  } catch (const std::exception& e) {
    EXPECT_STREQ(e.what(), "outer: note not found");
    EXPECT_TRUE(is_not_found(e));
    EXPECT_FALSE(is_already_exists(e));
  }
  ConflictError c("sha256:0011223344556677");
  EXPECT_STREQ(c.what(),
               "the note changed since base_version_id (it is now at version sha256:0011223344556677); read it "
               "again and retry");
  EXPECT_EQ(as_conflict(c)->current(), "sha256:0011223344556677");
  EXPECT_STREQ(AlreadyExistsError().what(), "a note already exists at that path");
  EXPECT_STREQ(NotAvailableError().what(), "not available here");
}

TEST(FormatTime, Rfc3339Utc) {
  using namespace std::chrono;
  Time t = sys_days{year{2026} / 3 / 4} + hours{9} + minutes{7} + seconds{5};
  // Whole seconds carry no fraction at all; the next two cases cover dropped trailing zeros and
  // kept leading ones.
  EXPECT_EQ(format_time(t), "2026-03-04T09:07:05Z");
  EXPECT_EQ(format_time(t + milliseconds{120}), "2026-03-04T09:07:05.12Z");
  EXPECT_EQ(format_time(t + nanoseconds{1}), "2026-03-04T09:07:05.000000001Z");
}

TEST(Json, KeysAndOmissions) {
  // The empty snippet and zero line must vanish, while NoteInfo below writes its fields even for a
  // default time.
  nlohmann::ordered_json hit = Hit{"a.md", "a", "", 0};
  EXPECT_EQ(hit.dump(), R"({"path":"a.md","title":"a"})");
  nlohmann::ordered_json info = NoteInfo{"a.md", "sha256:00", 3, Time{}};
  EXPECT_EQ(info.dump(), R"({"path":"a.md","version":"sha256:00","size":3,"updated_at":"1970-01-01T00:00:00Z"})");
}

}  // namespace
}  // namespace korvel::mcp
