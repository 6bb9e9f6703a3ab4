/*
 * Declares the builders, sending methods and reply types for the server's operations on sessions,
 * vaults, blobs, changes and uploads. A call starts from typed inputs or an already encoded body,
 * which a builder turns into a Request; the client's editors run on it, then the editors given
 * with the call, and the Doer carries it and returns the whole Response. An error thrown while
 * building or editing ends the call before the Doer is reached. ClientWithResponses sits on a
 * shared Client and adds decoding of the vault list.
 */
#pragma once
// The companion's client of the server's HTTP API: one request builder and one sending method per
// operation, request editors run before each send, and the parsed vault-list reply.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "internal/apiclient/http.hpp"
#include "internal/apiclient/types.hpp"
#include "internal/cancel/context.hpp"

namespace korvel::apiclient {

// May change the request; throwing stops the call before anything is sent.
using RequestEditorFn = std::function<void(const cancel::Context&, Request&)>;

// An unset field leaves its key out of the query, while a set one is written whatever its value.
// Cursor "a b" with limit 100 gives "?cursor=a+b&limit=100", and trash set to false still gives
// "?trash=false".
struct ListVaultsParams {
  std::optional<std::string> cursor;
  std::optional<int32_t> limit;
  std::optional<bool> trash;
};
// Here since is a plain number, so a default object still asks for "?since=0"; limit appears only
// when set, as in "?since=42&limit=1000".
struct GetChangesParams {
  int64_t since = 0;
  std::optional<int64_t> limit;
};
// The cursor is escaped as a query value, so "c/1" is sent as "cursor=c%2F1".
struct GetTreeParams {
  std::optional<int64_t> at;
  std::optional<std::string> cursor;
  std::optional<int32_t> limit;
};
// The whole value of the Range header, unit included, such as "bytes=0-9".
struct DownloadBlobParams {
  std::optional<std::string> range;
};
// The key travels as the Idempotency-Key header with its bytes unchanged: spaces, slashes and
// UTF-8 are not percent-escaped. Unset means no such header.
struct CommitChangesParams {
  std::optional<std::string> idempotency_key;
};
// Sent as the Upload-Offset header. Zero is a real offset and goes out as "0".
struct AppendUploadParams {
  int64_t upload_offset = 0;
};

// Declared ahead because ClientOption takes a Client& before the class is defined.
class Client;
using ClientOption = std::function<void(Client&)>;
// The doer is shared, so the caller can keep its own pointer and look at it after calls, as the
// tests do.
ClientOption with_http_client(std::shared_ptr<Doer> doer);
// Adds an editor that applies to the client's calls, for instance to set Authorization; it runs
// before the editors passed with a single call.
ClientOption with_request_editor_fn(RequestEditorFn fn);

// The fields are public because options are plain functions that set them through a Client&. The
// sending methods are const and new_client hands out a pointer to const, so the configuration
// stays put once options have run.
class Client {
 public:
  // Base URL, always ending in "/" after construction.
  std::string server;
  // Constness of the Client protects only this pointer: Doer::send is not const, so a doer may
  // change its own state during a call.
  std::shared_ptr<Doer> http_client;
  // Order matters, since a later editor sees and can replace what an earlier one set.
  std::vector<RequestEditorFn> request_editors;

  using Editors = std::vector<RequestEditorFn>;

  // The typed body is encoded to JSON first, and that step can throw: an e-mail address of
  // "nobody" fails here with nothing sent.
  Response login(const cancel::Context& ctx, const LoginRequest& body, const Editors& extra = {}) const;
  // Takes a body that is already encoded, with the content type that describes it. The string is
  // passed by value so that a large body can be moved in.
  Response login_with_body(const cancel::Context& ctx, const std::string& content_type, std::string body,
                         const Editors& extra = {}) const;
  Response login_second_factor(const cancel::Context& ctx, const SecondFactorRequest& body, const Editors& extra = {}) const;
  Response login_second_factor_with_body(const cancel::Context& ctx, const std::string& content_type, std::string body,
                                     const Editors& extra = {}) const;
  Response refresh_session(const cancel::Context& ctx, const RefreshRequest& body, const Editors& extra = {}) const;
  Response refresh_session_with_body(const cancel::Context& ctx, const std::string& content_type, std::string body,
                                  const Editors& extra = {}) const;
  // With no params the URL has no query at all: ".../v1/vaults".
  Response list_vaults(const cancel::Context& ctx, const std::optional<ListVaultsParams>& params,
                      const Editors& extra = {}) const;
  Response check_blobs(const cancel::Context& ctx, const Uuid& vault_id, const BlobCheckRequest& body,
                      const Editors& extra = {}) const;
  Response check_blobs_with_body(const cancel::Context& ctx, const Uuid& vault_id, const std::string& content_type,
                              std::string body, const Editors& extra = {}) const;
  // The hash is escaped as one path segment, so "sha/a b" becomes "sha%2Fa%20b" and cannot add a
  // level to the path.
  Response download_blob(const cancel::Context& ctx, const Uuid& vault_id, const std::string& hash,
                        const std::optional<DownloadBlobParams>& params, const Editors& extra = {}) const;
  Response upload_blob_with_body(const cancel::Context& ctx, const Uuid& vault_id, const std::string& hash,
                              const std::string& content_type, std::string body, const Editors& extra = {}) const;
  Response get_changes(const cancel::Context& ctx, const Uuid& vault_id, const std::optional<GetChangesParams>& params,
                      const Editors& extra = {}) const;
  // A CommitRequest without operations still gives a full document, {"ops":[]}.
  Response commit_changes(const cancel::Context& ctx, const Uuid& vault_id,
                         const std::optional<CommitChangesParams>& params, const CommitRequest& body,
                         const Editors& extra = {}) const;
  Response commit_changes_with_body(const cancel::Context& ctx, const Uuid& vault_id,
                                 const std::optional<CommitChangesParams>& params, const std::string& content_type,
                                 std::string body, const Editors& extra = {}) const;
  Response get_tree(const cancel::Context& ctx, const Uuid& vault_id, const std::optional<GetTreeParams>& params,
                   const Editors& extra = {}) const;
  Response create_upload(const cancel::Context& ctx, const Uuid& vault_id, const UploadCreate& body,
                        const Editors& extra = {}) const;
  Response create_upload_with_body(const cancel::Context& ctx, const Uuid& vault_id, const std::string& content_type,
                                std::string body, const Editors& extra = {}) const;
  // Sends the chunk as a PATCH, with its position in the Upload-Offset header rather than in the
  // URL.
  Response append_upload_with_body(const cancel::Context& ctx, const Uuid& vault_id, const std::string& upload_id,
                                const std::optional<AppendUploadParams>& params, const std::string& content_type,
                                std::string body, const Editors& extra = {}) const;
  // A POST with neither body nor Content-Type.
  Response finish_upload(const cancel::Context& ctx, const Uuid& vault_id, const std::string& upload_id,
                        const Editors& extra = {}) const;

 private:
  // Takes the request by value because editors modify it. Doer::send has no context argument, so a
  // context can reach the transfer only through Request::ctx.
  Response send(const cancel::Context& ctx, Request req, const Editors& extra) const;
};

// Throws the first failing option's error, or a URL error of the server.
std::shared_ptr<const Client> new_client(const std::string& server, const std::vector<ClientOption>& options = {});

// Request builders: the base URL and the operation's inputs give the request.
Request new_login_request(const std::string& server, const LoginRequest& body);
// The builders are free functions, so a request can be examined without a Client or a doer. Pass
// server with its trailing "/", as Client::server has it.
Request new_login_request_with_body(const std::string& server, const std::string& content_type, std::string body);
Request new_login_second_factor_request(const std::string& server, const SecondFactorRequest& body);
Request new_login_second_factor_request_with_body(const std::string& server, const std::string& content_type, std::string body);
Request new_refresh_session_request(const std::string& server, const RefreshRequest& body);
Request new_refresh_session_request_with_body(const std::string& server, const std::string& content_type, std::string body);
Request new_list_vaults_request(const std::string& server, const std::optional<ListVaultsParams>& params);
Request new_check_blobs_request(const std::string& server, const Uuid& vault_id, const BlobCheckRequest& body);
Request new_check_blobs_request_with_body(const std::string& server, const Uuid& vault_id, const std::string& content_type,
                                     std::string body);
Request new_download_blob_request(const std::string& server, const Uuid& vault_id, const std::string& hash,
                               const std::optional<DownloadBlobParams>& params);
Request new_upload_blob_request_with_body(const std::string& server, const Uuid& vault_id, const std::string& hash,
                                     const std::string& content_type, std::string body);
Request new_get_changes_request(const std::string& server, const Uuid& vault_id,
                             const std::optional<GetChangesParams>& params);
Request new_commit_changes_request(const std::string& server, const Uuid& vault_id,
                                const std::optional<CommitChangesParams>& params, const CommitRequest& body);
Request new_commit_changes_request_with_body(const std::string& server, const Uuid& vault_id,
                                        const std::optional<CommitChangesParams>& params,
                                        const std::string& content_type, std::string body);
Request new_get_tree_request(const std::string& server, const Uuid& vault_id, const std::optional<GetTreeParams>& params);
Request new_create_upload_request(const std::string& server, const Uuid& vault_id, const UploadCreate& body);
Request new_create_upload_request_with_body(const std::string& server, const Uuid& vault_id,
                                       const std::string& content_type, std::string body);
Request new_append_upload_request_with_body(const std::string& server, const Uuid& vault_id, const std::string& upload_id,
                                       const std::optional<AppendUploadParams>& params,
                                       const std::string& content_type, std::string body);
Request new_finish_upload_request(const std::string& server, const Uuid& vault_id, const std::string& upload_id);

// The vault-list reply as the client parses it.
struct ListVaultsResponseDefaultHeaders {
  // When the header is repeated the first value wins: "req-1" then "req-2" gives "req-1".
  std::optional<std::string> x_request_id;
};
// The raw body is kept beside the decoded forms. A reply whose content type is not JSON, such as
// text/plain, leaves both decoded fields empty and is not an error.
struct ListVaultsResponse {
  std::string body;
  Response http_response;
  // Needs status 200 and a JSON content type; a parameter such as "; charset=utf-8" does not
  // prevent the match.
  std::optional<VaultList> json200;
  // Holds the server's problem document, for example from a 404 with application/problem+json.
  std::optional<Problem> application_problem_json_default;
  // Filled for a 200 reply too, not just for errors.
  ListVaultsResponseDefaultHeaders headers_default;
  int status_code() const { return http_response.status; }
};
// Throws the decoding error of a JSON body.
ListVaultsResponse parse_list_vaults_response(Response reply);

// Shares ownership of the Client, so it stays alive as long as this wrapper does.
class ClientWithResponses {
 public:
  explicit ClientWithResponses(std::shared_ptr<const Client> c) : client_(std::move(c)) {}
  // Dereferences without a check, so the constructor must be given a non-null pointer. The
  // reference lasts only while some owner holds the Client.
  const Client& client() const { return *client_; }
  ListVaultsResponse list_vaults_with_response(const cancel::Context& ctx, const std::optional<ListVaultsParams>& params,
                                            const Client::Editors& extra = {}) const;

 private:
  std::shared_ptr<const Client> client_;
};
std::shared_ptr<const ClientWithResponses> new_client_with_responses(const std::string& server,
                                                                  const std::vector<ClientOption>& options = {});

// URL helpers with Go's net/url escaping: a path segment ("/" as %2F, space as %20) and a query
// value (space as "+").
std::string path_escape(std::string_view s);
// Since a space becomes "+", a literal "+" must become "%2B"; "&" and "=" are escaped too, though
// path_escape leaves all three as they are. UTF-8 is escaped byte by byte, C3 A9 giving "%C3%A9".
std::string query_escape(std::string_view s);

}  // namespace korvel::apiclient
