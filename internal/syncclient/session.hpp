#pragma once
// A signed-in session: short-lived access tokens made on demand from the saved refresh token,
// which the server rotates on every refresh and the session saves at once.
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "internal/apiclient/client.hpp"
#include "internal/cancel/context.hpp"
#include "internal/syncclient/credentials.hpp"

namespace korvel::syncclient {

// Gives a bearer token or throws.
using TokenSource = std::function<std::string(const cancel::Context&)>;

class Session : public std::enable_shared_from_this<Session> {
 public:
  using Clock = std::function<std::chrono::system_clock::time_point()>;

  // Throws only when no API client can be made for the saved server.
  static std::shared_ptr<Session> new_session(const std::string& path, const Credentials& creds,
                                             std::shared_ptr<apiclient::Doer> http = nullptr);

  // The cached access token while more than 60 s of it remain, else a refreshed one. Callers are
  // serialised for the whole call, network and file write included, so a refresh token is never
  // sent twice by one session.
  std::string token(const cancel::Context& ctx);
  TokenSource source();

  // An API client whose every request carries "Authorization: Bearer " and a fresh token.
  std::shared_ptr<const apiclient::ClientWithResponses> Client(std::shared_ptr<apiclient::Doer> http = nullptr);

  // The credentials in use (the refresh token changes with every refresh).
  Credentials credentials();
  void set_clock(Clock clock) { clock_ = std::move(clock); }

 private:
  Session() = default;
  std::string path_;
  std::shared_ptr<const apiclient::Client> api_;
  std::shared_ptr<apiclient::Doer> http_;
  std::mutex mu_;  // guards the three members below; held across a refresh so only one runs
  Credentials creds_;
  std::string access_;
  std::chrono::system_clock::time_point expires_{};
  Clock clock_ = [] { return std::chrono::system_clock::now(); };
};

// A request editor that sets the bearer header from a token source (its failure stops the call).
apiclient::RequestEditorFn bearer_editor(TokenSource tokens);

}  // namespace korvel::syncclient
