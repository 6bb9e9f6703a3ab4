#include "internal/syncclient/state.hpp"

#include <sys/stat.h>

#include <array>
#include <cerrno>
#include <deque>
#include <optional>
#include <system_error>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

#include "common/fs.hpp"
#include "internal/apiclient/json.hpp"
#include "internal/errors/errors.hpp"
#include "internal/syncclient/local.hpp"
#include "internal/text/fold.hpp"

namespace korvel::syncclient {
namespace {

using apiclient::append_json_string;
using ojson = apiclient::ojson;
using Kind = ojson::value_t;

// The state file is read straight from the parser's events into the State: no JSON value of the
// whole file is built first, which for a large vault took longer than the rest of the reading.
// The rules are those of a lenient record reader, as in the original format:
// - keys match without regard to letter case; an exact match wins over a folded one, and among
//   folded spellings the one met first wins;
// - a repeated key keeps the place of its first appearance and takes its last value;
// - null or missing leaves a field as it is; a value of the wrong kind is refused, naming the key
//   (the field's own spelling, and a file id as the file spells it);
// - the text is checked as JSON first; then the fields are judged in a fixed order (vault_id,
//   cursor, device_id, folder, files, skipped; in an entry file_id, version_id, path, hash,
//   deleted, then its id), whatever order the file writes them in. A value that is never used is
//   never judged. So faults are kept beside the values while reading and raised at the end.

// One JSON value as far as the reader looks at it: its kind, the text of a string (the parser's
// own buffer, valid while the value is handled: copied only where it is kept), and a number or
// true/false as the parser gave it (for its own spelling in a refusal).
struct Value {
  Kind kind = Kind::null;
  std::string_view text;
  ojson scalar;
};

// A value as the state file's reader names it in a refusal.
std::string described(Kind kind) {
  if (kind == Kind::boolean) return "true or false";
  const std::string name = apiclient::detail::json_type_name(ojson(kind));
  return (name == "array" || name == "object" ? "an " : "a ") + name;
}

std::string key_path(const std::string& where, std::string_view key) {
  std::string out = where.empty() ? "" : where + ".";
  append_json_string(out, key);
  return out;
}

// Each conversion gives what is wrong with the value, to follow the key's path in a refusal
// (empty when it fits).
std::string refusal(const Value& v, const char* want) { return " is " + described(v.kind) + ", not " + want; }

std::string id_of(std::string_view text, std::optional<apiclient::Uuid>& out) {
  try {
    out = apiclient::Uuid::parse(text);
    return {};
  } catch (const errors::Error& e) {
    return std::string(" is not a valid id (") + e.what() + ")";
  }
}

// What one key of an object gave: nothing, null (as good as missing), a value, or its fault.
template <class T>
struct Slot {
  bool seen = false;  // the key was there, null or not
  std::optional<T> value;
  std::string fault;
  bool present() const { return value || !fault.empty(); }
};

// A field of an object: its value under the key spelled as the field is, and under the first other
// spelling that matches it without regard to case.
template <class T>
struct Field {
  Slot<T> exact;
  Slot<T> folded;
  Slot<T>& used() { return exact.seen ? exact : folded; }
};

template <class T>
void fill(Slot<T>& s, Value& v) {
  s = Slot<T>{};
  s.seen = true;
  if (v.kind != Kind::null) s.fault = convert(v, s.value);
}

// The field's value, or nothing when it is missing, null or refused (then *fault is set unless an
// earlier field's fault already is).
template <class T>
std::optional<T> take(Field<T>& f, const char* name, std::pair<const char*, const std::string*>& fault) {
  Slot<T>& s = f.used();
  if (!s.fault.empty() && !fault.second) fault = {name, &s.fault};
  return std::move(s.value);
}

template <class T>
T or_default(std::optional<T>&& v) {
  return v ? std::move(*v) : T{};
}

// Which field of an object a key sets: its index and whether the key spells it exactly; nothing
// for another key, or for a folded spelling other than the first one met.
template <size_t N>
class KeyMatch {
 public:
  explicit KeyMatch(const std::array<const char*, N>& names) : names_(&names) {}
  std::optional<std::pair<size_t, bool>> pick(const std::string& key) {
    for (size_t i = 0; i < N; ++i) {
      if (key == (*names_)[i]) return std::pair{i, true};
    }
    for (size_t i = 0; i < N; ++i) {
      if (!text::equal_fold(key, (*names_)[i])) continue;
      if (folded_[i].empty()) folded_[i] = key;
      if (folded_[i] == key) return std::pair{i, false};
      return std::nullopt;
    }
    return std::nullopt;
  }

 private:
  const std::array<const char*, N>* names_;
  std::array<std::string, N> folded_;  // the first folded spelling met of each field
};

struct FolderRead {
  static constexpr std::array<const char*, 3> kNames = {"dev", "ino", "born"};
  Field<uint64_t> fields[3];
  KeyMatch<3> keys{kNames};
};

struct EntryRead {
  static constexpr std::array<const char*, 5> kNames = {"file_id", "version_id", "path", "hash", "deleted"};
  Field<apiclient::Uuid> file_id, version_id;
  Field<std::string> path, hash;
  Field<bool> deleted;
  KeyMatch<5> keys{kNames};
};

// Thrown when the ids of an entries object do not come in ascending order, which is how the
// program writes them: the text is then read again keeping every entry (see EntriesRead).
struct OutOfOrder {};

// The entries of files or skipped, and the first refusal among them in the order the file lists
// their ids. Ids in ascending order (as the program writes them) cannot repeat, so each entry is
// judged and put in place as it ends. Other files are read again in the general way: every id kept
// in the order of its first appearance with its last value, judged at the end.
struct EntriesRead {
  struct Item {
    std::string key;  // the id as the file spells it
    std::string id;   // canonical
    Entry entry;
    std::string fault;  // the whole refusal
  };
  std::string name;  // the field's key, quoted as in a refusal
  bool general = false;
  std::map<std::string, Entry> entries;  // by canonical id
  std::string fault;
  Item current;  // in ascending order: the entry being read
  bool any = false;
  std::deque<Item> items;  // in the general way; grows without moving what it holds
  std::unordered_map<std::string, size_t> index;  // in the general way: place of each key in items

  // Where the entry under this key is read into.
  Item& item_for(std::string_view key) {
    if (!general) {
      if (any && key <= current.key) throw OutOfOrder{};
      any = true;
      current.key = key;
      current.fault.clear();
      current.entry = Entry{};
      return current;
    }
    auto [it, fresh] = index.try_emplace(std::string(key), items.size());
    if (fresh) return items.emplace_back(Item{std::string(key)});
    Item& item = items[it->second];
    item = Item{std::move(item.key)};  // a repeated id keeps its place and takes its last value
    return item;
  }

  // The entry read into item is whole.
  void done(Item& item) {
    if (!general) put(item);
  }

  // After the text: the general way's entries put in place in the order of their first appearance.
  void finish() {
    for (auto& item : items) put(item);
  }

 private:
  void put(Item& item) {
    if (!item.fault.empty()) {
      if (fault.empty()) fault = std::move(item.fault);
      return;
    }
    // Mostly in ascending order, so at the end without a search; of two spellings of one id the
    // later one stays.
    entries.insert_or_assign(entries.end(), std::move(item.id), std::move(item.entry));
  }
};

std::string convert(Value& v, std::optional<std::string>& out) {
  if (v.kind != Kind::string) return refusal(v, "a string");
  out.emplace(v.text);
  return {};
}

std::string convert(Value& v, std::optional<bool>& out) {
  if (v.kind != Kind::boolean) return refusal(v, "true or false");
  out = v.scalar.get<bool>();
  return {};
}

bool is_number(Kind k) { return k == Kind::number_integer || k == Kind::number_unsigned || k == Kind::number_float; }

std::string convert(Value& v, std::optional<int64_t>& out) {
  if (!is_number(v.kind)) return refusal(v, "a number");
  const bool whole = v.kind == Kind::number_integer ||
                     (v.kind == Kind::number_unsigned && v.scalar.get<uint64_t>() <= uint64_t(INT64_MAX));
  if (!whole) return " is " + v.scalar.dump() + ", not a whole number in range";
  out = v.scalar.get<int64_t>();
  return {};
}

std::string convert(Value& v, std::optional<uint64_t>& out) {
  if (!is_number(v.kind)) return refusal(v, "a number");
  if (v.kind != Kind::number_unsigned) return " is " + v.scalar.dump() + ", not a whole number in range";
  out = v.scalar.get<uint64_t>();
  return {};
}

std::string convert(Value& v, std::optional<apiclient::Uuid>& out) {
  if (v.kind != Kind::string) return refusal(v, "a string");
  return id_of(v.text, out);
}

// Folder and entries are objects read key by key; given a single value instead (not null), they
// refuse it.
std::string convert(Value& v, std::optional<FolderRead>&) { return refusal(v, "an object"); }
std::string convert(Value& v, std::optional<EntriesRead>&) { return refusal(v, "an object"); }

// The slot that the next value fills: none when it is passed over.
using Target = std::variant<std::monostate, Slot<apiclient::Uuid>*, Slot<int64_t>*, Slot<uint64_t>*, Slot<std::string>*,
                            Slot<bool>*, Slot<FolderRead>*, Slot<EntriesRead>*>;

template <class T>
Target target(Field<T>& f, bool exact) {
  return exact ? &f.exact : &f.folded;
}

// Reads a state from the parser's events (the library's SAX interface).
class StateReader {
 public:
  // general: read every entries object the general way from the start (see EntriesRead).
  explicit StateReader(bool general) : general_(general) {}

  bool null() { return value(Value{}); }
  bool boolean(bool b) { return value(Value{Kind::boolean, {}, b}); }
  bool number_integer(ojson::number_integer_t n) { return value(Value{Kind::number_integer, {}, n}); }
  bool number_unsigned(ojson::number_unsigned_t n) { return value(Value{Kind::number_unsigned, {}, n}); }
  bool number_float(ojson::number_float_t n, const std::string&) { return value(Value{Kind::number_float, {}, n}); }
  bool string(std::string& s) { return value(Value{Kind::string, s, {}}); }
  bool binary(ojson::binary_t&) { return value(Value{Kind::binary, {}, {}}); }
  bool start_object(std::size_t) { return open(Kind::object); }
  bool start_array(std::size_t) { return open(Kind::array); }
  bool end_object() { return close(); }
  bool end_array() { return close(); }
  bool key(std::string& k);
  template <class Exception>
  bool parse_error(std::size_t, const std::string&, const Exception& ex) {
    throw ex;
  }

  // The state, or the first fault in reading order; called once the whole text has parsed.
  State finish();

 private:
  enum class Level { Top, Folder, Entries, Entry };

  bool value(Value v);
  bool open(Kind kind);
  bool close();
  // Judges the entry whose value has just been read whole (the null value, or entry_).
  void finish_entry(bool null);
  void fill_target(Value& v);

  static constexpr std::array<const char*, 6> kTopNames = {"vault_id", "cursor", "device_id",
                                                             "folder",   "files",  "skipped"};
  const bool general_;
  std::optional<Kind> root_;  // the kind of the text's value, once begun
  Field<apiclient::Uuid> vault_id_;
  Field<int64_t> cursor_;
  Field<apiclient::Uuid> device_id_;
  Field<FolderRead> folder_;
  Field<EntriesRead> files_, skipped_;
  KeyMatch<6> top_keys_{kTopNames};

  std::vector<Level> levels_;  // the objects being read, innermost last
  size_t skip_ = 0;            // depth inside a value that is passed over (unknown, unused or refused)
  Target target_;              // where the value after the last key goes
  FolderRead* folder_read_ = nullptr;       // the folder object being read
  EntriesRead* entries_read_ = nullptr;     // the files or skipped object being read
  EntriesRead::Item* item_ = nullptr;       // its entry whose value comes next
  EntryRead entry_;                         // that entry's object, while it is read
};

bool StateReader::key(std::string& k) {
  if (skip_) return true;
  target_ = std::monostate{};
  switch (levels_.back()) {
    case Level::Top:
      if (auto pick = top_keys_.pick(k)) {
        const bool exact = pick->second;
        switch (pick->first) {
          case 0: target_ = target(vault_id_, exact); break;
          case 1: target_ = target(cursor_, exact); break;
          case 2: target_ = target(device_id_, exact); break;
          case 3: target_ = target(folder_, exact); break;
          case 4: target_ = target(files_, exact); break;
          default: target_ = target(skipped_, exact); break;
        }
      }
      break;
    case Level::Folder:
      if (auto pick = folder_read_->keys.pick(k)) target_ = target(folder_read_->fields[pick->first], pick->second);
      break;
    case Level::Entries:
      item_ = &entries_read_->item_for(k);
      break;
    case Level::Entry:
      if (auto pick = entry_.keys.pick(k)) {
        const bool exact = pick->second;
        switch (pick->first) {
          case 0: target_ = target(entry_.file_id, exact); break;
          case 1: target_ = target(entry_.version_id, exact); break;
          case 2: target_ = target(entry_.path, exact); break;
          case 3: target_ = target(entry_.hash, exact); break;
          default: target_ = target(entry_.deleted, exact); break;
        }
      }
      break;
  }
  return true;
}

void StateReader::fill_target(Value& v) {
  std::visit(
      [&](auto slot) {
        if constexpr (!std::is_same_v<decltype(slot), std::monostate>) fill(*slot, v);
      },
      std::exchange(target_, std::monostate{}));
}

bool StateReader::value(Value v) {
  if (skip_) return true;
  if (!root_) {
    root_ = v.kind;
  } else if (levels_.back() != Level::Entries) {
    fill_target(v);
  } else if (v.kind == Kind::null) {
    finish_entry(true);
  } else {
    item_->fault = key_path(entries_read_->name, item_->key) + refusal(v, "an object");
    entries_read_->done(*item_);
  }
  return true;
}

bool StateReader::open(Kind kind) {
  if (skip_) {
    ++skip_;
    return true;
  }
  if (!root_) {
    root_ = kind;
    if (kind == Kind::object) {
      levels_.push_back(Level::Top);
    } else {
      skip_ = 1;
    }
    return true;
  }
  Value v{kind, {}, {}};
  if (levels_.back() == Level::Entries) {
    if (kind == Kind::object) {
      entry_ = EntryRead{};
      levels_.push_back(Level::Entry);
    } else {
      item_->fault = key_path(entries_read_->name, item_->key) + refusal(v, "an object");
      entries_read_->done(*item_);
      skip_ = 1;
    }
    return true;
  }
  if (kind == Kind::object) {
    if (auto* s = std::get_if<Slot<FolderRead>*>(&target_)) {
      **s = Slot<FolderRead>{true, FolderRead{}, {}};
      folder_read_ = &*(*s)->value;
      levels_.push_back(Level::Folder);
      target_ = std::monostate{};
      return true;
    }
    if (auto* s = std::get_if<Slot<EntriesRead>*>(&target_)) {
      const bool files = *s == &files_.exact || *s == &files_.folded;
      **s = Slot<EntriesRead>{true, EntriesRead{key_path("", files ? "files" : "skipped"), general_}, {}};
      entries_read_ = &*(*s)->value;
      levels_.push_back(Level::Entries);
      target_ = std::monostate{};
      return true;
    }
  }
  // Any other field is judged by the kind alone; what the value holds is passed over.
  fill_target(v);
  skip_ = 1;
  return true;
}

bool StateReader::close() {
  if (skip_) {
    --skip_;
    return true;
  }
  const Level done = levels_.back();
  levels_.pop_back();
  if (done == Level::Entry) finish_entry(false);
  return true;
}

void StateReader::finish_entry(bool null) {
  EntriesRead::Item& item = *item_;
  if (!null) {
    std::pair<const char*, const std::string*> fault{};
    auto file_id = take(entry_.file_id, "file_id", fault);
    auto version_id = take(entry_.version_id, "version_id", fault);
    auto path = take(entry_.path, "path", fault);
    auto hash = take(entry_.hash, "hash", fault);
    auto deleted = take(entry_.deleted, "deleted", fault);
    if (fault.second) {
      item.fault = key_path(key_path(entries_read_->name, item.key), fault.first) + *fault.second;
      entries_read_->done(item);
      return;
    }
    item.entry = Entry{or_default(std::move(file_id)), or_default(std::move(version_id)), or_default(std::move(path)),
                       or_default(std::move(hash)), deleted.value_or(false)};
  }
  // Map keys are file ids; they are kept in the canonical spelling so lookups by id agree.
  std::optional<apiclient::Uuid> id;
  if (std::string fault = id_of(item.key, id); !fault.empty()) {
    item.fault = key_path(entries_read_->name, item.key) + fault;
  } else {
    item.id = id->str();
  }
  entries_read_->done(item);
}

// The value of a top field into out (left as it is when missing or null); a fault is raised.
template <class T, class Out>
void read(Field<T>& f, const char* name, const std::string& where, Out& out) {
  std::pair<const char*, const std::string*> fault{};
  auto v = take(f, name, fault);
  if (fault.second) throw errors::Error(key_path(where, name) + *fault.second);
  if (v) out = std::move(*v);
}

void read_entries(Field<EntriesRead>& f, const char* name, std::map<std::string, Entry>& out) {
  std::optional<EntriesRead> entries;
  read(f, name, "", entries);
  if (!entries) return;
  entries->finish();
  if (!entries->fault.empty()) throw errors::Error(entries->fault);
  out = std::move(entries->entries);
}

State StateReader::finish() {
  State st;
  if (!root_ || *root_ == Kind::null) return st;
  if (*root_ != Kind::object) throw errors::Error("it holds " + described(*root_) + ", not an object");
  read(vault_id_, "vault_id", "", st.vault_id);
  read(cursor_, "cursor", "", st.cursor);
  read(device_id_, "device_id", "", st.device);
  std::optional<FolderRead> folder;
  read(folder_, "folder", "", folder);
  if (folder) {
    const std::string where = key_path("", "folder");
    FolderId id;
    read(folder->fields[0], "dev", where, id.dev);
    read(folder->fields[1], "ino", where, id.ino);
    read(folder->fields[2], "born", where, id.born);
    st.folder = id;
  }
  read_entries(files_, "files", st.files);
  read_entries(skipped_, "skipped", st.skipped);
  return st;
}

void append_entries(std::string& out, const std::map<std::string, Entry>& files) {
  out += '{';
  bool first = true;
  for (const auto& [id, e] : files) {
    if (!first) out += ',';
    first = false;
    append_json_string(out, id);
    out += ":{\"file_id\":";
    append_json_string(out, e.file_id.str());
    out += ",\"version_id\":";
    append_json_string(out, e.version_id.str());
    out += ",\"path\":";
    append_json_string(out, e.path);
    out += ",\"hash\":";
    append_json_string(out, e.hash);
    out += e.deleted ? ",\"deleted\":true}" : ",\"deleted\":false}";
  }
  out += '}';
}

}  // namespace

std::string State::encode() const {
  std::string out = "{\"vault_id\":";
  append_json_string(out, vault_id.str());
  out += ",\"cursor\":" + std::to_string(cursor) + ",\"files\":";
  append_entries(out, files);
  if (device) {
    out += ",\"device_id\":";
    append_json_string(out, device->str());
  }
  if (folder) {
    out += ",\"folder\":{\"dev\":" + std::to_string(folder->dev) + ",\"ino\":" + std::to_string(folder->ino) +
           ",\"born\":" + std::to_string(folder->born) + "}";
  }
  if (!skipped.empty()) {
    out += ",\"skipped\":";
    append_entries(out, skipped);
  }
  out += '}';
  return out;
}

State decode_state(std::string_view text) {
  try {
    StateReader reader(false);
    apiclient::parse_json_events(text, reader);
    return reader.finish();
  } catch (const OutOfOrder&) {
    StateReader reader(true);
    apiclient::parse_json_events(text, reader);
    return reader.finish();
  }
}

State load_state(const std::string& path, const apiclient::Uuid& vault) {
  auto text = read_own_file("syncclient: state file", path, kMaxStateBytes);
  if (!text) {
    State st;
    st.vault_id = vault;
    return st;
  }
  State st;
  try {
    st = decode_state(*text);
  } catch (const errors::Error& e) {
    throw errors::Error("syncclient: state file " + path + " is not valid: " + e.what());
  }
  if (!(st.vault_id == vault)) throw errors::Error("syncclient: state file belongs to another vault");
  return st;
}

namespace {

// The folder holds only state files, which name the user's vaults and folders: keep it private
// even when an older run or another tool made it with a wider mode.
void keep_private(const std::filesystem::path& dir) { ::chmod(dir.c_str(), 0700); }

}  // namespace

std::optional<StateFile::Stamp> StateFile::stamp() const {
  struct stat st {};
  if (::stat(path_.c_str(), &st) != 0) return std::nullopt;
  auto ns = [](const struct timespec& t) { return int64_t{t.tv_sec} * 1000000000 + t.tv_nsec; };
  return Stamp{st.st_dev, st.st_ino, st.st_size, ns(st.st_mtim), ns(st.st_ctim)};
}

State StateFile::load(const apiclient::Uuid& vault) {
  // Taken before reading: a file changed after this has another stamp, and is written again.
  const auto before = stamp();
  State st = load_state(path_, vault);
  if (before) {
    held_ = st;
    stamp_ = before;
  }
  return st;
}

void StateFile::save(const State& st) {
  if (held_ && stamp_ && *held_ == st && stamp() == stamp_) {
    keep_private(std::filesystem::path(path_).parent_path());
    return;
  }
  st.save(path_);
  held_ = st;
  stamp_ = stamp();
}

void State::save(const std::string& path) const {
  auto dir = std::filesystem::path(path).parent_path();
  try {
    fs::create_dirs(dir, 0700);
  } catch (const std::system_error& e) {
    throw errors::path_error("mkdir", dir.string(), e);
  }
  keep_private(dir);
  write_atomic(path, encode(), 0600);
}

}  // namespace korvel::syncclient
