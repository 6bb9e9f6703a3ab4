#pragma once
// The server's structured errors: a kind that fixes the HTTP status, slug and title, plus an
// optional stable code, a sentence for people, per-field errors, a retry delay and a wrapped cause.
// They are errors::Error values, so errors::find_cause finds both the structured error and its cause.
#include <chrono>
#include <exception>
#include <string>
#include <string_view>
#include <vector>

#include "internal/errors/errors.hpp"

namespace korvel::cplatform::errs {

enum class Kind : int {
  Internal = 0,
  InvalidRequest = 1,
  Unauthenticated = 2,
  Forbidden = 3,
  NotFound = 4,
  Conflict = 5,
  TooLarge = 6,
  RateLimited = 7,
  Unavailable = 8,
  Gone = 9,
  PreconditionFailed = 10,
  Unprocessable = 11,
  RangeNotSatisfiable = 12,
};

// A kind outside the table reads as status 500 with an empty slug and title, so it is never
// mistaken for a client error.
int status(Kind k);
std::string_view slug(Kind k);
std::string_view title(Kind k);

struct FieldError {
  std::string field;   // JSON key "field"
  std::string detail;  // JSON key "detail"
};

class Error : public errors::Error {
 public:
  Error(errs::Kind kind, std::string code, std::string detail, std::vector<FieldError> fields = {},
        std::chrono::nanoseconds retry_after = {}, std::exception_ptr err = nullptr);

  const errs::Kind kind;
  const std::string code;
  const std::string detail;
  const std::vector<FieldError> fields;
  const std::chrono::nanoseconds retry_after;
  // The wrapped cause (also errors::Error::cause()), or null.
  const std::exception_ptr& err() const { return cause(); }
};

// An error of the internal kind that wraps cause (whose text is kept in the message).
Error wrap_internal(std::exception_ptr cause);

// Builds the kind table; the program calls it once at start (first use builds it otherwise).
void init();

}  // namespace korvel::cplatform::errs
