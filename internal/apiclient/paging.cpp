/*
 * Tracks one listing across its pages and throws when it stops moving forward: fresh records the
 * ids of a page, and turn then closes that page, so a page's ids must be passed in before turn is
 * called.
 */
#include "internal/apiclient/paging.hpp"

#include "internal/errors/errors.hpp"
#include "internal/text/quote.hpp"

namespace korvel::apiclient {

bool Paging::fresh(const std::string& id) {
  const bool is_new = seen_.insert(id).second;
  page_fresh_ = page_fresh_ || is_new;
  return is_new;
}

void Paging::turn(const std::string& asked, const std::string& next) {
  // Recorded before the check below, so a page that names its own cursor as the next one is
  // refused at once.
  asked_.insert(asked);
  stale_ = page_fresh_ ? 0 : stale_ + 1;
  page_fresh_ = false;
  if (asked_.count(next)) refuse(next, "it gave that cursor again");
  if (stale_ >= kMaxStalePages) refuse(asked, std::to_string(stale_) + " pages in a row brought nothing new");
}

void Paging::within_head(const std::string& asked, int64_t reached, int64_t head) const {
  if (reached >= head) {
    refuse(asked, "it says there is more past the head it announced (" + std::to_string(head) + ")");
  }
}

void Paging::refuse(const std::string& cursor, const std::string& why) const {
  throw errors::Error(what_ + ": the server did not move past the page cursor " + text::quote(cursor) + ": " + why);
}

}  // namespace korvel::apiclient
