#pragma once
// Errors as the companion passes them up: one message text, optionally wrapping a cause so that
// callers can still ask what lies underneath (like Go's %w and errors.As).
#include <exception>
#include <stdexcept>
#include <string>
#include <system_error>

namespace korvel::errors {

class Error : public std::runtime_error {
 public:
  explicit Error(const std::string& text) : std::runtime_error(text) {}
  // text is the whole message (already including the cause's text where wanted).
  Error(const std::string& text, std::exception_ptr cause) : std::runtime_error(text), cause_(std::move(cause)) {}
  const std::exception_ptr& cause() const { return cause_; }

 private:
  std::exception_ptr cause_;
};

// Walks e and its chain of causes; gives the first that is a T, or nullptr.
template <class T>
const T* find_cause(const std::exception& e) {
  if (auto* t = dynamic_cast<const T*>(&e)) return t;
  auto* ge = dynamic_cast<const Error*>(&e);
  while (ge && ge->cause()) {
    try {
      std::rethrow_exception(ge->cause());
    } catch (const std::exception& inner) {
      // The exception object lives as long as the exception_ptr that ge holds.
      if (auto* t = dynamic_cast<const T*>(&inner)) return t;
      ge = dynamic_cast<const Error*>(&inner);
      continue;
    } catch (...) {
      return nullptr;
    }
  }
  return nullptr;
}

// "op path: reason" with the reason worded as Go words system errors ("no such file or directory").
std::string path_error_text(const std::string& op, const std::string& path, int err);
// The system's text for an errno value, first letter lower-cased.
std::string errno_text(int err);
// path_error_text for a system error being handled, which stays the cause: called inside the catch
// of e, so that callers can still ask for the system's code (find_cause<std::system_error>).
Error path_error(const std::string& op, const std::string& path, const std::system_error& e);

}  // namespace korvel::errors
