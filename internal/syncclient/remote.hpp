#pragma once
// The sync client's narrow view of the server's API: the calls syncing needs, bound to one vault,
// each with its accepted status and one error (APIError) for every refused request.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "internal/apiclient/client.hpp"
#include "internal/apiclient/types.hpp"
#include "internal/cancel/context.hpp"
#include "internal/syncclient/session.hpp"

namespace korvel::syncclient {

// Blobs up to this size go in one request; larger ones through a resumable upload.
inline constexpr int64_t kSingleUploadMax = 8 << 20;
inline constexpr int64_t kUploadSlice = 16 << 20;

class Remote {
 public:
  // http may be null (the default doer: connect time-out and stall limit, no overall time-out).
  static std::shared_ptr<Remote> new_remote(const std::string& server, TokenSource tokens,
                                           std::shared_ptr<apiclient::Doer> http, const apiclient::Uuid& vault);

  const apiclient::Uuid& vault() const { return vault_; }

  struct ChangesPage {
    std::vector<apiclient::Change> changes;
    bool has_more = false;
    int64_t head_seq = 0;
  };
  ChangesPage changes(const cancel::Context& ctx, int64_t since) const;

  struct TreePage {
    std::vector<apiclient::TreeFile> files;
    int64_t head_seq = 0;
    std::optional<std::string> next_cursor;
  };
  TreePage tree(const cancel::Context& ctx, int64_t at, const std::string& cursor) const;

  std::vector<std::string> missing(const cancel::Context& ctx, const std::vector<std::string>& hashes) const;
  void upload(const cancel::Context& ctx, const std::string& hash, const std::string& bytes) const;
  // The blob's bytes, refused unless they hash to `hash`.
  std::string download(const cancel::Context& ctx, const std::string& hash) const;

  struct CommitOutcome {
    std::optional<apiclient::CommitResult> result;     // accepted
    std::vector<apiclient::CommitConflict> conflicts;  // refused as commit_conflict (result empty)
  };
  CommitOutcome commit(const cancel::Context& ctx, const std::optional<apiclient::Uuid>& device,
                       const std::vector<apiclient::CommitOp>& ops, const std::string& idempotency_key) const;

 private:
  std::shared_ptr<const apiclient::Client> api_;
  apiclient::Uuid vault_;
};

}  // namespace korvel::syncclient
