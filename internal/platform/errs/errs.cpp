/*
 * Maps an error kind to its HTTP status, slug and title, and composes the message a structured
 * error carries. The three lookups share one fixed table, reached through a bounds check that
 * gives null for a kind outside it. Constructing an Error uses the same slug lookup for its text,
 * then keeps the parts as separate fields.
 */
#include "internal/platform/errs/errs.hpp"

#include <array>
#include <utility>

namespace korvel::cplatform::errs {
namespace {

struct KindInfo {
  int status;
  std::string_view slug;
  std::string_view title;
};

// Rows are found by position, so their order must follow the numbers of Kind: Gone is 9 and reads
// the tenth row, status 410.
const std::array<KindInfo, 13>& table() {
  static const std::array<KindInfo, 13> t = {{
      {500, "internal", "Internal server error"},
      {400, "invalid-request", "Invalid request"},
      {401, "unauthenticated", "Authentication required"},
      {403, "forbidden", "Forbidden"},
      {404, "not-found", "Not found"},
      {409, "conflict", "Conflict"},
      {413, "too-large", "Payload too large"},
      {429, "rate-limited", "Too many requests"},
      {503, "unavailable", "Service unavailable"},
      {410, "gone", "Gone"},
      {412, "precondition-failed", "Precondition failed"},
      {422, "unprocessable", "Unprocessable content"},
      {416, "range-not-satisfiable", "Range not satisfiable"},
  }};
  return t;
}

const KindInfo* info(Kind k) {
  auto i = static_cast<int>(k);
  // The signed index lets -1 be turned away before the cast to size_t.
  if (i < 0 || i >= static_cast<int>(table().size())) return nullptr;
  return &table()[static_cast<size_t>(i)];
}

std::string text_of(Kind kind, const std::string& code, const std::string& detail, const std::exception_ptr& err) {
  std::string out(slug(kind));
  if (!code.empty()) out += "/" + code;
  if (!detail.empty()) out += ": " + detail;
  if (err) {
    // An exception_ptr cannot be read directly, so it is rethrown here to reach what().
    try {
      std::rethrow_exception(err);
    } catch (const std::exception& e) {
      out += ": " + std::string(e.what());
    } catch (...) {
      out += ": unknown error";
    }
  }
  return out;
}

}  // namespace

int status(Kind k) { return info(k) ? info(k)->status : 500; }
std::string_view slug(Kind k) { return info(k) ? info(k)->slug : std::string_view(); }
std::string_view title(Kind k) { return info(k) ? info(k)->title : std::string_view(); }

// The base is initialised first, so text_of reads code and detail before the members below move
// them away.
Error::Error(errs::Kind kind, std::string code, std::string detail, std::vector<FieldError> fields,
             std::chrono::nanoseconds retry_after, std::exception_ptr err)
    : errors::Error(text_of(kind, code, detail, err), err),
      kind(kind),
      code(std::move(code)),
      detail(std::move(detail)),
      fields(std::move(fields)),
      retry_after(retry_after) {}

Error wrap_internal(std::exception_ptr cause) { return Error(Kind::Internal, "", "", {}, {}, std::move(cause)); }

void init() { table(); }

}  // namespace korvel::cplatform::errs
