/*
 * Wraps the API client in calls bound to one vault. Each method fills a request, sends it through
 * api_ and has the reply decoded against the one status it accepts, so callers get plain values or
 * an exception. Blob contents take a path of their own: upload() picks one request or a sliced
 * upload by size, and download() checks the hash itself. The methods are const and keep no state
 * between calls, so paging is up to the caller.
 */
#include "internal/syncclient/remote.hpp"

#include "internal/syncclient/apierror.hpp"
#include "internal/syncclient/local.hpp"

namespace korvel::syncclient {

// A null http adds no client option, which leaves the client's default in place. The editor is
// given the token source, not a fixed token.
std::shared_ptr<Remote> Remote::new_remote(const std::string& server, TokenSource tokens,
                                          std::shared_ptr<apiclient::Doer> http, const apiclient::Uuid& vault) {
  std::vector<apiclient::ClientOption> opts;
  if (http) opts.push_back(apiclient::with_http_client(std::move(http)));
  opts.push_back(apiclient::with_request_editor_fn(bearer_editor(std::move(tokens))));
  auto r = std::make_shared<Remote>();
  r->api_ = apiclient::new_client(server, opts);
  r->vault_ = vault;
  return r;
}

// Asks for up to 1000 changes; while has_more is set, the caller has to ask again with a later
// since.
Remote::ChangesPage Remote::changes(const cancel::Context& ctx, int64_t since) const {
  apiclient::GetChangesParams p;
  p.since = since;
  p.limit = 1000;
  apiclient::ChangesPage page;
  decode(api_->get_changes(ctx, vault_, p), &page, {200});
  return {std::move(page.changes), page.has_more, page.head_seq};
}

// An at of 0 or below and an empty cursor are left out of the request instead of being sent as
// values.
Remote::TreePage Remote::tree(const cancel::Context& ctx, int64_t at, const std::string& cursor) const {
  apiclient::GetTreeParams p;
  if (at > 0) p.at = at;
  if (!cursor.empty()) p.cursor = cursor;
  p.limit = 1000;
  apiclient::TreePage page;
  decode(api_->get_tree(ctx, vault_, p), &page, {200});
  return {std::move(page.files), page.head_seq, std::move(page.next_cursor)};
}

std::vector<std::string> Remote::missing(const cancel::Context& ctx, const std::vector<std::string>& hashes) const {
  apiclient::BlobCheckResult res;
  decode(api_->check_blobs(ctx, vault_, apiclient::BlobCheckRequest{hashes}), &res, {200});
  return std::move(res.missing);
}

// A blob of exactly kSingleUploadMax bytes still goes in one request. A larger one is created,
// appended in slices and finished; 20 MiB makes slices of 16 and 4 MiB.
void Remote::upload(const cancel::Context& ctx, const std::string& hash, const std::string& bytes) const {
  const int64_t size = static_cast<int64_t>(bytes.size());
  if (size <= kSingleUploadMax) {
    decode(api_->upload_blob_with_body(ctx, vault_, hash, "application/octet-stream", bytes), {204});
    return;
  }
  apiclient::UploadStatus st;
  decode(api_->create_upload(ctx, vault_, apiclient::UploadCreate{hash, size}), &st, {201});
  int64_t offset = 0;
  while (offset < size) {
    int64_t end = std::min(size, offset + kUploadSlice);
    apiclient::AppendUploadParams p;
    p.upload_offset = offset;
    apiclient::UploadStatus next;
    decode(api_->append_upload_with_body(ctx, vault_, st.upload_id, p, "application/octet-stream",
                                      bytes.substr(static_cast<size_t>(offset), static_cast<size_t>(end - offset))),
           &next, {200});
    // A server that does not move forward (or jumps past the end) would loop or skip bytes.
    if (next.received <= offset || next.received > size) {
      throw errors::Error("syncclient: upload of " + hash + " did not advance (received " +
                         std::to_string(next.received) + " of " + std::to_string(size) + ")");
    }
    // The server's count decides where the next slice starts, so if it took only 10 of 16 MiB, the
    // rest is sent again from 10 MiB.
    offset = next.received;
  }
  decode(api_->finish_upload(ctx, vault_, st.upload_id), {204});
}

std::string Remote::download(const cancel::Context& ctx, const std::string& hash) const {
  auto reply = api_->download_blob(ctx, vault_, hash, std::nullopt);
  // The body is raw bytes and not JSON, so the status is checked here without decode().
  if (reply.status != 200) throw api_error(reply);
  if (hash_bytes(reply.body) != hash) throw errors::Error("syncclient: downloaded blob does not match " + hash);
  return std::move(reply.body);
}

// A commit_conflict is returned as an outcome, not thrown. Callers should test result, which is
// set only on success.
Remote::CommitOutcome Remote::commit(const cancel::Context& ctx, const std::optional<apiclient::Uuid>& device,
                                     const std::vector<apiclient::CommitOp>& ops,
                                     const std::string& idempotency_key) const {
  apiclient::CommitChangesParams p;
  if (!idempotency_key.empty()) p.idempotency_key = idempotency_key;
  apiclient::CommitRequest body;
  body.device_id = device;
  body.ops = ops;
  CommitOutcome out;
  apiclient::CommitResult res;
  try {
    decode(api_->commit_changes(ctx, vault_, p, body), &res, {200});
  } catch (const APIError& e) {
    // Status 409 alone is not enough: one with another code is rethrown like any other refusal.
    if (e.status == 409 && e.code == "commit_conflict") {
      out.conflicts = e.conflicts;
      return out;
    }
    throw;
  }
  out.result = std::move(res);
  return out;
}

}  // namespace korvel::syncclient
