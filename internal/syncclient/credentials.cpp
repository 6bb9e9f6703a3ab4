/*
 * Signs in to a server and keeps the result on disk between runs. A sign-in sends the password,
 * answers a second-factor challenge if one comes back, and returns a record built from the token
 * reply. The caller has to save that record itself; a later run loads it back, after checks on the
 * file's type and mode.
 */
#include "internal/syncclient/credentials.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <system_error>

#include "common/fs.hpp"
#include "common/random.hpp"
#include "internal/apiclient/client.hpp"
#include "internal/errors/errors.hpp"
#include "internal/syncclient/apierror.hpp"
#include "internal/syncclient/local.hpp"

namespace korvel::syncclient {

void Credentials::save(const std::string& path) const {
  try {
    // Mode 0600 is what load_credentials demands: a file with any group or other bit set would be
    // refused on the next run.
    korvel::fs::write_atomic(path, apiclient::to_json(*this), std::string(korvel::fs::kTempFilePrefix) + rnd::hex(6),
                             korvel::fs::AtomicWriteOptions{0600, true});
  } catch (const std::system_error& e) {
    throw errors::path_error("write", path, e);
  }
}

Credentials load_credentials(const std::string& path) {
  // stat follows links, so the type and mode judged below are those of the link's target.
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) {
    if (errno == ENOENT) throw errors::Error("not signed in; run: korvel login");
    throw errors::Error(errors::path_error_text("stat", path, errno));
  }
  // Only a regular file is ours to judge by its mode: a link to a device (/dev/zero) or anything
  // else in its place is named as what it is, never sent to chmod.
  if (!S_ISREG(st.st_mode)) throw errors::Error("credentials file " + path + " is not a regular file");
  // The mask covers read, write and execute for group and others: 0640 & 077 leaves 040 and is
  // refused, 0600 leaves 0 and passes.
  if ((st.st_mode & 077) != 0) {
    throw errors::Error(path + " is readable by others; run chmod 600 " + path);
  }
  auto text = read_own_file("credentials file", path, kMaxCredentialsBytes);
  // The file can vanish between the stat and this read, so no text gets the same answer as ENOENT.
  if (!text) throw errors::Error("not signed in; run: korvel login");
  return apiclient::from_json<Credentials>(*text);
}

Credentials login(const cancel::Context& ctx, const std::string& server, const std::string& email,
                  const std::string& password, const SecondFactorFn& second_factor, const std::string& device_name,
                  std::shared_ptr<apiclient::Doer> http) {
  std::vector<apiclient::ClientOption> opts;
  if (http) opts.push_back(apiclient::with_http_client(http));
  auto api = apiclient::new_client(server, opts);

  apiclient::LoginRequest req;
  req.email.address = email;
  req.password = password;
  req.device.platform = "cli";
  req.device.name = device_name;
  apiclient::Response reply = api->login(ctx, req);

  apiclient::TokenResponse tokens;
  if (reply.status == 202) {
    apiclient::MFAChallenge challenge;
    decode(reply, &challenge, {202});
    // Called only after a challenge; if it throws, no second request is sent.
    std::string code = second_factor();
    apiclient::SecondFactorRequest second;
    second.code = code;
    second.mfa_token = challenge.mfa_token;
    decode(api->login_second_factor(ctx, second), &tokens, {200});
  } else {
    decode(reply, &tokens, {200});
  }
  // The password is not kept; server and email are stored as the caller gave them.
  Credentials c;
  c.server = server;
  c.email = email;
  c.device_id = tokens.device_id;
  c.refresh_token = tokens.refresh_token;
  return c;
}

}  // namespace korvel::syncclient
