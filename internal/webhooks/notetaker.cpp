// AI meeting note-takers: each vendor's signature (or key) is checked, the finished meeting read or
// fetched, and the request answered in JSON.
#include <memory>

#include "common/encoding.hpp"
#include "internal/platform/errs/errs.hpp"
#include "internal/webhooks/adapters.hpp"
#include "internal/webhooks/meeting.hpp"
#include "internal/webhooks/text.hpp"

namespace korvel::webhooks {
namespace {

namespace errs = cplatform::errs;

// Texts that promise the meeting will come again: the vendor or Korvel is unavailable for now. A
// structured error of the unavailable kind reads "unavailable: ..." and belongs here too.
bool retryable(const std::string& error) {
  const std::string slug(errs::slug(errs::Kind::Unavailable));
  // Only the start of the text counts, so "invalid-request: ... Paste a new one in Korvel" is not
  // retryable although it names Korvel. The slug is tried with ":" or "/" after it so that a
  // longer word beginning the same way does not match.
  for (const std::string& prefix : {std::string("Something went wrong"), std::string("Korvel cannot"),
                                    std::string("Could not get"), slug + ":", slug + "/"}) {
    if (error.starts_with(prefix)) return true;
  }
  return false;
}

}  // namespace

// Returns the decoded key bytes, not the text: "whsec_Zm9v" loses its six-character prefix and
// "Zm9v" decodes to "foo". Both kinds of malformed secret throw errors::Error, which
// verify_standard turns into Unverified.
std::string whsec_key(std::string_view secret) {
  if (!secret.starts_with("whsec_")) throw errors::Error("no whsec_ prefix");
  auto key = encoding::std_encoding().decode(secret.substr(6));
  if (!key) throw errors::Error("illegal base64 data in the signing secret");
  return *key;
}

void verify_standard(const Service& s, std::string_view secret, const Request& r, std::string_view body) {
  std::string key;
  try {
    key = whsec_key(secret);
  } catch (const errors::Error&) {
    throw Unverified();
  }
  // "whsec_" alone would be an empty key, under which anyone can sign.
  if (key.empty()) throw Unverified();
  const std::string id = header(r, "webhook-id");
  const std::string ts = header(r, "webhook-timestamp");
  if (id.empty() || !within_window(s, ts)) throw Unverified();
  // The HMAC covers id, timestamp and body joined by dots, with the header texts exactly as
  // received. The body must be the raw request bytes, since even one added space changes the
  // result.
  const std::string want =
      "v1," + encoding::std_encoding().encode(hmac_sha256(key, id + "." + ts + "." + std::string(body)));
  bool ok = false;
  for (const auto& entry : fields(header(r, "webhook-signature"))) {
    // Every entry is compared, so the time taken does not tell which one matched.
    if (entry.starts_with("v1,") && equal(entry, want)) ok = true;
  }
  if (!ok) throw Unverified();
}

// The order of the steps matters. Trimming comes first so that "sha256=" is found behind leading
// white space, and lowering comes last, so an upper-case digest matches but an upper-case
// "SHA256=" stays in the value and fails the comparison.
bool verify_hex_body(std::string_view key, std::string_view header_value, std::string_view body) {
  if (key.empty()) return false;
  std::string v = trim(header_value);
  if (v.starts_with("sha256=")) v.erase(0, 7);
  v = lower(v);
  if (v.empty()) return false;
  return equal(v, hex_encode(hmac_sha256(key, body)));
}

void verify_notetaker(const Service& s, const Request& r, std::string_view body, const hook& h) {
  const std::string& kind = h.row.kind;
  const std::string& secret = h.in.signing_secret;
  bool ok = false;
  if (kind == "fathom" || kind == "granola") {
    verify_standard(s, secret, r, body);
    ok = true;
  } else if (kind == "read_ai") {
    const std::string sig = header(r, "X-Read-Signature");
    // The secret may be the base64 form of the key or the key itself, so the signature passes if
    // it matches under either reading.
    auto decoded = encoding::std_encoding().decode(secret);
    ok = (decoded && verify_hex_body(*decoded, sig, body)) || verify_hex_body(secret, sig, body);
  } else if (kind == "avoma") {
    ok = verify_hex_body(secret, header(r, "X-Avoma-Signature"), body);
  } else if (kind == "meetgeek") {
    ok = verify_hex_body(secret, header(r, "X-MG-Signature"), body);
  } else if (kind == "fireflies") {
    ok = verify_hex_body(secret, header(r, "X-Hub-Signature"), body);
  } else if (kind == "circleback") {
    ok = verify_hex_body(secret, header(r, "X-Signature"), body);
  } else if (kind == "tldv" || kind == "otter") {
    ok = equal(automation_key(r), h.in.key);
  }
  // ok starts false and a kind with no branch above leaves it so, which means a new vendor is
  // refused until it gets its own check.
  if (!ok) throw Unverified();
}

Parsed parse_notetaker(const Service& s, const hook& h, const Request& r, std::string_view body) {
  // Stands outside the try block so that Unverified reaches the caller instead of being stored as
  // a command error.
  verify_notetaker(s, r, body, h);
  Parsed out;
  Command& c = out.cmd;
  try {
    ReadResult got = read_meeting(s, r.ctx, body, h);
    if (got.accepted && !got.m.empty()) {
      c.action = action_meeting;
      c.meeting = std::make_shared<const meeting>(std::move(got.m));
    } else {
      c.action = action_ignore;
    }
  } catch (const std::exception& e) {
    // A failed read stays a meeting command carrying error text; marking it ignored would make
    // reply_notetaker answer 200 and hide the failure.
    c.action = action_meeting;
    c.error = user_error(e);
  }
  return out;
}

void reply_notetaker(const Service& s, const hook& h, ResponseWriter& w, const Command& c, const Reply& r) {
  if (c.action == action_ignore) {
    write_json(w, 200, {{"ok", true}, {"ignored", true}});
    return;
  }
  if (!r.error.empty()) {
    // 503 is for failures that may pass, so that the vendor sends again; 422 is for those where
    // the same request would fail again.
    write_json(w, retryable(r.error) ? 503 : 422, {{"ok", false}, {"error", r.error}});
    return;
  }
  nlohmann::json j = {{"ok", true}};
  if (r.note) {
    j["note"] = {{"id", r.note->id.str()},
                 {"path", r.note->path},
                 {"title", title_of(r.note->path)},
                 {"url", note_url(s, h.vault_id.str(), r.note->path)}};
  }
  write_json(w, 200, j);
}

}  // namespace korvel::webhooks
