// Every parse on seeded random input: random bytes, JSON-shaped noise and mutations of real
// payloads, each signed where the platform signs so that the readers behind the checks run too.
// Passing means no crash, no hang and no exception other than the ones the parse documents.
#include <gtest/gtest.h>

#include <random>

#include "common/encoding.hpp"
#include "internal/webhooks/json.hpp"
#include "internal/webhooks/meeting.hpp"
#include "internal/webhooks/testing/fixtures.hpp"

namespace korvel::webhooks {
namespace {

using namespace testing;

constexpr int kRounds = 3000;
// Both the service's clock and the timestamps in signed_for's headers come from this value, so a
// signed request is zero seconds old when it is parsed.
constexpr int64_t kNow = 1700000000;

// Well-formed starting points for mutate: JSON payloads of several shapes, one form-encoded body
// and one plain chat text. The list is sized with std::size, so an entry can be added on its own,
// though that changes the inputs a given seed produces.
const char* const kSeeds[] = {
    R"({"type":2,"data":{"name":"note","options":[{"name":"title","value":"Plan"}],"resolved":{"messages":{"m":{"content":"x"}}}},"member":{"user":{"username":"a"}}})",
    R"({"message":{"message_id":1,"text":"note Plan\nbody","chat":{"id":-100,"username":"news"},"from":{"first_name":"A"}}})",
    R"({"text":"<at>Bot</at> note Plan<br>x &amp; y","from":{"name":"Ann"}})",
    R"({"token":"tok","data":"@**Bot** search x","message":{"sender_full_name":"A"}})",
    R"({"action":"create","folder":"/Ideas/","title":"Plan","path":"a.md","content":"c"})",
    R"({"session_id":"s","trigger":"meeting_end","start_time":"2024-05-01T09:30:00Z","participants":[{"name":"A"}],"transcript":{"speaker_blocks":[{"start_time":1714555810000,"speaker":{"name":"A"},"words":"w"}]}})",
    R"({"recording_id":1,"title":"T","transcript":[{"speaker":{"display_name":"A"},"text":"x","timestamp":"00:01"}],"action_items":[{"description":"d","assignee":{"email":"e"}}]})",
    R"({"event":"MeetingReady","data":{"name":"n","duration":"60","notes":{"markdownContent":"m","topics":[{"title":"t"}]},"transcript":{"data":[{"startTime":1}]}}})",
    R"({"id":1,"name":"n","actionItems":[{"title":"t","description":"d","status":"done"}],"insights":{"Questions":[{"insight":"q"}]},"transcript":[{"timestamp":"2"}]})",
    R"({"data":{"title":"t","relationships":{"outline":[{"section":"s","text":["a"]}],"transcript":{"content":"Ann 0:42\nHi\n\nBo 1:00:00\nBye"}}}})",
    R"({"event_type":"AINOTE","subject":"s","duration":"90","action_items":[{"action_item":"a","name":"n"}]})",
    R"({"meeting_id":"m1","event":"meeting.transcribed","event_type":"note.generated","note_id":"n1"})",
    R"({"data":{"transcript":{"id":"m","date":1714555800000,"duration":3,"participants":["a"],"summary":{"action_items":"**A**\n- x"},"sentences":[{"start_time":1}]}}})",
    R"({"title":"t","calendar_event":{"scheduled_start_time":"2024-05-01T09:05:00Z"},"transcript":[{"speaker":{"source":"microphone"},"start_time":"2024-05-01T09:06:00Z"}],"sentences":[{"timestamp":"x"}],"pagination":{"next_cursor":"c"},"summary":"s","highlights":[{"label":"task","highlightText":"h"}]})",
    "token=tok&trigger_word=kv&text=kv+note+Plan&user_name=a&payload=%7B%22message%22%3A%7B%22text%22%3A%22x%22%7D%7D",
    "note\nTitle line\nbody | x",
};

// Draws inputs from one generator held in rng_. A draw advances it, so adding or reordering draws
// changes the inputs that follow, and repeating a failing round means running the rounds before it
// again.
class Fuzzer {
 public:
  explicit Fuzzer(uint64_t seed) : rng_(seed) {}

  std::string next() {
    // One call in four gives 0 to 199 raw bytes, one in four gives 0 to 59 tokens, and cases 2 and
    // 3 both land in default, so half the inputs are mutated seeds.
    switch (pick(4)) {
      case 0: return random_bytes(pick(200));
      case 1: return json_noise(pick(60));
      default: return mutate(kSeeds[pick(std::size(kSeeds))]);
    }
  }

 private:
  // Uniform over 0 to n - 1. Zero is handled apart because n - 1 would wrap round to the largest
  // size_t.
  size_t pick(size_t n) { return n == 0 ? 0 : std::uniform_int_distribution<size_t>(0, n - 1)(rng_); }

  std::string random_bytes(size_t n) {
    std::string s(n, '\0');
    for (auto& c : s) c = static_cast<char>(pick(256));
    return s;
  }

  std::string json_noise(size_t n) {
    // Several tokens sit on limits: 1e999 overflows a double, 9223372036854775808 is INT64_MAX
    // plus one and so parses as unsigned, and \xff is not valid UTF-8 anywhere.
    static const char* const kTokens[] = {"{", "}", "[", "]", ":", ",", "\"", "\"text\"", "\"name\"", "\"data\"", "null",
                                          "true", "1", "-0", "1e999", "1.5", "\"\\u00", "\\", "\"x\"", " ", "\n",
                                          "9223372036854775808", "\xff", "\xe2\x80\xa8", "\"start_time\"", "\"options\""};
    std::string s;
    for (size_t i = 0; i < n; ++i) s += kTokens[pick(std::size(kTokens))];
    return s;
  }

  std::string mutate(std::string s) {
    const size_t edits = 1 + pick(6);
    // The edits need at < s.size(), and erase or resize can leave nothing, so the loop ends early
    // on an empty string.
    for (size_t i = 0; i < edits && !s.empty(); ++i) {
      const size_t at = pick(s.size());
      switch (pick(5)) {
        case 0: s[at] = static_cast<char>(pick(256)); break;
        case 1: s.erase(at, 1 + pick(8)); break;
        // Repeats up to 15 bytes of s at another spot; substr returns its own string, so the
        // insertion does not disturb its source.
        case 2: s.insert(at, s.substr(pick(s.size()), pick(16))); break;
        // The literal has 13 characters, so pick(14) can also reach its terminating NUL and insert
        // a zero byte. Changing the characters means changing the bound.
        case 3: s.insert(at, std::string(1, "{}[]\":,\\0-e.\n"[pick(14)])); break;
        default: s.resize(at); break;
      }
    }
    return s;
  }

  std::mt19937_64 rng_;
};

// Vendor answers for the fetchers: the last mutated payload, whatever was asked.
class NoiseDoer : public apiclient::Doer {
 public:
  std::string body;
  int status = 200;
  // Ignores the request and answers from the two fields, which the test sets anew each round
  // before the adapter runs.
  apiclient::Response send(const apiclient::Request&) override {
    apiclient::Response r;
    r.status = status;
    r.body = body;
    return r;
  }
};

// A signed request of each kind for the body, so that the kind's reader runs on it.
Request signed_for(const std::string& kind, const std::string& body, const std::string& discord_seed) {
  const std::string ts = std::to_string(kNow);
  if (kind == "slack") {
    // The HMAC covers "v0:1700000000:" followed by the body, under the same "secret" the hook
    // stores as signing_secret.
    return request({{"X-Slack-Request-Timestamp", ts},
                    {"X-Slack-Signature", "v0=" + hex_encode(hmac_sha256("secret", "v0:" + ts + ":" + body))}});
  }
  if (kind == "discord") {
    return request({{"X-Signature-Timestamp", ts}, {"X-Signature-Ed25519", hex_encode(ed25519_sign(discord_seed, ts + body))}});
  }
  // Signs with the raw bytes "teamkey", while the hook's token holds them base64-encoded.
  if (kind == "teams") return request({{"Authorization", "HMAC " + encoding::std_encoding().encode(hmac_sha256("teamkey", body))}});
  if (kind == "fathom" || kind == "granola") {
    const std::string sig = encoding::std_encoding().encode(hmac_sha256("teamkey", "id." + ts + "." + body));
    return request({{"webhook-id", "id"}, {"webhook-timestamp", ts}, {"webhook-signature", "v1," + sig}});
  }
  // The remaining kinds share one request that carries several headers at once: "key" equals the
  // hook's key, and hex is an HMAC of the bare body under its signing secret.
  const std::string hex = hex_encode(hmac_sha256("secret", body));
  return request({{"X-Telegram-Bot-Api-Secret-Token", "key"},
                  {"X-Korvel-Key", "key"},
                  {"Content-Type", body.size() % 2 ? "application/json" : "application/x-www-form-urlencoded"},
                  {"X-Read-Signature", hex},
                  {"X-Avoma-Signature", hex},
                  {"X-MG-Signature", hex},
                  {"X-Hub-Signature", hex},
                  {"X-Signature", hex}});
}

TEST(Fuzz, EveryParseOnSeededRandomInput) {
  // The fixed seed makes a failure repeatable with the same standard library; the values
  // uniform_int_distribution yields are left to the implementation.
  Fuzzer fuzz(0x6b6f7276656cULL);
  const std::string discord_seed(32, '\x07');
  auto vendor = std::make_shared<NoiseDoer>();
  Options o = fixed_clock(kNow);
  o.fireflies_api = o.granola_api = o.meet_geek_api = "https://vendor.example";
  Service s(o, nullptr, nullptr, vendor);
  std::vector<hook> hooks;
  for (const auto& [kind, a] : adapters()) {
    hook h = hook_of(kind);
    h.in.key = "key";
    // For these two kinds signed_for uses the raw bytes "teamkey" and the hook holds them encoded
    // behind "whsec_". The two places must change together, or the signatures stop matching.
    h.in.signing_secret = (kind == "fathom" || kind == "granola") ? "whsec_" + encoding::std_encoding().encode("teamkey") : "secret";
    // Derived from the same seed that signed_for signs with, so the pair matches.
    h.in.public_key = hex_encode(ed25519_public_key(discord_seed));
    h.in.token = kind == "teams" ? encoding::std_encoding().encode("teamkey") : "tok";
    h.tgt.chat_id = "-100";
    hooks.push_back(h);
  }
  size_t commands = 0, unverified = 0;
  for (int round = 0; round < kRounds; ++round) {
    const std::string input = fuzz.next();
    vendor->body = fuzz.next();
    // Rounds 0, 7, 14 and so on answer 413, so code that fetches meets a failing status as well as
    // a noisy body.
    vendor->status = round % 7 == 0 ? 413 : 200;

    Command c = parse_chat(input);
    // The results from here to one_line are dropped; what is tested is that these helpers return
    // on arbitrary input, since an exception from one fails the test.
    split_first(input);
    teams_text(input);
    parse_form(input);
    hms(input);
    parse_time(input);
    split_action_items(input);
    title_of(input);
    one_line(input);
    ResponseWriter w;
    write_json(w, 200, {{"text", input}});
    EXPECT_FALSE(c.action.empty());

    // Each reader gets its own try, so one refusing the input does not keep the rest from seeing
    // it. An exception outside errs::Error escapes and fails the test.
    for (auto read : {read_read_ai, read_fathom, read_tldv, read_circleback, read_otter, read_avoma}) {
      try {
        read(input);
      } catch (const cplatform::errs::Error&) {
      }
    }
    meeting m;
    bool has = false;
    // These two take a parsed value, which can be an array, a number or null as well as an object.
    auto v = jsonread::parse(input);
    if (v) {
      fireflies_meeting(*v, m, has);
      granola_meeting(*v, "n", m);
    }

    // Rounds take the hooks in turn, so the number of inputs per kind differs by at most one.
    const hook& h = hooks[static_cast<size_t>(round) % hooks.size()];
    const adapter* a = adapter_for(h.row.kind);
    ASSERT_NE(a, nullptr);
    try {
      // The bytes signed and the bytes passed as the body must be the same input. The count below
      // rises only once parse has returned, so a refusal adds nothing to it.
      Parsed p = a->parse(s, h, signed_for(h.row.kind, input, discord_seed), input);
      ++commands;
      Reply r;
      // The moduli 2, 3 and 5 vary the flag, the second string and the error separately: round 0
      // sets all three, round 1 none, and the pattern repeats after 30 rounds.
      r.text = {{input, round % 2 == 0, round % 3 == 0 ? input : ""}};
      r.error = round % 5 == 0 ? input : "";
      a->reply(s, h, w, p.cmd, r);
      EXPECT_FALSE(w.body.empty());
    } catch (const Unverified&) {
      // Unverified is the one refusal accepted here; an errs::Error from parse or reply would
      // escape and fail the test.
      ++unverified;
    }
  }
  RecordProperty("commands", static_cast<int>(commands));
  RecordProperty("refused", static_cast<int>(unverified));
  // The signed requests mostly get through their checks, so the readers behind them ran.
  EXPECT_GT(commands, unverified) << commands << " commands, " << unverified << " refused";
}

TEST(Fuzz, DeepNestingAndHugeNumbers) {
  // Balanced brackets are valid JSON, so this must parse, to an array 200,000 levels deep.
  const std::string deep = std::string(200000, '[') + std::string(200000, ']');
  EXPECT_FALSE(jsonread::parse(deep)->is_object());
  // The top value is an array, not an object, so the reader has to refuse it with its ordinary
  // error.
  EXPECT_THROW(read_fathom(deep), cplatform::errs::Error);
  // Builds 50,000 objects, each holding the next under "data", with the number 1 innermost.
  const std::string objects = [] {
    std::string s;
    for (int i = 0; i < 50000; ++i) s += R"({"data":)";
    s += "1";
    for (int i = 0; i < 50000; ++i) s += "}";
    return s;
  }();
  EXPECT_TRUE(read_otter(objects).accepted);  // nested "data" below the first is a key it does not know
  // These numbers are finite doubles, so a finiteness check alone lets them through. The expected
  // results are the fallbacks: 0 for the duration and -1 for a start time, whether it came as a
  // number or as a string.
  ReadResult r = read_tldv(R"({"event":"MeetingReady","data":{"name":"x","duration":1.7976931348623157e308,)"
                          R"("transcript":{"data":[{"startTime":-1e308},{"startTime":"9e18"}]}}})");
  EXPECT_EQ(r.m.duration, Duration(0));
  EXPECT_EQ(r.m.transcript[0].at, Duration(-1));
  EXPECT_EQ(r.m.transcript[1].at, Duration(-1));
}

}  // namespace
}  // namespace korvel::webhooks
