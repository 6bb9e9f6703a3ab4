/*
 * Turns typed API calls into HTTP requests and sends them through a replaceable Doer. Each call
 * follows the same path: a free builder function escapes the path and query values, resolves the
 * URL against the server and sets body and headers, and then Client::send() applies the editors
 * and hands the request over. The builders need no Client, so they can be used alone, but they
 * rely on the server ending in a slash, which new_client() makes sure of. Replies come back raw,
 * except for the vault listing, which also has a parsed form.
 */
#include "internal/apiclient/client.hpp"

#include <curl/curl.h>

#include "internal/errors/errors.hpp"
#include "internal/text/quote.hpp"

namespace korvel::apiclient {
namespace {

// Spelled out as ASCII ranges because isalnum() depends on the locale. These are the characters a
// URL may carry unescaped in any part.
bool unreserved(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
         c == '.' || c == '~';
}

// Path and query rules differ for the space and for a few signs. "a b&c" becomes "a%20b&c" in a
// path but "a+b%26c" in a query, where a bare & would start a new parameter. A slash is escaped in
// both, so it does not split a path value into two segments.
std::string escape(std::string_view s, bool query) {
  static const char hex[] = "0123456789ABCDEF";
  std::string out;
  // The unsigned type matters for bytes above 0x7F: 0xC3 gives hex[12] and hex[3], so "%C3", while
  // a signed char could shift to a negative index.
  for (unsigned char c : s) {
    bool keep = unreserved(c) || (!query && (c == '$' || c == '&' || c == '+' || c == ':' || c == '=' || c == '@'));
    if (keep) {
      out += static_cast<char>(c);
    } else if (query && c == ' ') {
      out += '+';
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 0xF];
    }
  }
  return out;
}

std::string url_error(const std::string& url, CURLUcode rc) {
  return "parse " + text::quote(url) + ": " + curl_url_strerror(rc);
}

// Resolves "." + path against the server URL (keeping its path, dropping its query and fragment)
// and sets the query when one is given.
std::string resolve(const std::string& server, const std::string& path, const std::optional<std::string>& query) {
  CURLU* u = curl_url();
  if (!u) throw errors::Error("out of memory");
  // Frees the handle on every way out, including the throws below.
  struct Free {
    CURLU* u;
    ~Free() { curl_url_cleanup(u); }
  } free_u{u};
  // The flag lets the URL parser accept schemes that this libcurl cannot transfer, so a custom
  // Doer may still be given such a URL.
  CURLUcode rc = curl_url_set(u, CURLUPART_URL, server.c_str(), CURLU_NON_SUPPORT_SCHEME);
  if (rc != CURLUE_OK) throw errors::Error(url_error(server, rc));
  // The leading dot makes the path relative, so a server path is kept: "/api/" with "/v1/vaults"
  // gives "/api/v1/vaults". Without the dot the result would be "/v1/vaults". Without the slash
  // after "api" it would be too, because resolving replaces the last segment.
  std::string rel = "." + path;
  rc = curl_url_set(u, CURLUPART_URL, rel.c_str(), CURLU_NON_SUPPORT_SCHEME);
  if (rc != CURLUE_OK) throw errors::Error(url_error(rel, rc));
  // A null value removes the part. Both must be gone before the URL is read back, since the new
  // query is added to the end of that text and would otherwise land behind an old query or
  // fragment.
  curl_url_set(u, CURLUPART_QUERY, nullptr, 0);
  curl_url_set(u, CURLUPART_FRAGMENT, nullptr, 0);
  char* out = nullptr;
  rc = curl_url_get(u, CURLUPART_URL, &out, 0);
  if (rc != CURLUE_OK) throw errors::Error(url_error(server, rc));
  // libcurl allocated the text, so it is copied and then released with curl_free().
  std::string result = out;
  curl_free(out);
  // The query is already escaped; appended as is so that nothing re-encodes it.
  if (query && !query->empty()) result += "?" + *query;
  return result;
}

// Both overloads make one path segment out of a value, so that builders can join ids, hashes and
// fixed text with plain slashes.
std::string seg(const Uuid& u) { return path_escape(u.str()); }
std::string seg(const std::string& s) { return path_escape(s); }

// Collects parameters in the order added and escapes the values but not the names, which are
// literals in the builders. A cursor "a b" and a limit of 10 give "cursor=a+b&limit=10". With
// nothing added the text is empty, and resolve() then leaves out the question mark.
struct Query {
  std::vector<std::string> parts;
  void add(const char* name, const std::string& value) { parts.push_back(std::string(name) + "=" + query_escape(value)); }
  std::string str() const {
    std::string out;
    for (size_t i = 0; i < parts.size(); ++i) out += (i ? "&" : "") + parts[i];
    return out;
  }
};

// Shared start of every builder. A server URL that cannot be parsed throws from here, before there
// is a request to send.
Request make(const std::string& method, const std::string& server, const std::string& path,
             const std::optional<std::string>& query = std::nullopt) {
  Request r;
  r.method = method;
  r.url = resolve(server, path, query);
  return r;
}

// Takes the request by value, so a builder can pass the result of make() straight in and get it
// back with body and content type filled.
Request with_body(Request r, const std::string& content_type, std::string body) {
  r.body = std::move(body);
  r.set_header("Content-Type", content_type);
  return r;
}

}  // namespace

std::string path_escape(std::string_view s) { return escape(s, false); }
std::string query_escape(std::string_view s) { return escape(s, true); }

ClientOption with_http_client(std::shared_ptr<Doer> doer) {
  // The option holds a share of the doer, so the caller may drop its own. If this option is given
  // twice, the later one wins.
  return [doer](Client& c) { c.http_client = doer; };
}

ClientOption with_request_editor_fn(RequestEditorFn fn) {
  // Editors add up instead of replacing each other, and they later run in the order the options
  // were given.
  return [fn](Client& c) { c.request_editors.push_back(fn); };
}

std::shared_ptr<const Client> new_client(const std::string& server, const std::vector<ClientOption>& options) {
  auto c = std::make_shared<Client>();
  c->server = server;
  // Options run before the defaults are filled in. One that changes the server still gets the
  // trailing slash, and the curl doer is created only when no option supplied another.
  for (const auto& opt : options) opt(*c);
  if (c->server.empty() || c->server.back() != '/') c->server += '/';
  if (!c->http_client) c->http_client = new_curl_doer();
  return c;
}

std::shared_ptr<const ClientWithResponses> new_client_with_responses(const std::string& server,
                                                                  const std::vector<ClientOption>& options) {
  return std::make_shared<ClientWithResponses>(new_client(server, options));
}

// --- builders ---
Request new_login_request(const std::string& server, const LoginRequest& body) {
  // Typed builders serialize the body to JSON and leave the rest to their _with_body twin, which
  // takes bytes of any content type. The route is thus written in one place for both.
  return new_login_request_with_body(server, "application/json", to_json(body));
}
Request new_login_request_with_body(const std::string& server, const std::string& ct, std::string body) {
  return with_body(make("POST", server, "/v1/auth/login"), ct, std::move(body));
}
Request new_login_second_factor_request(const std::string& server, const SecondFactorRequest& body) {
  return new_login_second_factor_request_with_body(server, "application/json", to_json(body));
}
Request new_login_second_factor_request_with_body(const std::string& server, const std::string& ct, std::string body) {
  return with_body(make("POST", server, "/v1/auth/login/2fa"), ct, std::move(body));
}
Request new_refresh_session_request(const std::string& server, const RefreshRequest& body) {
  return new_refresh_session_request_with_body(server, "application/json", to_json(body));
}
Request new_refresh_session_request_with_body(const std::string& server, const std::string& ct, std::string body) {
  return with_body(make("POST", server, "/v1/auth/refresh"), ct, std::move(body));
}
Request new_list_vaults_request(const std::string& server, const std::optional<ListVaultsParams>& params) {
  std::optional<std::string> query;
  // Unset parameters are left out, so the server's own defaults apply. A trash value of false is
  // still sent as "trash=false", which differs from not setting it.
  if (params) {
    Query q;
    if (params->cursor) q.add("cursor", *params->cursor);
    if (params->limit) q.add("limit", std::to_string(*params->limit));
    if (params->trash) q.add("trash", *params->trash ? "true" : "false");
    query = q.str();
  }
  return make("GET", server, "/v1/vaults", query);
}
Request new_check_blobs_request(const std::string& server, const Uuid& vault_id, const BlobCheckRequest& body) {
  return new_check_blobs_request_with_body(server, vault_id, "application/json", to_json(body));
}
Request new_check_blobs_request_with_body(const std::string& server, const Uuid& vault_id, const std::string& ct,
                                     std::string body) {
  return with_body(make("POST", server, "/v1/vaults/" + seg(vault_id) + "/blobs/check"), ct, std::move(body));
}
Request new_download_blob_request(const std::string& server, const Uuid& vault_id, const std::string& hash,
                               const std::optional<DownloadBlobParams>& params) {
  auto r = make("GET", server, "/v1/vaults/" + seg(vault_id) + "/blobs/" + seg(hash));
  // The value is sent as the caller wrote it, so it must already be a complete Range value such as
  // "bytes=0-99".
  if (params && params->range) r.headers.push_back({"Range", *params->range});
  return r;
}
Request new_upload_blob_request_with_body(const std::string& server, const Uuid& vault_id, const std::string& hash,
                                     const std::string& ct, std::string body) {
  // Blob bytes are sent as given under the caller's content type, and the hash in the path is not
  // compared with them here.
  return with_body(make("PUT", server, "/v1/vaults/" + seg(vault_id) + "/blobs/" + seg(hash)), ct, std::move(body));
}
Request new_get_changes_request(const std::string& server, const Uuid& vault_id,
                             const std::optional<GetChangesParams>& params) {
  std::optional<std::string> query;
  if (params) {
    Query q;
    // Once params are given, since is sent even when it is 0, while limit is optional: 0 and 50
    // give "since=0&limit=50". Without params there is no query at all.
    q.add("since", std::to_string(params->since));
    if (params->limit) q.add("limit", std::to_string(*params->limit));
    query = q.str();
  }
  return make("GET", server, "/v1/vaults/" + seg(vault_id) + "/changes", query);
}
Request new_commit_changes_request(const std::string& server, const Uuid& vault_id,
                                const std::optional<CommitChangesParams>& params, const CommitRequest& body) {
  return new_commit_changes_request_with_body(server, vault_id, params, "application/json", to_json(body));
}
Request new_commit_changes_request_with_body(const std::string& server, const Uuid& vault_id,
                                        const std::optional<CommitChangesParams>& params, const std::string& ct,
                                        std::string body) {
  auto r = with_body(make("POST", server, "/v1/vaults/" + seg(vault_id) + "/commit"), ct, std::move(body));
  // The key is taken from the caller and not generated here, so a retry has to pass the same key
  // to be recognizable as the same commit.
  if (params && params->idempotency_key) r.headers.push_back({"Idempotency-Key", *params->idempotency_key});
  return r;
}
Request new_get_tree_request(const std::string& server, const Uuid& vault_id, const std::optional<GetTreeParams>& params) {
  std::optional<std::string> query;
  if (params) {
    // As in the vault listing, each field is sent only when set. An at of 0 is a set value and
    // goes out as "at=0".
    Query q;
    if (params->at) q.add("at", std::to_string(*params->at));
    if (params->cursor) q.add("cursor", *params->cursor);
    if (params->limit) q.add("limit", std::to_string(*params->limit));
    query = q.str();
  }
  return make("GET", server, "/v1/vaults/" + seg(vault_id) + "/tree", query);
}
Request new_create_upload_request(const std::string& server, const Uuid& vault_id, const UploadCreate& body) {
  return new_create_upload_request_with_body(server, vault_id, "application/json", to_json(body));
}
Request new_create_upload_request_with_body(const std::string& server, const Uuid& vault_id, const std::string& ct,
                                       std::string body) {
  return with_body(make("POST", server, "/v1/vaults/" + seg(vault_id) + "/uploads"), ct, std::move(body));
}
Request new_append_upload_request_with_body(const std::string& server, const Uuid& vault_id, const std::string& upload_id,
                                       const std::optional<AppendUploadParams>& params, const std::string& ct,
                                       std::string body) {
  auto r = with_body(make("PATCH", server, "/v1/vaults/" + seg(vault_id) + "/uploads/" + seg(upload_id)), ct,
                     std::move(body));
  // The offset travels as a header and not in the URL or body, so an append at 4096 carries
  // "Upload-Offset: 4096". Without params the header is missing.
  if (params) r.headers.push_back({"Upload-Offset", std::to_string(params->upload_offset)});
  return r;
}
Request new_finish_upload_request(const std::string& server, const Uuid& vault_id, const std::string& upload_id) {
  // Finishing sends neither a body nor a content type; the upload id in the path says which upload
  // is meant.
  return make("POST", server, "/v1/vaults/" + seg(vault_id) + "/uploads/" + seg(upload_id) + "/finish");
}

// --- sending ---
Response Client::send(const cancel::Context& ctx, Request req, const Editors& extra) const {
  // The context is set first, so editors see it in the request. Client-wide editors run before
  // those of the single call, which lets a call adjust what the client set. An editor that throws
  // stops the request from being sent.
  req.ctx = ctx;
  for (const auto& ed : request_editors) ed(ctx, req);
  for (const auto& ed : extra) ed(ctx, req);
  return http_client->send(req);
}

Response Client::login(const cancel::Context& ctx, const LoginRequest& body, const Editors& extra) const {
  // The builder runs as an argument, so a bad URL throws before any editor is called. The other
  // methods below work the same way.
  return send(ctx, new_login_request(server, body), extra);
}
Response Client::login_with_body(const cancel::Context& ctx, const std::string& ct, std::string body,
                               const Editors& extra) const {
  return send(ctx, new_login_request_with_body(server, ct, std::move(body)), extra);
}
Response Client::login_second_factor(const cancel::Context& ctx, const SecondFactorRequest& body,
                                   const Editors& extra) const {
  return send(ctx, new_login_second_factor_request(server, body), extra);
}
Response Client::login_second_factor_with_body(const cancel::Context& ctx, const std::string& ct, std::string body,
                                           const Editors& extra) const {
  return send(ctx, new_login_second_factor_request_with_body(server, ct, std::move(body)), extra);
}
Response Client::refresh_session(const cancel::Context& ctx, const RefreshRequest& body, const Editors& extra) const {
  return send(ctx, new_refresh_session_request(server, body), extra);
}
Response Client::refresh_session_with_body(const cancel::Context& ctx, const std::string& ct, std::string body,
                                        const Editors& extra) const {
  return send(ctx, new_refresh_session_request_with_body(server, ct, std::move(body)), extra);
}
Response Client::list_vaults(const cancel::Context& ctx, const std::optional<ListVaultsParams>& params,
                            const Editors& extra) const {
  return send(ctx, new_list_vaults_request(server, params), extra);
}
Response Client::check_blobs(const cancel::Context& ctx, const Uuid& v, const BlobCheckRequest& body,
                            const Editors& extra) const {
  return send(ctx, new_check_blobs_request(server, v, body), extra);
}
Response Client::check_blobs_with_body(const cancel::Context& ctx, const Uuid& v, const std::string& ct, std::string body,
                                    const Editors& extra) const {
  return send(ctx, new_check_blobs_request_with_body(server, v, ct, std::move(body)), extra);
}
Response Client::download_blob(const cancel::Context& ctx, const Uuid& v, const std::string& hash,
                              const std::optional<DownloadBlobParams>& params, const Editors& extra) const {
  // The reply is returned whatever its status, so callers must check it before treating the body
  // as blob content.
  return send(ctx, new_download_blob_request(server, v, hash, params), extra);
}
Response Client::upload_blob_with_body(const cancel::Context& ctx, const Uuid& v, const std::string& hash,
                                    const std::string& ct, std::string body, const Editors& extra) const {
  return send(ctx, new_upload_blob_request_with_body(server, v, hash, ct, std::move(body)), extra);
}
Response Client::get_changes(const cancel::Context& ctx, const Uuid& v, const std::optional<GetChangesParams>& params,
                            const Editors& extra) const {
  return send(ctx, new_get_changes_request(server, v, params), extra);
}
Response Client::commit_changes(const cancel::Context& ctx, const Uuid& v, const std::optional<CommitChangesParams>& params,
                               const CommitRequest& body, const Editors& extra) const {
  return send(ctx, new_commit_changes_request(server, v, params, body), extra);
}
Response Client::commit_changes_with_body(const cancel::Context& ctx, const Uuid& v,
                                       const std::optional<CommitChangesParams>& params, const std::string& ct,
                                       std::string body, const Editors& extra) const {
  // The body is moved along each step down to the request, so large commits are not copied on the
  // way.
  return send(ctx, new_commit_changes_request_with_body(server, v, params, ct, std::move(body)), extra);
}
Response Client::get_tree(const cancel::Context& ctx, const Uuid& v, const std::optional<GetTreeParams>& params,
                         const Editors& extra) const {
  return send(ctx, new_get_tree_request(server, v, params), extra);
}
Response Client::create_upload(const cancel::Context& ctx, const Uuid& v, const UploadCreate& body,
                              const Editors& extra) const {
  return send(ctx, new_create_upload_request(server, v, body), extra);
}
Response Client::create_upload_with_body(const cancel::Context& ctx, const Uuid& v, const std::string& ct,
                                      std::string body, const Editors& extra) const {
  return send(ctx, new_create_upload_request_with_body(server, v, ct, std::move(body)), extra);
}
Response Client::append_upload_with_body(const cancel::Context& ctx, const Uuid& v, const std::string& upload_id,
                                      const std::optional<AppendUploadParams>& params, const std::string& ct,
                                      std::string body, const Editors& extra) const {
  // The caller keeps track of the offset; nothing about an upload is remembered in the client
  // between appends.
  return send(ctx, new_append_upload_request_with_body(server, v, upload_id, params, ct, std::move(body)), extra);
}
Response Client::finish_upload(const cancel::Context& ctx, const Uuid& v, const std::string& upload_id,
                              const Editors& extra) const {
  return send(ctx, new_finish_upload_request(server, v, upload_id), extra);
}

ListVaultsResponse parse_list_vaults_response(Response reply) {
  ListVaultsResponse r;
  // The body is copied because the whole reply is moved into http_response at the end. Header and
  // status reads must stay ahead of that move.
  r.body = reply.body;
  // Searching for "json" accepts both "application/json" and "application/problem+json", with or
  // without a charset. For other types neither parsed field is filled, and the raw body is what
  // remains.
  bool is_json = reply.header("Content-Type").value_or("").find("json") != std::string::npos;
  if (is_json) {
    // Only 200 is read as a vault list. A JSON reply with another status, even 204 or 201, is read
    // as a Problem.
    if (reply.status == 200) r.json200 = from_json<VaultList>(r.body);
    else r.application_problem_json_default = from_json<Problem>(r.body);
  }
  r.headers_default.x_request_id = reply.header("X-Request-ID");
  r.http_response = std::move(reply);
  return r;
}

ListVaultsResponse ClientWithResponses::list_vaults_with_response(const cancel::Context& ctx,
                                                               const std::optional<ListVaultsParams>& params,
                                                               const Client::Editors& extra) const {
  // Errors thrown while building or sending pass through, so a returned value means that a reply
  // arrived, not that it was a 200.
  return parse_list_vaults_response(client_->list_vaults(ctx, params, extra));
}

}  // namespace korvel::apiclient
