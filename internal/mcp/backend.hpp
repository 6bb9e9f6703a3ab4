#pragma once
// What the MCP tools, resources and prompts see of vaults: the Backend interface, its records and
// the shared errors. Failures are thrown as errors::Error values; the identity errors below are
// recognised by type, also when wrapped as a cause (errors::find_cause).
#include <chrono>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "internal/errors/errors.hpp"

namespace korvel::mcp {

using Time = std::chrono::system_clock::time_point;

struct Vault {
  std::string id;
  std::string name;
};

struct NoteInfo {
  std::string path;
  // "sha256:" + 16 lower-case hexadecimal digits of the bytes; for a note too large to read,
  // "stat:" + size + "-" + seconds.nanoseconds of its time of change + "-" + the same of its
  // inode's change time + "-" + its inode number.
  std::string version;
  int64_t size = 0;
  Time updated_at{};
};

struct Note : NoteInfo {
  std::string content;
};

struct ListFilter {
  std::string folder;
  std::string tag;
  std::optional<Time> since;  // nothing = no lower bound
  bool newest_first = false;
  int limit = 0;
  int offset = 0;
};

struct Hit {
  std::string path;
  std::string title;
  std::string snippet;  // left out of JSON when empty
  int line = 0;         // left out of JSON when zero
};

struct TagCount {
  std::string tag;
  int64_t notes = 0;
};

struct DriveReference {
  std::string id, title, mime_type, url, state;
};

struct DriveText {
  DriveReference reference;
  std::string format;
  std::string text;
  bool truncated = false;
};

struct Passage {
  std::string vault_id, path, title, type;
  std::vector<std::string> heading_path;
  int start_line = 0, end_line = 0, page = 0;
  std::string text;
  double score = 0;
};

// One vault to serve: id, folder as given, display name (may be empty).
struct LocalVault {
  std::string id;
  std::string dir;
  std::string name;
};

// Shared identity errors.
class NotFoundError : public errors::Error {
 public:
  NotFoundError() : errors::Error("note not found") {}
};
class AlreadyExistsError : public errors::Error {
 public:
  AlreadyExistsError() : errors::Error("a note already exists at that path") {}
};
class NotAvailableError : public errors::Error {
 public:
  NotAvailableError() : errors::Error("not available here") {}
};
// A changing call named a version that is no longer the note's.
class ConflictError : public errors::Error {
 public:
  explicit ConflictError(std::string current);
  const std::string& current() const { return current_; }

 private:
  std::string current_;
};

bool is_not_found(const std::exception& e);
bool is_already_exists(const std::exception& e);
bool is_not_available(const std::exception& e);
const ConflictError* as_conflict(const std::exception& e);

// text + ": " + cause's text, keeping the cause reachable (Go's fmt.Errorf with %w).
errors::Error wrap(const std::string& text, std::exception_ptr cause);

// Every operation takes the vault id first (possibly empty) and throws on failure.
class Backend {
 public:
  virtual ~Backend() = default;
  virtual NoteInfo create_note(const std::string& vault, const std::string& path, const std::string& content) = 0;
  virtual int64_t delete_folder(const std::string& vault, const std::string& path) = 0;
  virtual void delete_note(const std::string& vault, const std::string& path, const std::string& expected) = 0;
  virtual std::string kind() const = 0;
  virtual std::vector<std::string> link_sources(const std::string& vault, const std::string& path) = 0;
  virtual std::vector<DriveReference> list_drive_references(const std::string& vault) = 0;
  virtual std::vector<NoteInfo> list_notes(const std::string& vault, const ListFilter& filter) = 0;
  virtual std::vector<Vault> list_vaults() = 0;
  virtual int64_t move_folder(const std::string& vault, const std::string& path, const std::string& new_path) = 0;
  virtual NoteInfo move_note(const std::string& vault, const std::string& path, const std::string& new_path,
                            const std::string& expected) = 0;
  virtual std::vector<std::string> paths(const std::string& vault) = 0;
  virtual DriveText read_drive_reference(const std::string& vault, const std::string& ref) = 0;
  virtual Note read_note(const std::string& vault, const std::string& path) = 0;
  virtual std::vector<Hit> search(const std::string& vault, const std::string& query, int limit) = 0;
  virtual std::vector<Passage> search_knowledge_base(const std::vector<std::string>& vaults, const std::string& query,
                                                   int limit) = 0;
  virtual std::vector<TagCount> tags(const std::string& vault) = 0;
  virtual NoteInfo update_note(const std::string& vault, const std::string& path, const std::string& content,
                              const std::string& expected) = 0;
};

// RFC 3339 in UTC ("Z"), with the fraction of a second (trailing zeros dropped) when not zero.
std::string format_time(Time t);

// JSON forms of the records that reach clients (keys and omissions as clients expect them).
void to_json(nlohmann::ordered_json& j, const Vault& v);
void to_json(nlohmann::ordered_json& j, const NoteInfo& n);
void to_json(nlohmann::ordered_json& j, const Hit& h);
void to_json(nlohmann::ordered_json& j, const TagCount& t);
void to_json(nlohmann::ordered_json& j, const DriveReference& d);
void to_json(nlohmann::ordered_json& j, const DriveText& d);
void to_json(nlohmann::ordered_json& j, const Passage& p);

}  // namespace korvel::mcp
