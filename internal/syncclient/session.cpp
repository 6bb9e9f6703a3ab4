/*
 * Trades a saved refresh token for access tokens and puts them on API requests. A request made
 * through Client() runs the bearer editor, which calls the source, which calls token(); that
 * answers from the cache or refreshes through api_. api_ is built without the editor, since a
 * refresh that asked for a token would lock mu_ again on the same thread.
 */
#include "internal/syncclient/session.hpp"

#include "internal/errors/errors.hpp"
#include "internal/syncclient/apierror.hpp"

namespace korvel::syncclient {

std::shared_ptr<Session> Session::new_session(const std::string& path, const Credentials& creds,
                                             std::shared_ptr<apiclient::Doer> http) {
  // The constructor is private, so make_shared cannot reach it; the shared_ptr must exist before
  // source() may call shared_from_this().
  std::shared_ptr<Session> s(new Session());
  s->path_ = path;
  s->creds_ = creds;
  s->http_ = http;
  std::vector<apiclient::ClientOption> opts;
  if (http) opts.push_back(apiclient::with_http_client(http));
  s->api_ = apiclient::new_client(creds.server, opts);
  return s;
}

std::string Session::token(const cancel::Context& ctx) {
  std::lock_guard lock(mu_);
  auto now = clock_();
  if (!access_.empty() && expires_ - now > std::chrono::seconds(60)) return access_;

  apiclient::TokenResponse tokens;
  try {
    decode(api_->refresh_session(ctx, apiclient::RefreshRequest{creds_.refresh_token}), &tokens, {200});
  } catch (const APIError& e) {
    // Only a 401 means the sign-in itself is gone; other statuses leave unchanged as APIError.
    if (e.status == 401) throw errors::Error("signed out (" + e.code + "); run: korvel login", std::current_exception());
    throw;
  }
  creds_.refresh_token = tokens.refresh_token;
  try {
    creds_.save(path_);
  } catch (const std::exception& e) {
    // The new refresh token stays in memory; the access token is not cached, so the next call
    // tries again with the token the server now expects.
    access_.clear();
    throw errors::Error(std::string("saving the new refresh token: ") + e.what(), std::current_exception());
  }
  access_ = tokens.access_token;
  // The clock is read again, so the lifetime counts from after the network call and the save.
  expires_ = clock_() + std::chrono::seconds(tokens.expires_in);
  return access_;
}

TokenSource Session::source() {
  // The source keeps the session alive as long as anything holds it.
  auto self = shared_from_this();
  return [self](const cancel::Context& ctx) { return self->token(ctx); };
}

Credentials Session::credentials() {
  std::lock_guard lock(mu_);
  return creds_;
}

apiclient::RequestEditorFn bearer_editor(TokenSource tokens) {
  return [tokens](const cancel::Context& ctx, apiclient::Request& req) {
    // Asked for each time the editor runs, so a long-lived client picks up refreshed tokens.
    req.set_header("Authorization", "Bearer " + tokens(ctx));
  };
}

std::shared_ptr<const apiclient::ClientWithResponses> Session::Client(std::shared_ptr<apiclient::Doer> http) {
  std::vector<apiclient::ClientOption> opts;
  if (!http) http = http_;
  if (http) opts.push_back(apiclient::with_http_client(http));
  opts.push_back(apiclient::with_request_editor_fn(bearer_editor(source())));
  return apiclient::new_client_with_responses(creds_.server, opts);
}

}  // namespace korvel::syncclient
