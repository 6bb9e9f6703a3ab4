/*
 * Turns text into id, time and address values, and times back into text; input that does not parse
 * throws errors::Error. Times pass through a day count: parsing reduces calendar fields to UTC
 * seconds, nanoseconds and the offset, and formatting adds the offset back before splitting the
 * days into a date again. Addresses are read by a parser whose methods share one position, which a
 * failed step may leave advanced.
 */
#include "internal/apiclient/values.hpp"

#include <re2/re2.h>

#include <cstdio>

#include "common/ascii.hpp"
#include "common/utf8.hpp"
#include "internal/errors/errors.hpp"
#include "internal/text/quote.hpp"

namespace korvel::apiclient {
namespace {

// Days since 1970-01-01 of a civil date (proleptic Gregorian).
int64_t days_from_civil(int64_t y, unsigned m, unsigned d) {
  // Counting years from March puts the leap day last, so it does not shift the months before it.
  // For 1970-01-01 y becomes 1969, giving era 4, yoe 369, doy 306 and doe 135080, and 4 * 146097 +
  // 135080 - 719468 is 0.
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

// Undoes days_from_civil with the same March-based years. Day 59 becomes 719527, giving era 4, doe
// 135139, yoe 370 and doy 0, so mp is 0 and the date is 1970-03-01.
void civil_from_days(int64_t z, int64_t& y, unsigned& m, unsigned& d) {
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  y = static_cast<int64_t>(yoe) + era * 400;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  d = doy - (153 * mp + 2) / 5 + 1;
  m = mp + (mp < 10 ? 3 : -9);
  y += m <= 2;
}

// C++ division truncates towards zero, which would put the second before 1970 in day 0.
// floor_div(-1, 86400) gives -1, which leaves 86399 seconds into that day.
int64_t floor_div(int64_t a, int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

}  // namespace

Uuid Uuid::parse(std::string_view s) {
  std::string_view t = s;
  // The length alone picks the form: 45 with a urn:uuid: prefix in either letter case, 38 in
  // braces, 36 with dashes, 32 as bare hex digits.
  if (t.size() == 36 + 9) {
    std::string pre;
    for (char c : t.substr(0, 9)) pre += ascii::to_lower(c);
    if (pre != "urn:uuid:") throw errors::Error("invalid urn prefix: " + text::quote(t.substr(0, 9)));
    t.remove_prefix(9);
  } else if (t.size() == 38) {
    if (t.front() != '{' || t.back() != '}') throw errors::Error("invalid UUID format");
    t = t.substr(1, 36);
  } else if (t.size() != 36 && t.size() != 32) {
    throw errors::Error("invalid UUID length: " + std::to_string(s.size()));
  }
  // Built in place: a large sync state reads three ids a file.
  char hex[32];
  size_t n = 0;
  for (size_t i = 0; i < t.size(); ++i) {
    const bool dash = t.size() == 36 && (i == 8 || i == 13 || i == 18 || i == 23);
    // Demands dashes at those four places and nowhere else, so exactly 32 characters remain and n
    // cannot pass the end of hex.
    if (dash != (t[i] == '-')) throw errors::Error("invalid UUID format");
    if (!dash) hex[n++] = t[i];
  }
  for (char c : hex) {
    if (!ascii::is_hex_digit(c)) throw errors::Error("invalid UUID format");
  }
  Uuid u;
  for (size_t i = 0, at = 0; i < 32; ++i, ++at) {
    // Steps over the place of each dash: digit 8 goes to position 9, digit 12 to 14, digit 16 to
    // 19 and digit 20 to 24.
    if (i == 8 || i == 12 || i == 16 || i == 20) ++at;
    u.text_[at] = ascii::to_lower(hex[i]);
  }
  return u;
}

Time Time::parse(std::string_view text) {
  static const RE2 re(R"((\d{4})-(\d{2})-(\d{2})[Tt](\d{2}):(\d{2}):(\d{2})(?:\.(\d{1,9}))?(?:([Zz])|([+-])(\d{2}):(\d{2})))");
  std::string y, mo, d, h, mi, sec, frac, z, sign, oh, om;
  auto bad = [&] { return errors::Error("parsing time " + text::quote(text) + ": not an RFC 3339 time"); };
  const std::string whole(text);
  if (!RE2::FullMatch(whole, re, &y, &mo, &d, &h, &mi, &sec, &frac, &z, &sign,
                      &oh, &om)) {
    throw bad();
  }
  int year = std::stoi(y), month = std::stoi(mo), day = std::stoi(d), hour = std::stoi(h), minute = std::stoi(mi),
      second = std::stoi(sec);
  static const int mdays[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month < 1 || month > 12 || day < 1 || day > mdays[month - 1] || hour > 23 || minute > 59 || second > 59) {
    throw bad();
  }
  bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  // The table above lets February have 29 days, so years such as 1900 are refused only here.
  if (month == 2 && day == 29 && !leap) throw bad();
  Time t;
  t.offset_seconds = 0;
  if (z.empty()) {
    int ohv = std::stoi(oh), omv = std::stoi(om);
    if (ohv > 23 || omv > 59) throw bad();
    t.offset_seconds = (ohv * 3600 + omv * 60) * (sign == "-" ? -1 : 1);
  }
  int64_t days = days_from_civil(year, static_cast<unsigned>(month), static_cast<unsigned>(day));
  // The offset is subtracted to reach UTC: 1970-01-01T00:30:00+01:00 gives 1800 - 3600 = -1800.
  t.unix_seconds = days * 86400 + hour * 3600 + minute * 60 + second - t.offset_seconds;
  t.nanos = 0;
  if (!frac.empty()) {
    std::string f = frac;
    // Pads on the right because these are decimal places: "05" becomes "050000000", which is
    // 50000000 nanoseconds.
    f.resize(9, '0');
    t.nanos = std::stoi(f);
  }
  return t;
}

Time Time::from_unix_nanos(int64_t ns) {
  Time t;
  // Rounding down keeps nanos between 0 and 999999999 before 1970 too: -1 becomes second -1 with
  // nanos 999999999. format prints nanos as a fraction and relies on it not being negative.
  t.unix_seconds = floor_div(ns, 1000000000);
  t.nanos = static_cast<int32_t>(ns - t.unix_seconds * 1000000000);
  t.offset_seconds = 0;
  return t;
}

int64_t Time::unix_nanos() const { return unix_seconds * 1000000000 + nanos; }

std::string Time::format() const {
  int64_t local = unix_seconds + offset_seconds;
  int64_t days = floor_div(local, 86400);
  int64_t secs = local - days * 86400;
  int64_t y;
  unsigned m, d;
  civil_from_days(days, y, m, d);
  char buf[64];
  std::snprintf(buf, sizeof buf, "%04lld-%02u-%02uT%02lld:%02lld:%02lld", static_cast<long long>(y), m, d,
                static_cast<long long>(secs / 3600), static_cast<long long>(secs / 60 % 60),
                static_cast<long long>(secs % 60));
  std::string out = buf;
  if (nanos != 0) {
    // Nine padded digits, then the trailing zeros go: 50000000 ends as ".05". The loop stops
    // because nanos is not 0 here.
    std::snprintf(buf, sizeof buf, ".%09d", nanos);
    std::string f = buf;
    while (f.back() == '0') f.pop_back();
    out += f;
  }
  if (offset_seconds == 0) {
    out += 'Z';
  } else {
    int off = offset_seconds < 0 ? -offset_seconds : offset_seconds;
    std::snprintf(buf, sizeof buf, "%c%02d:%02d", offset_seconds < 0 ? '-' : '+', off / 3600, off / 60 % 60);
    out += buf;
  }
  return out;
}

namespace {

// A small reader of RFC 5322 addresses in the subset that mail clients and Go's net/mail accept:
// a bare address, or a display name (atoms and quoted strings) followed by the address in angle
// brackets; comments and folding white space between tokens are skipped.
class AddressParser {
 public:
  explicit AddressParser(std::string_view s) : s_(s) {}

  // address holds a result only when this returns true, since a failed first try may already have
  // written it. With "a@b (x" the open comment spoils the first try, and the second then fails at
  // the @.
  bool parse(std::string& address) {
    skip_cfws();
    size_t start = pos_;
    // First try a bare address that covers the whole text.
    if (bare_address(address)) {
      skip_cfws();
      if (pos_ == s_.size()) return true;
    }
    // The first try may have consumed part of a display name: for "Ann <a@b>" it stops after Ann,
    // so the second try has to start over.
    pos_ = start;
    if (!at('<')) {
      // A display name: at least one word.
      int words = 0;
      for (;;) {
        skip_cfws();
        if (at('"')) {
          std::string ignored;
          if (!quoted_string(ignored)) return false;
        } else if (!atom(false)) {
          break;
        }
        ++words;
      }
      if (words == 0) return false;
      skip_cfws();
    }
    if (!at('<')) return false;
    ++pos_;
    skip_cfws();
    if (!bare_address(address)) return false;
    skip_cfws();
    if (!at('>')) return false;
    ++pos_;
    skip_cfws();
    return pos_ == s_.size();
  }

 private:
  bool at(char c) const { return pos_ < s_.size() && s_[pos_] == c; }

  static bool is_atext(unsigned char c, bool dot) {
    if (c >= 0x80) return true;  // UTF-8 in names and local parts (RFC 6532)
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
    if (dot && c == '.') return true;
    return std::string_view("!#$%&'*+-/=?^_`{|}~").find(static_cast<char>(c)) != std::string_view::npos;
  }

  // Comments nest, and a backslash hides the character after it: "(a(b)c)" runs through depths 1,
  // 2, 1 and 0, while an escaped closing bracket ends nothing.
  void skip_cfws() {
    for (;;) {
      while (pos_ < s_.size() && (s_[pos_] == ' ' || s_[pos_] == '\t' || s_[pos_] == '\r' || s_[pos_] == '\n')) ++pos_;
      if (!at('(')) return;
      int depth = 0;
      while (pos_ < s_.size()) {
        char c = s_[pos_++];
        if (c == '\\' && pos_ < s_.size()) {
          ++pos_;
        } else if (c == '(') {
          ++depth;
        } else if (c == ')') {
          if (--depth == 0) break;
        }
      }
      if (depth != 0) {
        pos_ = s_.size() + 1;  // unterminated comment: nothing can match any more
        return;
      }
    }
  }

  bool atom(bool dot, std::string* out = nullptr) {
    size_t start = pos_;
    while (pos_ < s_.size() && is_atext(static_cast<unsigned char>(s_[pos_]), dot)) ++pos_;
    if (pos_ == start) return false;
    std::string_view a = s_.substr(start, pos_ - start);
    // Dots may only separate parts: ".a", "a." and "a..b" are refused.
    if (dot && (a.front() == '.' || a.back() == '.' || a.find("..") != std::string_view::npos)) return false;
    if (!utf8::is_valid(a)) return false;
    if (out) *out = std::string(a);
    return true;
  }

  bool quoted_string(std::string& out) {
    if (!at('"')) return false;
    ++pos_;
    out.clear();
    while (pos_ < s_.size()) {
      char c = s_[pos_++];
      if (c == '"') return !out.empty() || true;
      if (c == '\\') {
        if (pos_ >= s_.size()) return false;
        out += s_[pos_++];
        continue;
      }
      if (static_cast<unsigned char>(c) < 0x20 && c != '\t') return false;
      out += c;
    }
    return false;
  }

  bool bare_address(std::string& address) {
    if (pos_ > s_.size()) return false;
    std::string local;
    if (at('"')) {
      std::string q;
      // An empty quoted string is refused as a local part but counts as a word of a display name,
      // so ""@b fails where "" <a@b> passes.
      if (!quoted_string(q) || q.empty()) return false;
      local = "\"" + q + "\"";
    } else if (!atom(true, &local)) {
      return false;
    }
    if (!at('@')) return false;
    ++pos_;
    std::string domain;
    if (!atom(true, &domain)) return false;
    address = local + "@" + domain;
    return true;
  }

  std::string_view s_;
  size_t pos_ = 0;
};

}  // namespace

// Keeps only the address, so "Ann <a@b>" gives "a@b". The writer in json.hpp calls this again for
// each Email it encodes, so an address set by hand that fails here cannot be written as JSON.
Email Email::parse(std::string_view text) {
  Email e;
  if (!AddressParser(text).parse(e.address)) throw errors::Error("email: failed to pass regex validation");
  return e;
}

}  // namespace korvel::apiclient
