/*
 * Plain data holders tied to JSON by one visit template each: the writer in json.hpp walks it to
 * emit the keys in order, and the reader walks the same list to learn which member each key fills.
 * A member left out of visit is therefore neither sent nor read. Reading does not report an absent
 * key, so the member keeps its default and a missing number looks like a sent 0. Records that
 * others hold stand before them, because a member held by value needs a complete type.
 */
#pragma once
// The records of the server's API that the companion sends and reads. Keys are written in the
// order listed; std::optional fields are left out when empty.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "internal/apiclient/json.hpp"
#include "internal/apiclient/values.hpp"

namespace korvel::apiclient {

// KV_RECORD(Vault) gives the struct a kRecordName of "Vault". Having that member is what satisfies
// the JsonRecord concept and so selects the record overloads of encode and decode; its text also
// begins the field names in type errors, such as Vault.id.
#define KV_RECORD(Name) static constexpr const char* kRecordName = #Name

struct DeviceInfo {
  KV_RECORD(DeviceInfo);
  std::optional<std::string> app_version;
  std::optional<Uuid> id;
  std::optional<std::string> name;
  std::string platform;
  // visit is not const because the reader binds the members for writing. The writer casts const
  // away to call the same function, so visit itself must not change anything.
  template <class V> void visit(V& v) { v("app_version", app_version); v("id", id); v("name", name); v("platform", platform); }
};

// The email is parsed again when this record is written, so an Email with an empty address makes
// to_json throw instead of sending an empty string.
struct LoginRequest {
  KV_RECORD(LoginRequest);
  DeviceInfo device;
  Email email;
  std::optional<std::string> password;
  template <class V> void visit(V& v) { v("device", device); v("email", email); v("password", password); }
};

struct SecondFactorRequest {
  KV_RECORD(SecondFactorRequest);
  std::optional<std::string> code;
  std::string mfa_token;
  std::optional<std::string> recovery_code;
  template <class V> void visit(V& v) { v("code", code); v("mfa_token", mfa_token); v("recovery_code", recovery_code); }
};

struct RefreshRequest {
  KV_RECORD(RefreshRequest);
  std::string refresh_token;
  template <class V> void visit(V& v) { v("refresh_token", refresh_token); }
};

// One bad value fails the whole record: an email that Email::parse refuses, or a created_at that
// Time::parse refuses, throws out of from_json and no partly filled User is returned.
struct User {
  KV_RECORD(User);
  std::optional<bool> admin;
  std::optional<std::string> avatar_url;
  Time created_at;
  Email email;
  bool email_verified = false;
  Uuid id;
  std::string name;
  bool two_factor_enabled = false;
  template <class V> void visit(V& v) {
    v("admin", admin); v("avatar_url", avatar_url); v("created_at", created_at); v("email", email);
    v("email_verified", email_verified); v("id", id); v("name", name); v("two_factor_enabled", two_factor_enabled);
  }
};

// Type errors name the innermost record, not the full path: a number as the id inside user is
// reported as User.id, while a string in place of user gives "json: cannot unmarshal string into
// field TokenResponse.user of type User".
struct TokenResponse {
  KV_RECORD(TokenResponse);
  std::string access_token;
  Uuid device_id;
  int64_t expires_in = 0;
  int64_t refresh_expires_in = 0;
  std::string refresh_token;
  std::string token_type;
  User user;
  template <class V> void visit(V& v) {
    v("access_token", access_token); v("device_id", device_id); v("expires_in", expires_in);
    v("refresh_expires_in", refresh_expires_in); v("refresh_token", refresh_token); v("token_type", token_type);
    v("user", user);
  }
};

struct MFAChallenge {
  KV_RECORD(MFAChallenge);
  int64_t expires_in = 0;
  // A null entry becomes an empty string instead of being dropped, so the count stays that of the
  // JSON array. A number among the entries fails as field MFAChallenge.methods, without its index.
  std::vector<std::string> methods;
  std::string mfa_token;
  template <class V> void visit(V& v) { v("expires_in", expires_in); v("methods", methods); v("mfa_token", mfa_token); }
};

struct Vault {
  KV_RECORD(Vault);
  Time created_at;
  std::optional<Time> deleted_at;
  Uuid id;
  std::string name;
  std::optional<Time> purge_after;
  Time updated_at;
  std::optional<Uuid> workspace_id;
  template <class V> void visit(V& v) {
    v("created_at", created_at); v("deleted_at", deleted_at); v("id", id); v("name", name);
    v("purge_after", purge_after); v("updated_at", updated_at); v("workspace_id", workspace_id);
  }
};

struct VaultList {
  KV_RECORD(VaultList);
  std::vector<Vault> items;
  // Left unset when the key is missing or null, but a sent "" sets it to an empty string, so
  // has_value() is true in that case too.
  std::optional<std::string> next_cursor;
  template <class V> void visit(V& v) { v("items", items); v("next_cursor", next_cursor); }
};

struct BlobCheckRequest {
  KV_RECORD(BlobCheckRequest);
  std::vector<std::string> hashes;
  template <class V> void visit(V& v) { v("hashes", hashes); }
};

struct BlobCheckResult {
  KV_RECORD(BlobCheckResult);
  std::vector<std::string> missing;
  template <class V> void visit(V& v) { v("missing", missing); }
};

// kind and op are kept as the strings received, with no check against a known set, so code that
// branches on them has to handle other values.
struct Change {
  KV_RECORD(Change);
  Uuid author_id;
  std::optional<std::string> blob_hash;
  std::optional<Time> client_mtime;
  Time committed_at;
  std::string content_type;
  bool deleted = false;
  std::optional<Uuid> device_id;
  Uuid file_id;
  std::string kind;
  std::optional<std::string> old_path;
  std::string op;
  std::string path;
  int64_t seq = 0;
  int64_t size = 0;
  Uuid version_id;
  template <class V> void visit(V& v) {
    v("author_id", author_id); v("blob_hash", blob_hash); v("client_mtime", client_mtime);
    v("committed_at", committed_at); v("content_type", content_type); v("deleted", deleted);
    v("device_id", device_id); v("file_id", file_id); v("kind", kind); v("old_path", old_path); v("op", op);
    v("path", path); v("seq", seq); v("size", size); v("version_id", version_id);
  }
};

struct ChangesPage {
  KV_RECORD(ChangesPage);
  std::vector<Change> changes;
  bool has_more = false;
  int64_t head_seq = 0;
  template <class V> void visit(V& v) { v("changes", changes); v("has_more", has_more); v("head_seq", head_seq); }
};

// Setting an optional field is what sends it: size set to 0 writes "size":0, while an unset size
// leaves the key out. Which fields go with which type is not checked here.
struct CommitOp {
  KV_RECORD(CommitOp);
  std::optional<Uuid> base_version_id;
  std::optional<std::string> blob_hash;
  std::optional<Time> client_mtime;
  std::optional<std::string> content_type;
  std::optional<Uuid> file_id;
  std::optional<std::string> new_path;
  std::optional<std::string> path;
  std::optional<int64_t> size;
  std::string type;
  template <class V> void visit(V& v) {
    v("base_version_id", base_version_id); v("blob_hash", blob_hash); v("client_mtime", client_mtime);
    v("content_type", content_type); v("file_id", file_id); v("new_path", new_path); v("path", path);
    v("size", size); v("type", type);
  }
};

// With no device and no operations this writes {"ops":[]}: the list is not optional, so its key is
// present even when it is empty.
struct CommitRequest {
  KV_RECORD(CommitRequest);
  std::optional<Uuid> device_id;
  std::vector<CommitOp> ops;
  template <class V> void visit(V& v) { v("device_id", device_id); v("ops", ops); }
};

struct CommitOpResult {
  KV_RECORD(CommitOpResult);
  Uuid file_id;
  int64_t op_index = 0;
  int64_t seq = 0;
  Uuid version_id;
  template <class V> void visit(V& v) { v("file_id", file_id); v("op_index", op_index); v("seq", seq); v("version_id", version_id); }
};

struct CommitResult {
  KV_RECORD(CommitResult);
  int64_t head_seq = 0;
  std::vector<CommitOpResult> results;
  template <class V> void visit(V& v) { v("head_seq", head_seq); v("results", results); }
};

struct FileState {
  KV_RECORD(FileState);
  bool deleted = false;
  Uuid file_id;
  std::string path;
  Uuid version_id;
  template <class V> void visit(V& v) { v("deleted", deleted); v("file_id", file_id); v("path", path); v("version_id", version_id); }
};

struct CommitConflict {
  KV_RECORD(CommitConflict);
  std::string code;
  // A null or missing value leaves this unset, but {} sets it to a FileState holding only
  // defaults.
  std::optional<FileState> current;
  int64_t op_index = 0;
  template <class V> void visit(V& v) { v("code", code); v("current", current); v("op_index", op_index); }
};

struct TreeFile {
  KV_RECORD(TreeFile);
  std::string blob_hash;
  std::optional<Time> client_mtime;
  std::string content_type;
  Uuid file_id;
  std::string kind;
  std::string path;
  int64_t size = 0;
  Uuid version_id;
  template <class V> void visit(V& v) {
    v("blob_hash", blob_hash); v("client_mtime", client_mtime); v("content_type", content_type);
    v("file_id", file_id); v("kind", kind); v("path", path); v("size", size); v("version_id", version_id);
  }
};

struct TreePage {
  KV_RECORD(TreePage);
  std::vector<TreeFile> files;
  int64_t head_seq = 0;
  std::optional<std::string> next_cursor;
  template <class V> void visit(V& v) { v("files", files); v("head_seq", head_seq); v("next_cursor", next_cursor); }
};

struct UploadCreate {
  KV_RECORD(UploadCreate);
  std::string hash;
  int64_t size = 0;
  template <class V> void visit(V& v) { v("hash", hash); v("size", size); }
};

struct UploadStatus {
  KV_RECORD(UploadStatus);
  std::string hash;
  int64_t received = 0;
  int64_t size = 0;
  std::string upload_id;
  template <class V> void visit(V& v) { v("hash", hash); v("received", received); v("size", size); v("upload_id", upload_id); }
};

struct FieldError {
  KV_RECORD(FieldError);
  std::string detail;
  std::string field;
  template <class V> void visit(V& v) { v("detail", detail); v("field", field); }
};

struct Problem {
  KV_RECORD(Problem);
  std::optional<std::string> code;
  std::optional<std::string> detail;
  // An absent list and an empty one stay distinct: no key or a null leaves this unset, while []
  // sets it to a list without entries.
  std::optional<std::vector<FieldError>> errors;
  std::optional<std::string> instance;
  std::optional<std::string> request_id;
  // Must be a whole number within int32: 404 is taken, while 404.0 and 3000000000 throw.
  int32_t status = 0;
  std::string title;
  std::string type;
  template <class V> void visit(V& v) {
    v("code", code); v("detail", detail); v("errors", errors); v("instance", instance);
    v("request_id", request_id); v("status", status); v("title", title); v("type", type);
  }
};

#undef KV_RECORD

}  // namespace korvel::apiclient
