// The sync server calls against a scripted HTTP doer: accepted statuses, the one error of refused
// replies, the upload split and the hash check on download.
#include <gtest/gtest.h>

#include <deque>

#include "internal/syncclient/apierror.hpp"
#include "internal/syncclient/local.hpp"
#include "internal/syncclient/remote.hpp"

namespace korvel::syncclient {
namespace {

// Plays back queued replies in order and records each request, so tests can check what was sent
// without a network.
struct Scripted : apiclient::Doer {
  std::deque<apiclient::Response> replies;
  std::vector<apiclient::Request> seen;
  apiclient::Response send(const apiclient::Request& req) override {
    seen.push_back(req);
    // The request is recorded before this throw, so an unexpected extra call still shows in seen.
    if (replies.empty()) throw errors::Error("no scripted reply");
    auto r = replies.front();
    replies.pop_front();
    return r;
  }
  void add(int status, std::string body) { replies.push_back(apiclient::Response{status, "", {}, std::move(body)}); }
};

// Each test gets a new doer and a Remote wired to it, with a token source that returns "tok".
class RemoteTest : public ::testing::Test {
 protected:
  void SetUp() override {
    doer = std::make_shared<Scripted>();
    remote = Remote::new_remote("http://srv.test", [](const cancel::Context&) { return std::string("tok"); }, doer,
                               apiclient::Uuid::parse("0190a6f4-0000-7000-8000-00000000000a"));
  }
  std::shared_ptr<Scripted> doer;
  std::shared_ptr<Remote> remote;
  cancel::Context ctx = cancel::Context::background();
};

// Covers a JSON error and a non-JSON one, such as a gateway might send; both must surface as
// APIError.
TEST_F(RemoteTest, RefusedRepliesBecomeAPIError) {
  doer->add(404, R"({"title":"Not Found"})");
  try {
    remote->changes(ctx, 0);
    FAIL();
  } catch (const APIError& e) {
    // The reply has a title but no code, hence the gap between the status and the colon.
    EXPECT_STREQ(e.what(), "korvel API: 404 : Not Found");
  }
  doer->add(502, "<html><body>Bad Gateway</body></html>");
  try {
    remote->tree(ctx, 0, "");
    FAIL();
  } catch (const APIError& e) {
    // An HTML body yields neither code nor text, and none of it may leak into the message.
    EXPECT_STREQ(e.what(), "korvel API: 502 : ");
  }
  EXPECT_EQ(doer->seen[0].header("Authorization").value_or(""), "Bearer tok");
  // A since of 0 is sent, unlike the tree call's at of 0, which the checks below expect to be
  // absent.
  EXPECT_NE(doer->seen[0].url.find("since=0"), std::string::npos);
  EXPECT_NE(doer->seen[0].url.find("limit=1000"), std::string::npos);
  EXPECT_EQ(doer->seen[1].url.find("at="), std::string::npos);
  EXPECT_EQ(doer->seen[1].url.find("cursor="), std::string::npos);
}

// Three commits in a row: a conflict returned as an outcome, a 409 that throws, and an accepted
// one.
TEST_F(RemoteTest, CommitConflictIsARefusalOtherConflictsAreErrors) {
  doer->add(409, R"({"code":"commit_conflict","detail":"old","conflicts":[{"code":"version_mismatch","op_index":0}]})");
  auto out = remote->commit(ctx, std::nullopt, {apiclient::CommitOp{}}, "key-1");
  EXPECT_FALSE(out.result);
  ASSERT_EQ(out.conflicts.size(), 1u);
  EXPECT_EQ(out.conflicts[0].code, "version_mismatch");
  EXPECT_EQ(doer->seen[0].header("Idempotency-Key").value_or(""), "key-1");
  // Without a device the field is left out of the body altogether, not sent as null.
  EXPECT_EQ(doer->seen[0].body->find("device_id"), std::string::npos);

  // Same status, different code: this must throw. The empty key also shows that no Idempotency-Key
  // header is sent.
  doer->add(409, R"({"code":"locked","detail":"busy"})");
  EXPECT_THROW(remote->commit(ctx, std::nullopt, {apiclient::CommitOp{}}, ""), APIError);
  EXPECT_FALSE(doer->seen[1].header("Idempotency-Key"));

  doer->add(200, R"({"head_seq":3,"results":[{"file_id":"0190a6f4-0000-7000-8000-0000000000f1","op_index":0,"seq":3,"version_id":"0190a6f4-0000-7000-8000-0000000000e1"}]})");
  auto ok = remote->commit(ctx, apiclient::Uuid::parse("0190a6f4-0000-7000-8000-0000000000d1"), {apiclient::CommitOp{}}, "k");
  ASSERT_TRUE(ok.result);
  EXPECT_EQ(ok.result->head_seq, 3);
  EXPECT_NE(doer->seen[2].body->find("\"device_id\":\"0190a6f4-0000-7000-8000-0000000000d1\""), std::string::npos);
}

TEST_F(RemoteTest, DownloadChecksTheHash) {
  doer->add(200, "hello");
  EXPECT_EQ(remote->download(ctx, hash_bytes("hello")), "hello");
  // The status is 200, so only the hash comparison can reject this body.
  doer->add(200, "tampered");
  try {
    remote->download(ctx, hash_bytes("hello"));
    FAIL();
  } catch (const errors::Error& e) {
    EXPECT_EQ(std::string(e.what()), "syncclient: downloaded blob does not match " + hash_bytes("hello"));
  }
  // A refused download gives APIError, not the hash mismatch error, because the status is checked
  // first.
  doer->add(404, R"({"code":"not_found","detail":"No such blob."})");
  EXPECT_THROW(remote->download(ctx, hash_bytes("x")), APIError);
}

// Covers both sides of the size limit. "h1" to "h3" can stand in for hashes because upload()
// passes the hash on without computing it.
TEST_F(RemoteTest, UploadSizesSingleAndResumable) {
  // Exactly at the limit, which still counts as a single upload.
  std::string exact(kSingleUploadMax, 'a');
  doer->add(204, "");
  remote->upload(ctx, "h1", exact);
  ASSERT_EQ(doer->seen.size(), 1u);
  EXPECT_EQ(doer->seen[0].method, "PUT");
  EXPECT_EQ(doer->seen[0].body->size(), exact.size());
  EXPECT_EQ(doer->seen[0].header("Content-Type").value_or(""), "application/octet-stream");

  // Cleared so that the indices below start at 0 again, with the create request as the first.
  doer->seen.clear();
  std::string big(20 << 20, 'b');
  // Four replies for four requests: create, two appends and finish. 20971520 bytes less the first
  // slice of 16777216 leaves 4194304, the 4 MiB checked below.
  doer->add(201, R"({"upload_id":"up1","hash":"h2","size":20971520,"received":0})");
  doer->add(200, R"({"upload_id":"up1","received":16777216})");
  doer->add(200, R"({"upload_id":"up1","received":20971520})");
  doer->add(204, "");
  remote->upload(ctx, "h2", big);
  ASSERT_EQ(doer->seen.size(), 4u);
  EXPECT_EQ(doer->seen[1].method, "PATCH");
  EXPECT_EQ(doer->seen[1].body->size(), size_t(16 << 20));
  EXPECT_EQ(doer->seen[1].header("Upload-Offset").value_or(""), "0");
  EXPECT_EQ(doer->seen[2].body->size(), size_t(4 << 20));
  // The second offset equals the received count of the first append's reply.
  EXPECT_EQ(doer->seen[2].header("Upload-Offset").value_or(""), "16777216");
  EXPECT_NE(doer->seen[3].url.find("/uploads/up1/finish"), std::string::npos);

  // A server that does not advance ends the upload instead of looping.
  doer->seen.clear();
  doer->add(201, R"({"upload_id":"up2","received":0})");
  doer->add(200, R"({"upload_id":"up2","received":0})");
  // One byte over the limit is enough to take the sliced path.
  EXPECT_THROW(remote->upload(ctx, "h3", std::string(kSingleUploadMax + 1, 'c')), errors::Error);
  // Only create and one append were sent: the upload stopped without a retry or a finish request.
  EXPECT_EQ(doer->seen.size(), 2u);
}

}  // namespace
}  // namespace korvel::syncclient
