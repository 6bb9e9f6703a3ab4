#pragma once
// Command-line flags with the semantics of Go's flag package: "-f v", "-f=v", "--f" like "-f",
// booleans only as "-f" or "-f=value", parsing stops at the first non-flag argument, "--" ends the
// flags and is consumed, "-h"/"-help" ask for help. Messages and the usage listing are Go's.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "internal/errors/errors.hpp"

namespace korvel::flags {

// A flag's value. set() gives an error text on a bad value.
class FlagValue {
 public:
  virtual ~FlagValue() = default;
  virtual std::optional<std::string> set(const std::string& text) = 0;
  virtual std::string string() const = 0;
  virtual bool is_bool() const { return false; }
  // The word shown after the flag name in the usage listing when the usage text names none.
  virtual std::string type_name() const { return "value"; }
  // Whether the default is shown quoted ("(default %q)") as Go does for text flags.
  virtual bool quote_default() const { return false; }
};

enum class ErrorHandling { ContinueOnError, ExitOnError };

// The error a parse gives. help is true for "-h"/"-help" (the text is "flag: help requested").
class FlagError : public errors::Error {
 public:
  FlagError(const std::string& text, bool help) : errors::Error(text), help_(help) {}
  bool help() const { return help_; }

 private:
  bool help_;
};

class FlagSet {
 public:
  FlagSet(std::string name, ErrorHandling handling);

  // The returned pointers stay valid while the set lives.
  std::string* add_string(const std::string& name, const std::string& def, const std::string& usage);
  bool* add_bool(const std::string& name, bool def, const std::string& usage);
  int64_t* add_int(const std::string& name, int64_t def, const std::string& usage);
  // A text flag that may repeat; each use appends (shown as "value" in the listing).
  std::vector<std::string>* add_strings(const std::string& name, const std::string& usage);
  void add_var(std::unique_ptr<FlagValue> value, const std::string& name, const std::string& usage);

  // Parses args (without the command words). ContinueOnError throws FlagError; ExitOnError prints
  // and exits with 0 for help and 2 otherwise, through the exit function.
  void parse(const std::vector<std::string>& args);
  const std::vector<std::string>& args() const { return rest_; }
  bool parsed() const { return parsed_; }
  // Whether the flag was given on the command line.
  bool is_set(const std::string& name) const;

  void set_output(std::ostream* out) { out_ = out; }
  std::ostream& output() const;
  // Replaces the usage printer (defaults to "Usage of NAME:" and print_defaults()).
  void set_usage(std::function<void()> fn) { usage_ = std::move(fn); }
  void print_defaults() const;
  void set_exit_function(std::function<void(int)> fn) { exit_ = std::move(fn); }
  const std::string& name() const { return name_; }

 private:
  struct Flag {
    std::string name;
    std::string usage;
    std::unique_ptr<FlagValue> value;
    std::string def_value;
  };
  // The values handed out by the typed definers live as long as the set.
  template <class T>
  T* keep(T v) {
    auto p = std::make_shared<T>(std::move(v));
    storage_.push_back(p);
    return p.get();
  }
  [[noreturn]] void fail(const std::string& text);
  bool parse_one();
  void usage() const;

  std::string name_;
  ErrorHandling handling_;
  std::map<std::string, Flag> flags_;  // sorted by name, as the listing wants
  std::vector<std::string> rest_;
  std::map<std::string, bool> actual_;
  bool parsed_ = false;
  std::ostream* out_ = nullptr;
  std::function<void()> usage_;
  std::function<void(int)> exit_;
  std::vector<std::shared_ptr<void>> storage_;
};

// Go's strconv.ParseBool.
std::optional<bool> parse_bool(const std::string& s);

}  // namespace korvel::flags
