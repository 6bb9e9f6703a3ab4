/*
 * Checks request building, client setup, editor order, reply parsing and escaping without a
 * network. The builder, parser and escape tests call the free functions directly, while the client
 * tests inject FakeDoer through with_http_client and then read the requests it kept. The number of
 * kept requests also proves the negative cases: if it has not grown, the failed call never reached
 * the doer.
 */
#include "internal/apiclient/client.hpp"

#include <gtest/gtest.h>

namespace korvel::apiclient {
namespace {

// Records what would be sent and answers with a canned reply.
class FakeDoer : public Doer {
 public:
  // Holds copies, so a request can still be inspected after the call that made it has returned.
  std::vector<Request> sent;
  // Left at its default (status 0, empty body) by the client tests, which use methods that return
  // the Response undecoded.
  Response reply;
  Response send(const Request& req) override {
    sent.push_back(req);
    return reply;
  }
};

// The same text must reappear in the expected URLs below.
const Uuid kVault = Uuid::parse("11111111-2222-3333-4444-555555555555");

TEST(Builders, PathsQueriesAndHeaders) {
  const std::string s = "https://api.example/";
  // The requests are built while the table is initialised, so a builder that throws ends the test
  // before any comparison.
  struct Case {
    Request req;
    std::string method, url;
  };
  ListVaultsParams lp;
  lp.cursor = "a b";
  lp.limit = 100;
  // False is set on purpose: it must appear in the query, which a test of the value instead of its
  // presence would miss.
  ListVaultsParams trash;
  trash.trash = false;
  GetTreeParams tp;
  tp.cursor = "c/1";
  const Case cases[] = {
      {new_list_vaults_request(s, std::nullopt), "GET", "https://api.example/v1/vaults"},
      {new_list_vaults_request(s, lp), "GET", "https://api.example/v1/vaults?cursor=a+b&limit=100"},
      {new_list_vaults_request(s, trash), "GET", "https://api.example/v1/vaults?trash=false"},
      {new_get_changes_request(s, kVault, GetChangesParams{0, std::nullopt}), "GET",
       "https://api.example/v1/vaults/11111111-2222-3333-4444-555555555555/changes?since=0"},
      {new_get_changes_request(s, kVault, GetChangesParams{42, 1000}), "GET",
       "https://api.example/v1/vaults/11111111-2222-3333-4444-555555555555/changes?since=42&limit=1000"},
      {new_get_tree_request(s, kVault, tp), "GET",
       "https://api.example/v1/vaults/11111111-2222-3333-4444-555555555555/tree?cursor=c%2F1"},
      {new_download_blob_request(s, kVault, "sha/a b", std::nullopt), "GET",
       "https://api.example/v1/vaults/11111111-2222-3333-4444-555555555555/blobs/sha%2Fa%20b"},
      {new_finish_upload_request(s, kVault, "up1"), "POST",
       "https://api.example/v1/vaults/11111111-2222-3333-4444-555555555555/uploads/up1/finish"},
      {new_login_second_factor_request(s, SecondFactorRequest{}), "POST", "https://api.example/v1/auth/login/2fa"},
  };
  // EXPECT rather than ASSERT lets the remaining rows run after a mismatch.
  for (const auto& c : cases) {
    EXPECT_EQ(c.req.method, c.method);
    EXPECT_EQ(c.req.url, c.url);
  }
  // The body must be absent, not merely empty; Request::body keeps the two apart.
  EXPECT_FALSE(new_finish_upload_request(s, kVault, "u").body.has_value());
  EXPECT_FALSE(new_finish_upload_request(s, kVault, "u").header("Content-Type").has_value());

  CommitRequest body;
  // The key mixes a space, a slash and a two-byte UTF-8 character to show that header values are
  // not escaped as URLs are.
  auto keyed = new_commit_changes_request(s, kVault, CommitChangesParams{"key 1/\xC3\xA9"}, body);
  EXPECT_EQ(keyed.header("Idempotency-Key"), "key 1/\xC3\xA9");
  EXPECT_EQ(keyed.header("Content-Type"), "application/json");
  EXPECT_EQ(keyed.body, R"({"ops":[]})");
  EXPECT_FALSE(new_commit_changes_request(s, kVault, CommitChangesParams{}, body).header("Idempotency-Key"));

  // Offset 0 is the value most easily lost as "unset", so the header is checked for it.
  auto append = new_append_upload_request_with_body(s, kVault, "u", AppendUploadParams{0}, "application/octet-stream", "xyz");
  EXPECT_EQ(append.method, "PATCH");
  EXPECT_EQ(append.header("Upload-Offset"), "0");
  EXPECT_EQ(append.header("Content-Type"), "application/octet-stream");
  EXPECT_EQ(append.body, "xyz");
  EXPECT_EQ(new_download_blob_request(s, kVault, "h", DownloadBlobParams{"bytes=0-9"}).header("Range"), "bytes=0-9");
}

TEST(Client, ServerBasePathIsKeptAndQueryDropped) {
  auto doer = std::make_shared<FakeDoer>();
  // The base path has no trailing slash here. The client must add one so that "v1/auth/refresh"
  // lands under "/api/".
  auto c = new_client("http://127.0.0.1:9/api", {with_http_client(doer)});
  EXPECT_EQ(c->server, "http://127.0.0.1:9/api/");
  c->refresh_session(cancel::Context::background(), RefreshRequest{"r1"});
  // ASSERT stops the test here, because the next lines index into sent.
  ASSERT_EQ(doer->sent.size(), 1u);
  EXPECT_EQ(doer->sent[0].url, "http://127.0.0.1:9/api/v1/auth/refresh");
  EXPECT_EQ(doer->sent[0].body, R"({"refresh_token":"r1"})");

  // The "?x=1" and "#frag" parts must vanish, or the operation's path would be appended after
  // them.
  auto c2 = new_client("http://h/base/?x=1#frag", {with_http_client(doer)});
  c2->list_vaults(cancel::Context::background(), std::nullopt);
  // The doer is shared with the first client, so the newest request is at the back.
  EXPECT_EQ(doer->sent.back().url, "http://h/base/v1/vaults");
  // The bracket of the IPv6 host is never closed. The expression spans both construction and the
  // call, so an error from either satisfies it.
  EXPECT_THROW(new_client("http://[bad", {with_http_client(doer)})->list_vaults(cancel::Context::background(), {}),
               errors::Error);
}

TEST(Client, EditorsRunInOrderAndAFailureSendsNothing) {
  auto doer = std::make_shared<FakeDoer>();
  std::vector<std::string> order;
  // The lambda captures order by reference, which works because the client is not used beyond this
  // scope.
  auto c = new_client("http://h", {with_http_client(doer), with_request_editor_fn([&](const cancel::Context&, Request& r) {
                                    order.push_back("client");
                                    r.set_header("Authorization", "Bearer t");
                                  })});
  c->list_vaults(cancel::Context::background(), std::nullopt, {[&](const cancel::Context&, Request&) {
                  order.push_back("call");
                }});
  EXPECT_EQ(order, (std::vector<std::string>{"client", "call"}));
  // Set as "Authorization" and looked up in lower case, since header names compare without regard
  // to case.
  EXPECT_EQ(doer->sent.at(0).header("authorization"), "Bearer t");

  EXPECT_THROW(c->list_vaults(cancel::Context::background(), std::nullopt,
                             {[](const cancel::Context&, Request&) { throw errors::Error("no token"); }}),
               errors::Error);
  // Still the one request from the first call: the throwing editor added none.
  EXPECT_EQ(doer->sent.size(), 1u);

  // A bad e-mail fails while building: nothing is sent.
  LoginRequest bad;
  bad.email.address = "nobody";
  EXPECT_THROW(c->login(cancel::Context::background(), bad), errors::Error);
  EXPECT_EQ(doer->sent.size(), 1u);
}

TEST(ParseListVaults, ContentTypesAndStatuses) {
  // X-Request-ID is given twice so that the tests can tell the first value from the last.
  auto reply = [](int status, std::string ct, std::string body) {
    Response r;
    r.status = status;
    r.headers = {{"Content-Type", ct}, {"X-Request-ID", "req-1"}, {"X-Request-ID", "req-2"}};
    r.body = std::move(body);
    return r;
  };
  // The charset parameter must not hide the JSON type.
  auto ok = parse_list_vaults_response(reply(200, "application/json; charset=utf-8", R"({"items":[]})"));
  EXPECT_TRUE(ok.json200.has_value());
  EXPECT_FALSE(ok.application_problem_json_default.has_value());
  EXPECT_EQ(ok.headers_default.x_request_id, "req-1");

  auto problem = parse_list_vaults_response(
      reply(404, "application/problem+json", R"({"type":"about:blank","title":"Not Found","status":404,"code":"nope"})"));
  EXPECT_FALSE(problem.json200.has_value());
  ASSERT_TRUE(problem.application_problem_json_default.has_value());
  EXPECT_EQ(problem.application_problem_json_default->code, "nope");

  // Status 200 alone does not trigger decoding: with text/plain the HTML stays available in body
  // and nothing is thrown.
  auto text = parse_list_vaults_response(reply(200, "text/plain", "<html>"));
  EXPECT_FALSE(text.json200.has_value());
  EXPECT_FALSE(text.application_problem_json_default.has_value());
  EXPECT_EQ(text.body, "<html>");
  EXPECT_EQ(text.headers_default.x_request_id, "req-1");

  // The same body labelled as JSON is an error, because the content type promises something the
  // decoder can read.
  EXPECT_THROW(parse_list_vaults_response(reply(200, "application/json", "<html>")), errors::Error);
}

TEST(Escape, GoNetUrlForms) {
  // In a path segment "/", ";", "," and "?" are escaped, while "$&+:=@~" pass through.
  EXPECT_EQ(path_escape("a b/c;d,e?f$&+:=@~"), "a%20b%2Fc%3Bd%2Ce%3Ff$&+:=@~");
  EXPECT_EQ(query_escape("a b/c&d=e+\xC3\xA9"), "a+b%2Fc%26d%3De%2B%C3%A9");
}

}  // namespace
}  // namespace korvel::apiclient
