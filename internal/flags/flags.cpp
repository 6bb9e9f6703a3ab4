/*
 * Parses command-line flags in the style of Go's flag package into variables that the add_ methods
 * hand out as pointers. Each add_ method keeps a variable, wraps its pointer in a FlagValue that
 * converts text, and registers it through add_var(), which must happen before parsing. parse()
 * copies the arguments to rest_ and calls parse_one() until it returns false; what remains in
 * rest_ are the other arguments. A bad argument goes through fail(), which prints the text and the
 * usage and throws FlagError; parse() then rethrows or exits, depending on handling_.
 */
#include "internal/flags/flags.hpp"

#include <charconv>
#include <cstdlib>
#include <iostream>
#include <sstream>

#include "internal/text/quote.hpp"

namespace korvel::flags {
namespace {

class StringValue : public FlagValue {
 public:
  StringValue(std::string* p) : p_(p) {}
  std::optional<std::string> set(const std::string& t) override {
    *p_ = t;
    return std::nullopt;
  }
  std::string string() const override { return *p_; }
  std::string type_name() const override { return "string"; }
  bool quote_default() const override { return true; }

 private:
  std::string* p_;
};

class BoolValue : public FlagValue {
 public:
  BoolValue(bool* p) : p_(p) {}
  std::optional<std::string> set(const std::string& t) override {
    auto v = parse_bool(t);
    if (!v) return std::string("parse error");
    *p_ = *v;
    return std::nullopt;
  }
  std::string string() const override { return *p_ ? "true" : "false"; }
  bool is_bool() const override { return true; }
  std::string type_name() const override { return ""; }

 private:
  bool* p_;
};

class IntValue : public FlagValue {
 public:
  IntValue(int64_t* p) : p_(p) {}
  std::optional<std::string> set(const std::string& t) override {
    // Go's strconv.ParseInt with base 0: optional sign, 0x/0o/0b prefixes, underscores only
    // with a prefix. Plain decimal is what our flags need; the prefixes are kept for parity.
    std::string s = t;
    bool neg = false;
    size_t i = 0;
    if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
      neg = s[0] == '-';
      i = 1;
    }
    int base = 10;
    if (s.size() - i > 1 && s[i] == '0') {
      // Setting bit 0x20 folds X, O and B to lower case. So 0x1F is read as 31, and 010, with a
      // bare leading zero, as octal 8.
      char c = static_cast<char>(s[i + 1] | 0x20);
      if (c == 'x') base = 16, i += 2;
      else if (c == 'o') base = 8, i += 2;
      else if (c == 'b') base = 2, i += 2;
      else base = 8, i += 1;
    }
    std::string digits;
    for (size_t k = i; k < s.size(); ++k) {
      // In base 10 the underscore stays in and stops from_chars(), so 1_000 is a parse error.
      if (s[k] == '_' && base != 10) continue;
      digits += s[k];
    }
    if (digits.empty() && !(base == 8 && i > 0)) return std::string("parse error");
    // A lone "0" prefix is the number zero.
    const std::string_view number = digits.empty() ? std::string_view("0") : std::string_view(digits);
    uint64_t u = 0;
    // Reading into an unsigned type makes from_chars() refuse a second minus sign, and the ptr
    // check refuses trailing text such as 12ab.
    auto [ptr, ec] = std::from_chars(number.data(), number.data() + number.size(), u, base);
    if (ec == std::errc::result_out_of_range) return std::string("value out of range");
    if (ec != std::errc() || ptr != number.data() + number.size()) return std::string("parse error");
    // The negative side reaches one further, to 2^63; 0 - u wraps in unsigned arithmetic, so
    // -9223372036854775808 is stored without signed overflow.
    if ((!neg && u > static_cast<uint64_t>(INT64_MAX)) || (neg && u > static_cast<uint64_t>(INT64_MAX) + 1)) {
      return std::string("value out of range");
    }
    *p_ = neg ? static_cast<int64_t>(0 - u) : static_cast<int64_t>(u);
    return std::nullopt;
  }
  std::string string() const override { return std::to_string(*p_); }
  std::string type_name() const override { return "int"; }

 private:
  int64_t* p_;
};

class StringsValue : public FlagValue {
 public:
  StringsValue(std::vector<std::string>* p) : p_(p) {}
  std::optional<std::string> set(const std::string& t) override {
    // Each use of the flag adds an entry: -t a -t b gives two, shown as a,b.
    p_->push_back(t);
    return std::nullopt;
  }
  std::string string() const override {
    std::string out;
    for (size_t i = 0; i < p_->size(); ++i) out += (i ? "," : "") + (*p_)[i];
    return out;
  }

 private:
  std::vector<std::string>* p_;
};

}  // namespace

std::optional<bool> parse_bool(const std::string& s) {
  if (s == "1" || s == "t" || s == "T" || s == "TRUE" || s == "true" || s == "True") return true;
  if (s == "0" || s == "f" || s == "F" || s == "FALSE" || s == "false" || s == "False") return false;
  return std::nullopt;
}

FlagSet::FlagSet(std::string name, ErrorHandling handling) : name_(std::move(name)), handling_(handling) {}

std::ostream& FlagSet::output() const { return out_ ? *out_ : std::cerr; }

std::string* FlagSet::add_string(const std::string& name, const std::string& def, const std::string& usage) {
  auto* p = keep<std::string>(def);
  add_var(std::make_unique<StringValue>(p), name, usage);
  return p;
}

bool* FlagSet::add_bool(const std::string& name, bool def, const std::string& usage) {
  auto* p = keep<bool>(def);
  add_var(std::make_unique<BoolValue>(p), name, usage);
  return p;
}

int64_t* FlagSet::add_int(const std::string& name, int64_t def, const std::string& usage) {
  auto* p = keep<int64_t>(def);
  add_var(std::make_unique<IntValue>(p), name, usage);
  return p;
}

std::vector<std::string>* FlagSet::add_strings(const std::string& name, const std::string& usage) {
  auto* p = keep<std::vector<std::string>>({});
  add_var(std::make_unique<StringsValue>(p), name, usage);
  return p;
}

void FlagSet::add_var(std::unique_ptr<FlagValue> value, const std::string& name, const std::string& usage) {
  // parse_one() splits a name at = and refuses one beginning with -, so such a flag could never be
  // given.
  if (name.empty() || name[0] == '-' || name.find('=') != std::string::npos) {
    throw std::logic_error("flag " + text::quote(name) + " begins with - or contains =");
  }
  if (flags_.count(name)) throw std::logic_error(name_ + " flag redefined: " + name);
  // Taken now, before parsing can change the variable and before value is moved from;
  // print_defaults() shows this text.
  std::string def = value->string();
  flags_[name] = Flag{name, usage, std::move(value), def};
}

bool FlagSet::is_set(const std::string& name) const { return actual_.count(name) > 0; }

void FlagSet::usage() const {
  if (usage_) {
    usage_();
    return;
  }
  if (name_.empty()) output() << "Usage:\n";
  else output() << "Usage of " << name_ << ":\n";
  print_defaults();
}

void FlagSet::print_defaults() const {
  for (const auto& [name, f] : flags_) {
    std::string b = "  -" + name;
    // A name in back quotes inside the usage text is shown as the value's name.
    std::string usage = f.usage;
    std::string vname;
    bool found = false;
    auto open = usage.find('`');
    if (open != std::string::npos) {
      auto close = usage.find('`', open + 1);
      if (close != std::string::npos) {
        vname = usage.substr(open + 1, close - open - 1);
        usage = usage.substr(0, open) + vname + usage.substr(close + 1);
        found = true;
      }
    }
    if (!found) vname = f.value->type_name();
    if (!vname.empty()) b += " " + vname;
    // One-letter switches keep their usage on the same line.
    if (b.size() <= 4) b += "\t";
    else b += "\n    \t";
    std::string u;
    for (char c : usage) {
      if (c == '\n') u += "\n    \t";
      else u += c;
    }
    b += u;
    // For a quoted type only the empty string counts as zero, so a string default of 0 is shown
    // while an integer 0 or a false is left out.
    bool zero = f.value->quote_default()
                    ? f.def_value.empty()
                    : (f.def_value.empty() || f.def_value == "0" || f.def_value == "false");
    if (!zero) {
      if (f.value->quote_default()) b += " (default " + text::quote(f.def_value) + ")";
      else b += " (default " + f.def_value + ")";
    }
    output() << b << "\n";
  }
}

void FlagSet::fail(const std::string& text) {
  output() << text << "\n";
  usage();
  // Callers rely on this never returning: parse_one() would otherwise go on to dereference
  // flags_.end().
  throw FlagError(text, false);
}

bool FlagSet::parse_one() {
  if (rest_.empty()) return false;
  const std::string s = rest_.front();
  // A lone - is an ordinary argument and, like a word without a hyphen, stays in rest_ and ends
  // the flags.
  if (s.size() < 2 || s[0] != '-') return false;
  size_t minuses = 1;
  if (s[1] == '-') {
    minuses++;
    // A bare -- is removed and ends the flags, so a later -x is kept as an argument.
    if (s.size() == 2) {
      rest_.erase(rest_.begin());
      return false;
    }
  }
  std::string name = s.substr(minuses);
  if (name.empty() || name[0] == '-' || name[0] == '=') fail("bad flag syntax: " + s);
  rest_.erase(rest_.begin());
  bool has_value = false;
  std::string value;
  // The split is at the first =, so -o=a=b gives a=b, and -o= gives an empty value that still
  // counts as given.
  auto eq = name.find('=', 1);
  if (eq != std::string::npos) {
    value = name.substr(eq + 1);
    has_value = true;
    name = name.substr(0, eq);
  }
  auto it = flags_.find(name);
  if (it == flags_.end()) {
    // Reached only when the set defines no flag of that name itself.
    if (name == "help" || name == "h") {
      usage();
      throw FlagError("flag: help requested", true);
    }
    fail("flag provided but not defined: -" + name);
  }
  FlagValue& fv = *it->second.value;
  // A switch never takes the next argument: -v false sets v to true and leaves false as the first
  // remaining argument.
  if (fv.is_bool()) {
    if (has_value) {
      if (auto err = fv.set(value)) fail("invalid boolean value " + text::quote(value) + " for -" + name + ": " + *err);
    } else if (auto err = fv.set("true")) {
      fail("invalid boolean flag " + name + ": " + *err);
    }
  } else {
    // The next argument is taken whatever it looks like, so -n -5 passes -5.
    if (!has_value && !rest_.empty()) {
      has_value = true;
      value = rest_.front();
      rest_.erase(rest_.begin());
    }
    if (!has_value) fail("flag needs an argument: -" + name);
    if (auto err = fv.set(value)) fail("invalid value " + text::quote(value) + " for flag -" + name + ": " + *err);
  }
  // Recorded after the value was accepted, so is_set() tells a given flag from one left at its
  // default.
  actual_[name] = true;
  return true;
}

void FlagSet::parse(const std::vector<std::string>& args) {
  parsed_ = true;
  rest_ = args;
  try {
    while (parse_one()) {
    }
  } catch (const FlagError& e) {
    if (handling_ == ErrorHandling::ContinueOnError) throw;
    // Asking for help exits with 0, a bad argument with 2.
    int code = e.help() ? 0 : 2;
    if (exit_) exit_(code);
    else std::exit(code);
    throw;  // an exit function that returns leaves the error to the caller
  }
}

}  // namespace korvel::flags
