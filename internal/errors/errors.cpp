/*
 * Builds the "op path: reason" text from an errno value and wraps it with the handled exception as
 * its cause.
 */
#include "internal/errors/errors.hpp"

#include <cctype>

namespace korvel::errors {

std::string errno_text(int err) {
  std::string t = std::generic_category().message(err);
  // A text that begins with two capitals keeps its case.
  if (!t.empty() && t[0] >= 'A' && t[0] <= 'Z' && !(t.size() > 1 && t[1] >= 'A' && t[1] <= 'Z')) {
    t[0] = static_cast<char>(t[0] - 'A' + 'a');
  }
  return t;
}

std::string path_error_text(const std::string& op, const std::string& path, int err) {
  return op + " " + path + ": " + errno_text(err);
}

Error path_error(const std::string& op, const std::string& path, const std::system_error& e) {
  std::exception_ptr cause = std::current_exception();
  // Outside any catch block, a copy of e becomes the cause.
  if (!cause) cause = std::make_exception_ptr(e);
  return Error(path_error_text(op, path, e.code().value()), std::move(cause));
}

}  // namespace korvel::errors
