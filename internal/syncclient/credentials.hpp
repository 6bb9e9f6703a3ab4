#pragma once
// The saved sign-in (credentials.json) and the sign-in that makes it.
#include <functional>
#include <memory>
#include <string>

#include "internal/apiclient/http.hpp"
#include "internal/apiclient/values.hpp"
#include "internal/cancel/context.hpp"

namespace korvel::syncclient {

struct Credentials {
  static constexpr const char* kRecordName = "Credentials";
  std::string server;
  std::string email;
  apiclient::Uuid device_id;
  std::string refresh_token;  // a secret: never printed or logged
  template <class V> void visit(V& v) {
    v("server", server); v("email", email); v("device_id", device_id); v("refresh_token", refresh_token);
  }

  // Writes the file atomically with mode 0600 (the folder must exist).
  void save(const std::string& path) const;
};

// Reads credentials.json. A missing file: "not signed in; run: korvel login"; a file that grants
// any permission to group or others is refused without being read, and so is one that is not a
// regular file or is larger than kMaxCredentialsBytes.
inline constexpr size_t kMaxCredentialsBytes = size_t{1} << 20;
Credentials load_credentials(const std::string& path);

// Asks for the second-factor code; throwing ends the sign-in.
using SecondFactorFn = std::function<std::string()>;

// Signs in with e-mail and password (and the code when the server asks for one).
Credentials login(const cancel::Context& ctx, const std::string& server, const std::string& email,
                  const std::string& password, const SecondFactorFn& second_factor, const std::string& device_name,
                  std::shared_ptr<apiclient::Doer> http = nullptr);

}  // namespace korvel::syncclient
