#pragma once
// The one rule for reading a paged listing or feed of the server: it must move on. A server that
// hands back a cursor it gave before, pages that bring no entry not seen before (empty, or
// repeating earlier entries under a fresh cursor each time), or a feed that says "more" after
// reaching the head it announced, would otherwise be paged for ever.
#include <cstdint>
#include <set>
#include <string>

namespace korvel::apiclient {

// Pages in a row that bring nothing new before a listing is taken to be going nowhere.
inline constexpr int kMaxStalePages = 20;

class Paging {
 public:
  // `what` begins every refusal ("listing vaults").
  explicit Paging(std::string what) : what_(std::move(what)) {}

  // Whether an entry of the page being read is new to this listing (it is remembered).
  bool fresh(const std::string& id);
  // Whether an entry was met in this listing.
  bool saw(const std::string& id) const { return seen_.count(id) > 0; }
  // Ends a page asked for with the cursor `asked`, whose next cursor is `next`. Throws when `next`
  // was asked for already, or when kMaxStalePages pages in a row brought no fresh entry.
  void turn(const std::string& asked, const std::string& next);
  // For a feed that says it has more: throws when it has reached the head it announced.
  void within_head(const std::string& asked, int64_t reached, int64_t head) const;

 private:
  [[noreturn]] void refuse(const std::string& cursor, const std::string& why) const;

  std::string what_;
  std::set<std::string> seen_;
  std::set<std::string> asked_;
  bool page_fresh_ = false;
  int stale_ = 0;
};

}  // namespace korvel::apiclient
