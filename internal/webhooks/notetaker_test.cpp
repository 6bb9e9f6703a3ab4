/*
 * Checks the note-taker webhooks from signature to reply: signature checks first alone, then
 * chosen by vendor kind, then parsing of signed bodies into commands, and last the JSON answers.
 * Clocks are fixed, so timestamp limits can be tested to the second. The signature constants form
 * one matching set that several tests share. Refusals are compared as the text "unverified" or
 * expected as a thrown Unverified, while a body that is signed but unreadable must come back as a
 * command with an error.
 */
#include <gtest/gtest.h>

#include "common/encoding.hpp"
#include "internal/webhooks/json.hpp"
#include "internal/webhooks/meeting.hpp"
#include "internal/webhooks/testing/fixtures.hpp"

namespace korvel::webhooks {
namespace {

using namespace testing;

// The Standard Webhooks specification's example.
constexpr const char* kStdSecret = "whgxl_GkQU2h4JPWokZwrDPK2CPUAMx9UaZoTo";
// The id, timestamp, body and signature belong together with the secret above. Changing one of
// them alone makes every case that expects "ok" from this signature fail.
constexpr const char* kStdId = "msg_p5jXN8AQM9LWM0D4loKWxJek";
constexpr int64_t kStdTs = 1614265330;
constexpr const char* kStdBody = R"({"test": 2432232314})";
constexpr const char* kStdSig = "v1,g0hM9SsE+OTPJTGt/tmIKtSyZlE3uFJELVlNIOLJ1OE=";

// The signature is sent as given and not recomputed, so passing another id or timestamp with
// kStdSig builds a request that must be refused.
Request standard_request(const std::string& sig, const std::string& id = kStdId, int64_t ts = kStdTs) {
  return request({{"webhook-id", id}, {"webhook-timestamp", std::to_string(ts)}, {"webhook-signature", sig}});
}

// Catches Unverified only; another exception type, such as the errors::Error thrown by whsec_key,
// would escape and fail the test. That way the malformed-secret cases also prove that the error is
// converted.
std::string standard_outcome(const Service& s, const std::string& secret, const Request& r, const std::string& body) {
  try {
    verify_standard(s, secret, r, body);
    return "ok";
  } catch (const Unverified&) {
    return "unverified";
  }
}

TEST(StandardWebhooks, PublishedExampleEntriesAndWindow) {
  struct Case {
    std::string name;
    int64_t now;
    std::string secret;
    Request req;
    std::string body, want;
  };
  // Has the right version tag but the wrong digest, so it gets past the "v1," test and is turned
  // down by the comparison itself.
  const std::string other = "v1,AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA=";
  // The window is tested on both sides: 300 seconds old passes, 301 seconds old or ahead does not.
  // In the "only v2" case kStdSig + 3 skips the characters "v1,", so the right digest is sent
  // under a version that verify_standard does not accept.
  const Case cases[] = {
      {"example", kStdTs, kStdSecret, standard_request(kStdSig), kStdBody, "ok"},
      {"300 s old", kStdTs + 300, kStdSecret, standard_request(kStdSig), kStdBody, "ok"},
      {"301 s old", kStdTs + 301, kStdSecret, standard_request(kStdSig), kStdBody, "unverified"},
      {"301 s ahead", kStdTs - 301, kStdSecret, standard_request(kStdSig), kStdBody, "unverified"},
      {"stale entry then the match", kStdTs, kStdSecret, standard_request(other + " " + kStdSig), kStdBody, "ok"},
      {"entries split by any white space", kStdTs, kStdSecret, standard_request(other + "\t " + kStdSig + " v2,x"), kStdBody, "ok"},
      {"only v2", kStdTs, kStdSecret, standard_request(std::string("v2,") + (kStdSig + 3)), kStdBody, "unverified"},
      {"body changed", kStdTs, kStdSecret, standard_request(kStdSig), std::string(kStdBody) + " ", "unverified"},
      {"missing id", kStdTs, kStdSecret, standard_request(kStdSig, ""), kStdBody, "unverified"},
      {"timestamp not a number", kStdTs, kStdSecret,
       request({{"webhook-id", kStdId}, {"webhook-timestamp", "soon"}, {"webhook-signature", kStdSig}}), kStdBody, "unverified"},
      {"no prefix", kStdTs, "MfKQ9r8GKYqrTwjUPD8ILPZIo2LaLaSw", standard_request(kStdSig), kStdBody, "unverified"},
      {"secret not base64", kStdTs, "whsec_%%%", standard_request(kStdSig), kStdBody, "unverified"},
      {"no signature", kStdTs, kStdSecret, standard_request(""), kStdBody, "unverified"},
  };
  for (const auto& c : cases) {
    // Each case has its own time, and the clock is fixed when the Service is made, so one Service
    // cannot be shared by the loop.
    Service s(fixed_clock(c.now));
    EXPECT_EQ(standard_outcome(s, c.secret, c.req, c.body), c.want) << c.name;
  }
  // "whsec_" and nothing: a signature under the empty key is still refused.
  Service s(fixed_clock(kStdTs));
  // This signature is correct for an empty key, so the refusal must come from the key check and
  // not from a digest mismatch. With the secret "" the missing prefix is what stops it.
  const std::string forged =
      "v1," + encoding::std_encoding().encode(hmac_sha256("", std::string(kStdId) + "." + std::to_string(kStdTs) + "." + kStdBody));
  EXPECT_EQ(standard_outcome(s, "whsec_", standard_request(forged), kStdBody), "unverified");
  EXPECT_EQ(standard_outcome(s, "", standard_request(forged), kStdBody), "unverified");
  EXPECT_THROW(whsec_key("MfKQ"), errors::Error);
  // "Zm9v" is base64 for "foo", which shows that the prefix is removed before decoding.
  EXPECT_EQ(whsec_key("whsec_Zm9v"), "foo");
}

TEST(HexBody, PrefixCaseAndEmptyValues) {
  const std::string body = R"({"meetingId":"m1"})";
  const std::string sig = hex_encode(hmac_sha256("ff-secret", body));
  // Upper-case hex stands for the same digest, so it must verify as well; the cast to unsigned
  // char is needed because toupper is undefined for negative values.
  std::string upper = sig;
  for (auto& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  struct Case {
    std::string key, header;
    bool ok;
  };
  // A bare "sha256=" leaves nothing after the prefix is cut and counts as no signature. Dropping
  // one digit gives 63 instead of 64, which must not pass as a partial match. The last case signs
  // correctly with an empty key and is still refused.
  const Case cases[] = {
      {"ff-secret", sig, true},
      {"ff-secret", "sha256=" + sig, true},
      {"ff-secret", " sha256=" + upper + "\n", true},
      {"ff-secret", "SHA256=" + sig, false},
      {"ff-secret", "sha256=", false},
      {"ff-secret", "", false},
      {"ff-secret", sig.substr(1), false},
      {"other", sig, false},
      {"", hex_encode(hmac_sha256("", body)), false},
  };
  for (const auto& c : cases) EXPECT_EQ(verify_hex_body(c.key, c.header, body), c.ok) << c.header;
}

TEST(VerifyNotetaker, EachKindsScheme) {
  Service s(fixed_clock(kStdTs));
  const std::string body = R"({"x":1})";
  const std::string secret = "c2QomdN4YPJ5tQBu";  // valid base64 ("secret-bytes")
  // The two digests differ only in the key: by_text uses the stored secret as it stands, by_bytes
  // uses what it decodes to. Read.ai accepts both, while the other hex kinds are tested with the
  // text form.
  const std::string by_text = hex_encode(hmac_sha256(secret, body));
  const std::string by_bytes = hex_encode(hmac_sha256("secret-bytes", body));
  struct Case {
    std::string kind;
    Request req;
    std::string want;
  };
  // A valid digest under another vendor's header must fail, as with "avoma" sent in X-Signature
  // and "circleback" sent in X-Hub-Signature. The "slack" case has no branch in verify_notetaker
  // and shows that an unlisted kind is refused.
  const Case cases[] = {
      {"fathom", standard_request(kStdSig), "ok"},
      {"granola", standard_request(kStdSig), "ok"},
      {"fathom", standard_request("v1,x"), "unverified"},
      {"read_ai", request({{"X-Read-Signature", by_bytes}}), "ok"},
      {"read_ai", request({{"X-Read-Signature", by_text}}), "ok"},
      {"read_ai", request({{"X-Read-Signature", "00"}}), "unverified"},
      {"avoma", request({{"X-Avoma-Signature", by_text}}), "ok"},
      {"avoma", request({{"X-Signature", by_text}}), "unverified"},
      {"meetgeek", request({{"X-MG-Signature", "sha256=" + by_text}}), "ok"},
      {"fireflies", request({{"X-Hub-Signature", "sha256=" + by_text}}), "ok"},
      {"circleback", request({{"X-Signature", by_text}}), "ok"},
      {"circleback", request({{"X-Hub-Signature", by_text}}), "unverified"},
      {"tldv", request({{"Authorization", "Bearer act-key"}}), "ok"},
      {"otter", request({}, "/hooks/o?key=act-key"), "ok"},
      {"otter", request({}), "unverified"},
      {"slack", request({{"X-Signature", by_text}}), "unverified"},
  };
  for (const auto& c : cases) {
    hook h = hook_of(c.kind);
    // The Standard Webhooks kinds need the published secret and body, because kStdSig fits nothing
    // else; the other kinds use the plain secret and the short body.
    h.in.signing_secret = (c.kind == "fathom" || c.kind == "granola") ? kStdSecret : secret;
    // Set for every kind although only tldv and otter compare it, so the signature cases also show
    // that having a key stored does not replace a signature.
    h.in.key = "act-key";
    const std::string b = (c.kind == "fathom" || c.kind == "granola") ? kStdBody : body;
    std::string got = "ok";
    try {
      verify_notetaker(s, c.req, b, h);
    } catch (const Unverified&) {
      got = "unverified";
    }
    EXPECT_EQ(got, c.want) << c.kind;
  }
  // Read.ai with a secret that is not base64 still checks with its text.
  hook h = hook_of("read_ai");
  // The space and "!" are outside the base64 alphabet, so decoding gives nothing and only the
  // comparison with the secret's text can succeed.
  h.in.signing_secret = "not base64!";
  EXPECT_NO_THROW(verify_notetaker(s, request({{"X-Read-Signature", hex_encode(hmac_sha256("not base64!", body))}}), body, h));
  // No secrets stored: nothing verifies, not even a signature under the empty key.
  for (const char* kind : {"read_ai", "avoma", "meetgeek", "fireflies", "circleback"}) {
    hook none = hook_of(kind);
    const std::string empty_sig = hex_encode(hmac_sha256("", body));
    // Carries the digest under all five header names, so each kind finds a value in its own header
    // and the refusal is due to the empty secret, not to a missing header.
    Request r = request({{"X-Read-Signature", empty_sig}, {"X-Avoma-Signature", empty_sig}, {"X-MG-Signature", empty_sig},
                         {"X-Hub-Signature", empty_sig}, {"X-Signature", empty_sig}});
    EXPECT_THROW(verify_notetaker(s, r, body, none), Unverified) << kind;
  }
  for (const char* kind : {"tldv", "otter"}) {
    EXPECT_THROW(verify_notetaker(s, request({{"Authorization", "Bearer "}}), body, hook_of(kind)), Unverified) << kind;
  }
}

TEST(ParseNotetaker, MeetingsIgnoredEventsAndUnreadableBodies) {
  Service s(fixed_clock(0));
  struct Case {
    std::string kind, body;
    std::string action, error, title;
  };
  // Fields left out of a case are empty strings, meaning no error is expected and the title is not
  // checked. Guests alone do not make a meeting, whereas a summary alone does. Text that is not
  // JSON gives a meeting command with an error rather than an ignored one.
  const Case cases[] = {
      {"tldv", R"({"event":"MeetingReady","data":{"name":"Sync"}})", "meeting", "", "Sync"},
      {"tldv", R"({"event":"TranscriptReady","data":{"name":"Sync"}})", "ignore"},
      {"read_ai", R"({"trigger":"meeting_start","title":"x"})", "ignore"},
      {"otter", R"({"data":{"calendar_guests":[{"name":"Ann"}]}})", "ignore"},
      {"otter", "not json", "meeting", "invalid-request: The request is not an Otter conversation."},
      {"otter", R"({"data":{"abstract_summary":"Only a summary"}})", "meeting"},
  };
  for (const auto& c : cases) {
    hook h = hook_of(c.kind);
    h.in.key = "k";
    h.in.signing_secret = "s";
    // One request serves all three kinds: tldv and otter look at the key, read_ai at the digest,
    // which is made with the text of the secret "s".
    Request r = request({{"X-Korvel-Key", "k"}, {"X-Read-Signature", hex_encode(hmac_sha256("s", c.body))}});
    Parsed p;
    // Asserted rather than expected because the checks below read p, which is filled only when
    // parsing returns normally.
    ASSERT_EQ(outcome(parse_notetaker, s, h, r, c.body, &p), "ok") << c.body;
    EXPECT_FALSE(p.immediate);
    EXPECT_EQ(p.cmd.action, c.action) << c.body;
    EXPECT_EQ(p.cmd.error, c.error) << c.body;
    // The pointer is set exactly when a meeting was read: an ignored event and a failed read must
    // both leave it null.
    EXPECT_EQ(p.cmd.meeting != nullptr, c.action == "meeting" && c.error.empty()) << c.body;
    if (!c.title.empty()) {
      EXPECT_EQ(p.cmd.meeting->title, c.title);
    }
  }
  // Fathom: verified, but not a meeting.
  Service std_clock(fixed_clock(kStdTs));
  // Needs the clock at kStdTs, since the Service above is fixed at 0 and would put the signed
  // timestamp far outside the window.
  hook fathom = hook_of("fathom");
  fathom.in.signing_secret = kStdSecret;
  Parsed p;
  ASSERT_EQ(outcome(parse_notetaker, std_clock, fathom, standard_request(kStdSig), kStdBody, &p), "ok");
  EXPECT_EQ(p.cmd.action, "ignore");  // {"test": ...} reads as a Fathom payload with nothing in it
  const std::string not_json = "<html>";
  // Signs the unreadable body properly, so the request passes verification and the error that
  // follows can only come from reading it.
  const std::string sig =
      "v1," + encoding::std_encoding().encode(hmac_sha256(whsec_key(kStdSecret), std::string(kStdId) + "." +
                                                                             std::to_string(kStdTs) + "." + not_json));
  ASSERT_EQ(outcome(parse_notetaker, std_clock, fathom, standard_request(sig), not_json, &p), "ok");
  EXPECT_EQ(p.cmd.action, "meeting");
  EXPECT_EQ(p.cmd.error, "invalid-request: The request is not a Fathom meeting.");
  // The body is the same unreadable one, but the bad signature must win: verification comes before
  // any reading.
  EXPECT_EQ(outcome(parse_notetaker, std_clock, fathom, standard_request("v1,bad"), not_json), "unverified");
}

TEST(ReplyNotetaker, StatusesAndBodies) {
  Service s(fixed_clock(0));
  hook h = hook_of("fathom");
  struct Case {
    std::string action, error;
    int status;
  };
  // The status depends on how the error text begins. The same Fireflies sentence gives 503 with or
  // without "unavailable: " in front, while "invalid-request: " gives 422 even though the message
  // mentions Korvel later on. Text that matches no known beginning, like "The folder is full", is
  // 422.
  const Case cases[] = {
      {"meeting", "invalid-request: The request is not a Fathom meeting.", 422},
      {"meeting", "Something went wrong in Korvel. Try again in a moment.", 503},
      {"meeting", "Korvel cannot reach the vault right now.", 503},
      {"meeting", "Could not get the meeting from Fireflies. It will try again.", 503},
      // The vendor being down, as user_error words it, is still a reason to send again.
      {"meeting", "unavailable: Could not get the meeting from Fireflies. It will try again.", 503},
      {"meeting", "invalid-request: Fireflies refused the API key. Paste a new one in Korvel: Settings \u2192 Integrations.", 422},
      {"meeting", "The folder is full", 422},
  };
  for (const auto& c : cases) {
    Command cmd;
    cmd.action = c.action;
    Reply r;
    r.error = c.error;
    ResponseWriter w;
    reply_notetaker(s, h, w, cmd, r);
    EXPECT_EQ(w.status, c.status) << c.error;
    // The error text goes to the vendor unchanged, prefix included, and the body ends with a
    // newline.
    EXPECT_EQ(w.body, encode_json({{"ok", false}, {"error", c.error}}) + "\n");
  }
  Command ignore;
  ignore.action = "ignore";
  ResponseWriter w;
  reply_notetaker(s, h, w, ignore, Reply{});
  EXPECT_EQ(w.status, 200);
  // The keys come out in alphabetical order because nlohmann::json keeps objects sorted, so
  // "ignored" precedes "ok" although the code lists them the other way round.
  EXPECT_EQ(w.body, R"({"ignored":true,"ok":true})" "\n");

  Command saved;
  saved.action = "meeting";
  Reply r;
  r.note = Note{Uuid::parse("11111111-2222-3333-4444-555555555555"), "Meetings/2024-05-01 Standup.md", Uuid(), 0, Time(), "x"};
  reply_notetaker(s, h, w, saved, r);
  EXPECT_EQ(w.status, 200);
  // The title is the file name without folder and ".md". The path keeps its space, while the URL
  // has it as %20, and the vault id in the URL comes from the hook, not from the note.
  EXPECT_EQ(w.body, R"({"note":{"id":"11111111-2222-3333-4444-555555555555","path":"Meetings/2024-05-01 Standup.md",)"
                    R"("title":"2024-05-01 Standup","url":"https://app.korvel.test/vault/0b7c5e4a-1f7e-4c39-9a55-d4a1f2c3b4e5/)"
                    R"(Meetings/2024-05-01%20Standup.md"},"ok":true})" "\n");
  // A reply with neither error nor note is still a success, and the "note" key is left out rather
  // than sent as null.
  reply_notetaker(s, h, w, saved, Reply{});
  EXPECT_EQ(w.body, R"({"ok":true})" "\n");
}

}  // namespace
}  // namespace korvel::webhooks
