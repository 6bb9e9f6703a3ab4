#include "internal/syncclient/engine.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <deque>
#include <filesystem>
#include <system_error>
#include <unordered_map>

#include "common/fs.hpp"
#include "common/random.hpp"
#include "internal/apiclient/paging.hpp"
#include "internal/errors/errors.hpp"
#include "internal/merge/merge.hpp"
#include "internal/platform/paths.hpp"
#include "internal/syncclient/apierror.hpp"
#include "internal/text/quote.hpp"
#include "internal/vaultpath/vaultpath.hpp"

namespace korvel::syncclient {
namespace {

namespace stdfs = std::filesystem;

// Rounds in a row that move nothing before a sync gives up.
constexpr int kMaxIdleRounds = 10;
constexpr size_t kHashBatch = 1000;

bool path_exists(const std::string& p) {
  struct stat st {};
  return ::lstat(p.c_str(), &st) == 0;
}

// A write into the sync folder that the folder refused (a name too long for it, a folder that
// cannot be written, a full disk): the file is skipped and tried again by the next sync.
class LocalWriteError : public errors::Error {
 public:
  using errors::Error::Error;
};

void make_parent_dirs(const std::string& file) {
  auto parent = stdfs::path(file).parent_path();
  try {
    fs::create_dirs(parent, 0755);
  } catch (const std::system_error& e) {
    throw LocalWriteError(errors::path_error_text("mkdir", parent.string(), e.code().value()), std::current_exception());
  }
}

void rename_file(const std::string& from, const std::string& to) {
  if (::rename(from.c_str(), to.c_str()) != 0) {
    int err = errno;
    throw LocalWriteError("rename " + from + " " + to + ": " + errors::errno_text(err));
  }
}

// "1 file is" or "N files are".
std::string files_text(size_t n) { return n == 1 ? "1 file is" : std::to_string(n) + " files are"; }

bool same_file(const std::string& a, const std::string& b) {
  struct stat sa {}, sb {};
  if (::stat(a.c_str(), &sa) != 0 || ::stat(b.c_str(), &sb) != 0) return false;
  return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

}  // namespace

bool Client::leads_through_link(const std::string& vault_path) const {
  // The scan never follows links, but a write or a rename does: a folder in the sync folder that
  // is a link (or was swapped for one) must not carry a server-chosen path outside the folder.
  std::string dir = opt_.dir;
  size_t start = 0;
  for (size_t slash; (slash = vault_path.find('/', start)) != std::string::npos; start = slash + 1) {
    dir += "/" + vault_path.substr(start, slash - start);
    struct stat st {};
    if (::lstat(dir.c_str(), &st) != 0) return false;  // missing: created as a real folder
    if (!S_ISDIR(st.st_mode)) return true;
  }
  return false;
}

void Client::ensure_no_link(const std::string& vault_path) const {
  // The last guard before a write, for a folder swapped for a link while the sync ran.
  if (leads_through_link(vault_path)) {
    throw errors::Error("syncclient: " + vault_path + " leads through a link or file; not written");
  }
}

std::unique_ptr<Client> Client::create(std::shared_ptr<Remote> remote, const std::string& dir,
                                    const std::string& state_path, const std::string& device_name,
                                    std::optional<apiclient::Uuid> device_id, std::function<TimePoint()> now) {
  std::unique_ptr<Client> c(new Client());
  c->opt_.dir = cplatform::abs_path(dir);
  c->opt_.state_path = state_path;
  c->opt_.device_name = device_name.empty() ? "device" : device_name;
  c->opt_.device_id = device_id;
  c->opt_.now = now ? std::move(now) : [] { return std::chrono::system_clock::now(); };
  c->started_ = std::chrono::system_clock::now();
  c->log_ = Logger::stderr_logger();
  c->remote_ = std::move(remote);
  c->state_file_ = StateFile(state_path);
  c->st_ = c->state_file_.load(c->remote_->vault());

  struct stat st {};
  if (::stat(c->opt_.dir.c_str(), &st) != 0) {
    int err = errno;
    bool synced_before = std::any_of(c->st_.files.begin(), c->st_.files.end(),
                                     [](const auto& kv) { return !kv.second.deleted; });
    if (err != ENOENT || synced_before) {
      throw errors::Error("syncclient: sync folder " + c->opt_.dir + " is not there (" + errors::errno_text(err) +
                         "); it was synced before, so nothing is changed on the server");
    }
    try {
      fs::create_dirs(c->opt_.dir, 0755);
    } catch (const std::system_error& e) {
      throw errors::path_error("mkdir", c->opt_.dir, e);
    }
  } else if (!S_ISDIR(st.st_mode)) {
    throw errors::Error(errors::path_error_text("mkdir", c->opt_.dir, ENOTDIR));
  }
  std::string state_dir = stdfs::path(cplatform::abs_path(state_path)).parent_path().string();
  if (is_within(c->opt_.dir, state_dir)) c->skip_ = state_dir;
  return c;
}

std::vector<std::string> Client::changed() const { return {changed_.begin(), changed_.end()}; }

std::map<std::string, const Entry*> Client::live_by_key() const {
  std::map<std::string, const Entry*> out;
  for (const auto& [id, e] : st_.files) {
    if (!e.deleted) out[vaultpath::key(e.path)] = &e;
  }
  return out;
}

bool Client::taken(const std::string& key) const {
  if (local_.count(key)) return true;
  for (const auto& [id, e] : st_.files) {
    if (!e.deleted && vaultpath::key(e.path) == key) return true;
  }
  return false;
}

std::string Client::read_local(const LocalFile& f) const {
  try {
    return fs::read_file(full(f.disk));
  } catch (const std::system_error& e) {
    throw errors::path_error("open", full(f.disk), e);
  }
}

void Client::write_local(const std::string& path, const std::string& bytes) {
  ensure_no_link(path);
  try {
    write_atomic(full(path), bytes, 0644);
  } catch (const errors::Error& e) {
    throw LocalWriteError(e.what(), std::current_exception());
  }
  changed_.insert(path);
  std::string key = vaultpath::key(path);
  auto it = local_.find(key);
  if (it != local_.end() && it->second.disk != path && !same_file(full(it->second.disk), full(path))) {
    ::unlink(full(it->second.disk).c_str());
  }
  LocalFile f;
  f.disk = f.path = path;
  f.key = key;
  f.hash = hash_bytes(bytes);
  f.size = static_cast<int64_t>(bytes.size());
  f.mtime = opt_.now();
  local_[key] = f;
}

void Client::write_downloaded(const std::string& path, const std::string& bytes, const LocalFile* keep) {
  std::string key = vaultpath::key(path);
  auto it = local_.find(key);
  if (it != local_.end() && (!keep || it->second.disk != keep->disk)) {
    LocalFile other = it->second;
    to_conflict_copy(other);
  }
  // A file that the scan did not record (it appeared since, or could not be read) is not ours to
  // replace either: it is renamed aside, which needs no read access.
  if (!local_.count(key) && path_exists(full(path))) move_aside(path);
  write_local(path, bytes);
}

void Client::move_aside(const std::string& path) {
  std::string aside = conflict_name(path, opt_.device_name, opt_.now(), [this](const std::string& k) {
    return taken(k) || unreadable_.count(k) > 0;
  });
  make_parent_dirs(full(aside));
  rename_file(full(path), full(aside));
  changed_.insert(path);
  changed_.insert(aside);
  conflicts_.push_back({aside, path});
}

std::string Client::download(const cancel::Context& ctx, const std::string& hash) {
  std::string bytes = remote_->download(ctx, hash);
  moved_ += static_cast<int64_t>(bytes.size());
  return bytes;
}

void Client::report(Progress::Stage stage, int64_t files, bool last) const {
  if (progress_) progress_(Progress{stage, files, moved_, last});
}

void Client::remove_local(const std::string& disk) {
  remove_file(opt_.dir, disk);
  changed_.insert(disk);
}

void Client::to_conflict_copy(const LocalFile& f) {
  std::string name = conflict_name(f.path, opt_.device_name, opt_.now(),
                                  [this](const std::string& k) { return taken(k) || unreadable_.count(k) > 0; });
  make_parent_dirs(full(name));
  rename_file(full(f.disk), full(name));
  changed_.insert(f.disk);
  changed_.insert(name);
  conflicts_.push_back({name, f.path});
  auto it = local_.find(f.key);
  if (it != local_.end() && it->second.disk == f.disk) local_.erase(it);
  LocalFile copy = f;
  copy.disk = copy.path = name;
  copy.key = vaultpath::key(name);
  local_[copy.key] = copy;
}

void Client::rescan() {
  // The folder is read again every round; a person is shown its first reading only.
  const bool shown = show_reading_;
  show_reading_ = false;
  auto res = scan(opt_.dir, skip_, [&](int64_t files) {
    if (shown) report(Progress::Stage::Reading, files);
  });
  if (shown) report(Progress::Stage::Reading, static_cast<int64_t>(res.newest.size() + res.unreadable.size()), true);
  // Litter of a killed run. started_ comes from the real clock, not the injected one, because
  // file times are compared with it.
  for (const auto& [disk, mtime] : res.temps) {
    if (mtime < started_) ::unlink(full(disk).c_str());
  }
  local_ = std::move(res.newest);
  unreadable_ = std::move(res.unreadable);
  refused_ = std::move(res.refused);
  auto live = live_by_key();
  for (const auto& [key, files] : res.multiple) {
    auto le = live.find(key);
    for (size_t i = 1; i < files.size(); ++i) {
      const LocalFile& f = files[i];
      if (le != live.end() && le->second->hash == f.hash) {
        remove_local(f.disk);
      } else {
        to_conflict_copy(f);
      }
    }
  }
}

bool Client::apply_or_skip(const cancel::Context& ctx, const RemoteVersion& r) {
  const std::string id = r.file_id.str();
  try {
    apply_remote(ctx, r);
    st_.skipped.erase(id);
    return true;
  } catch (const LocalWriteError& e) {
    // One file this folder cannot hold must not stop the rest of the vault. What it held stays as
    // it was, nothing of it is taken for deleted, and the next sync tries this version again.
    log_->warn("server file skipped: it cannot be written here", {{"path", r.path}, {"error", e.what()}});
    unwritable_.insert(vaultpath::key(r.path));
    if (auto it = st_.files.find(id); it != st_.files.end()) unwritable_.insert(vaultpath::key(it->second.path));
    st_.skipped[id] = Entry{r.file_id, r.version_id, r.path, r.hash, r.deleted};
    return false;
  }
}

void Client::pull(const cancel::Context& ctx) {
  rescan();
  // Versions skipped by an earlier sync first: the feed below brings only later ones.
  const auto skipped = st_.skipped;
  for (const auto& [id, e] : skipped) apply_or_skip(ctx, RemoteVersion{e.file_id, e.version_id, e.path, e.hash, e.deleted});
  apiclient::Paging paging("syncclient: reading the change feed");
  for (;;) {
    ctx.check();
    const int64_t from = st_.cursor;
    Remote::ChangesPage page;
    try {
      page = remote_->changes(ctx, from);
    } catch (const APIError& e) {
      if (e.code == "cursor_expired") return resnapshot(ctx);
      throw;
    }
    // Changes already in the state (this client's own commits coming back) are no work to show.
    auto is_news = [&](const apiclient::Change& c) {
      auto it = st_.files.find(c.file_id.str());
      return it == st_.files.end() || !(it->second.version_id == c.version_id);
    };
    int64_t news = std::count_if(page.changes.begin(), page.changes.end(), is_news);
    // Past this page, the head tells how many changes are left at most.
    const int64_t later = page.has_more && !page.changes.empty() ? std::max<int64_t>(0, page.head_seq - page.changes.back().seq) : 0;
    for (size_t i = 0; i < page.changes.size(); ++i) {
      const auto& c = page.changes[i];
      paging.fresh(std::to_string(c.seq));
      if (is_news(c)) report(Progress::Stage::Downloading, news-- + later);
      apply_or_skip(ctx, RemoteVersion{c.file_id, c.version_id, c.path, c.blob_hash.value_or(""), c.deleted});
      st_.cursor = c.seq;
    }
    state_file_.save(st_);
    if (!page.has_more) return;
    paging.within_head(std::to_string(from), st_.cursor, page.head_seq);
    paging.turn(std::to_string(from), std::to_string(st_.cursor));
  }
}

void Client::resnapshot(const cancel::Context& ctx) {
  apiclient::Paging paging("syncclient: reading the tree");
  std::string cursor;
  int64_t head = 0;
  bool first = true;
  for (;;) {
    ctx.check();
    auto page = remote_->tree(ctx, first ? 0 : head, cursor);
    first = false;
    for (size_t i = 0; i < page.files.size(); ++i) {
      const auto& f = page.files[i];
      if (auto it = st_.files.find(f.file_id.str()); it == st_.files.end() || !(it->second.version_id == f.version_id)) {
        report(Progress::Stage::Downloading, static_cast<int64_t>(page.files.size() - i));
      }
      paging.fresh(f.file_id.str());
      apply_or_skip(ctx, RemoteVersion{f.file_id, f.version_id, f.path, f.blob_hash, false});
    }
    head = page.head_seq;
    if (!page.next_cursor) break;
    paging.turn(cursor, *page.next_cursor);
    cursor = *page.next_cursor;
  }
  for (auto it = st_.files.begin(); it != st_.files.end();) {
    if (paging.saw(it->first)) {
      ++it;
      continue;
    }
    const Entry& e = it->second;
    if (!e.deleted) {
      auto lf = local_.find(vaultpath::key(e.path));
      if (lf != local_.end() && lf->second.hash == e.hash) {
        remove_local(lf->second.disk);
        local_.erase(lf);
      }
    }
    it = st_.files.erase(it);
  }
  std::erase_if(st_.skipped, [&](const auto& kv) { return !paging.saw(kv.first); });
  st_.cursor = head;
  state_file_.save(st_);
}

void Client::apply_remote(const cancel::Context& ctx, const RemoteVersion& remote) {
  // Files are written, moved and recorded under the path's one canonical spelling, whatever form
  // the server gives it in; a path the vault rules refuse is never written.
  RemoteVersion r = remote;
  if (!r.deleted) {
    auto normal = vaultpath::try_normalize(r.path);
    if (!normal) {
      log_->warn("server file skipped: its path is not allowed in a vault", {{"path", r.path}});
      return;
    }
    r.path = std::move(*normal);
  }
  // A path that would lead through a link (or a file) in the sync folder is passed over like an
  // invalid one: nothing is written, moved or set aside there, and the rest of the vault syncs.
  if (!r.deleted && leads_through_link(r.path)) {
    log_->warn("server file skipped: its folder in the sync folder is a link or a file",
               {{"path", r.path}});
    return;
  }
  auto eit = st_.files.find(r.file_id.str());
  Entry* e = eit == st_.files.end() ? nullptr : &eit->second;
  if (e && e->version_id == r.version_id) return;  // already applied (also our own commits' echo)
  if (r.deleted) {
    if (e) apply_remote_delete(*e, r);
  } else if (!e) {
    apply_remote_new(ctx, r);
  } else {
    apply_remote_change(ctx, *e, r);
  }
}

void Client::apply_remote_delete(Entry& e, const RemoteVersion& r) {
  // The local file goes only when it is unchanged since the last sync; a changed one stays and
  // revives the file on the server.
  if (!e.deleted) {
    auto lf = local_.find(vaultpath::key(e.path));
    if (lf != local_.end() && lf->second.hash == e.hash) {
      remove_local(lf->second.disk);
      local_.erase(lf);
    }
  }
  e.deleted = true;
  e.hash.clear();
  e.version_id = r.version_id;
}

void Client::apply_remote_new(const cancel::Context& ctx, const RemoteVersion& r) {
  std::string key = vaultpath::key(r.path);
  auto fit = local_.find(key);
  if (fit != local_.end()) {
    // The same content already here under no other entry: adopted without a download.
    if (fit->second.hash == r.hash && !live_by_key().count(key)) {
      st_.files[r.file_id.str()] = Entry{r.file_id, r.version_id, r.path, r.hash, false};
      return;
    }
    LocalFile f = fit->second;
    to_conflict_copy(f);
  }
  std::string bytes = download(ctx, r.hash);
  write_downloaded(r.path, bytes, nullptr);
  st_.files[r.file_id.str()] = Entry{r.file_id, r.version_id, r.path, r.hash, false};
}

std::optional<LocalFile> Client::follow_remote_move(const Entry& e, const RemoteVersion& r) {
  const std::string lkey = vaultpath::key(e.path);
  auto lit = local_.find(lkey);
  if (lit == local_.end()) return std::nullopt;
  if (r.path == e.path) return lit->second;
  LocalFile l = lit->second;
  const std::string rkey = vaultpath::key(r.path);
  auto oit = local_.find(rkey);
  if (oit != local_.end() && rkey != lkey) {
    LocalFile other = oit->second;
    to_conflict_copy(other);
  }
  // Nothing the scan missed may be replaced by the rename either.
  if (rkey != lkey && !local_.count(rkey) && path_exists(full(r.path))) move_aside(r.path);
  ensure_no_link(r.path);
  make_parent_dirs(full(r.path));
  rename_file(full(l.disk), full(r.path));
  changed_.insert(l.disk);
  changed_.insert(r.path);
  prune_empty_dirs(opt_.dir, l.disk);
  local_.erase(lkey);
  l.disk = l.path = r.path;
  l.key = rkey;
  local_[rkey] = l;
  return l;
}

void Client::apply_remote_change(const cancel::Context& ctx, Entry& e, const RemoteVersion& r) {
  // The current local file: moved along when the server moved it; none when it was deleted here
  // (a file deleted locally stays deleted unless its content changed on the server).
  const std::optional<LocalFile> c = follow_remote_move(e, r);
  // No local file at the old path usually means it was deleted here. Not when the scan could not
  // see it there (its folder is now a link, or it cannot be read): then the file was never ours to
  // move, and without a copy at the new path the next collect would delete it on the server.
  const bool old_unseen = !c && r.path != e.path && !e.deleted &&
                          (unreadable_.count(vaultpath::key(e.path)) > 0 || leads_through_link(e.path));

  if (r.hash != e.hash || e.deleted || old_unseen) {
    if (!c) {
      write_downloaded(r.path, download(ctx, r.hash), nullptr);
    } else if (!e.deleted && c->hash == e.hash) {
      write_downloaded(r.path, download(ctx, r.hash), &*c);
    } else if (c->hash == r.hash) {
      // already there
    } else {
      resolve_both_changed(ctx, e, *c, r);
    }
  }
  e.path = r.path;
  e.version_id = r.version_id;
  e.hash = r.hash;
  e.deleted = false;
}

void Client::resolve_both_changed(const cancel::Context& ctx, const Entry& e, const LocalFile& c,
                                const RemoteVersion& r) {
  std::string theirs = download(ctx, r.hash);
  if (vaultpath::Kind(r.path) != "binary" && !e.deleted && !e.hash.empty()) {
    std::optional<std::string> base;
    try {
      base = download(ctx, e.hash);
    } catch (const cancel::Canceled&) {
      throw;
    } catch (const std::exception&) {
      // No base to merge against: the conflict copy below keeps both versions.
    }
    ctx.check();
    if (base) {
      std::string ours = read_local(c);
      auto [merged, ok] = merge::merge3(*base, ours, theirs);
      if (ok) {
        write_downloaded(r.path, merged, &c);
        return;
      }
    }
  }
  to_conflict_copy(c);
  write_downloaded(r.path, theirs, nullptr);
}

bool Client::folder_is_empty() const { return fs::is_empty_folder(opt_.dir); }

std::optional<FolderId> Client::folder_id() const {
  struct statx sx {};
  if (::statx(AT_FDCWD, opt_.dir.c_str(), 0, STATX_INO | STATX_BTIME, &sx) != 0) return std::nullopt;
  FolderId id;
  id.dev = ::makedev(sx.stx_dev_major, sx.stx_dev_minor);
  id.ino = sx.stx_ino;
  if (sx.stx_mask & STATX_BTIME) {
    id.born = static_cast<uint64_t>(sx.stx_btime.tv_sec) * 1000000000u + sx.stx_btime.tv_nsec;
  }
  return id;
}

PendingOp PendingOp::create(const LocalFile& f) {
  return {Kind::Create, apiclient::Uuid(), apiclient::Uuid(), f.path, f.hash, f.disk, f.size};
}

PendingOp PendingOp::update(const Entry& e, const LocalFile& f) {
  return {Kind::Update, e.file_id, e.version_id, e.path, f.hash, f.disk, f.size};
}

PendingOp PendingOp::rename(const Entry& e, const std::string& to) {
  return {Kind::Rename, e.file_id, e.version_id, to, "", "", 0};
}

PendingOp PendingOp::remove(const Entry& e) { return {Kind::Delete, e.file_id, e.version_id, e.path, "", "", 0}; }

apiclient::CommitOp PendingOp::commit_op() const {
  apiclient::CommitOp op;
  op.type = kind == Kind::Rename ? "rename" : kind == Kind::Delete ? "delete" : "put";
  if (kind == Kind::Create) {
    op.path = path;
  } else {
    op.file_id = file_id;
    op.base_version_id = base_version_id;
  }
  if (kind == Kind::Create || kind == Kind::Update) {
    op.blob_hash = hash;
    op.size = size;
  }
  if (kind == Kind::Rename) op.new_path = path;
  return op;
}

namespace {

// Local files at keys that no live entry holds, by content, each kind in ascending path order:
// where a file missing at its entry's path may have gone.
class MoveTargets {
 public:
  explicit MoveTargets(const std::vector<const LocalFile*>& untracked) {
    for (const LocalFile* f : untracked) by_hash_[f->hash].push_back(f);
  }
  // The first file with this content not taken yet, now taken; nothing when there is none.
  const LocalFile* take(const std::string& hash) {
    auto it = by_hash_.find(hash);
    if (it == by_hash_.end() || it->second.empty()) return nullptr;
    const LocalFile* f = it->second.front();
    it->second.pop_front();
    return f;
  }

 private:
  std::unordered_map<std::string, std::deque<const LocalFile*>> by_hash_;
};

}  // namespace

size_t Client::collect_live(const std::vector<const Entry*>& entries, const std::vector<const LocalFile*>& untracked,
                            std::set<std::string>& claimed, std::vector<PendingOp>& ops) const {
  // Only moves take untracked files (a live entry's own key is never an untracked one), so each
  // can be handed out once, in path order.
  MoveTargets moves(untracked);
  size_t deletes = 0;
  for (const Entry* e : entries) {
    if (e->deleted) continue;
    std::string k = vaultpath::key(e->path);
    auto fit = local_.find(k);
    if (fit != local_.end()) {
      claimed.insert(k);
      const LocalFile& f = fit->second;
      if (f.path != e->path) {
        ops.push_back(PendingOp::rename(*e, f.path));  // the content is compared in a later round
      } else if (f.hash != e->hash) {
        ops.push_back(PendingOp::update(*e, f));
      }
      continue;
    }
    // A file that is there but cannot be read is not gone; nor is one whose folder became a link
    // (the scan does not follow it).
    if (unreadable_.count(k) || unwritable_.count(k) || leads_through_link(e->path)) continue;
    if (const LocalFile* moved = moves.take(e->hash)) {
      claimed.insert(moved->key);
      ops.push_back(PendingOp::rename(*e, moved->path));
      continue;
    }
    ops.push_back(PendingOp::remove(*e));
    ++deletes;
  }
  return deletes;
}

void Client::check_folder_before_deleting(size_t live, size_t deletes) {
  // A folder whose every synced file is gone is either a person's deletes, or not the folder that
  // was synced: one deleted and made again, or an empty mount point where a drive should be. What
  // the folder is tells them apart; only a state written before folders were recorded has nothing
  // but the folder's emptiness to go by.
  const std::optional<FolderId> here = folder_id();
  if (live > 0 && deletes == live) {
    if (st_.folder && !(here && *here == *st_.folder)) {
      throw errors::Error("syncclient: " + opt_.dir +
                         " is not the folder that was synced (it was made again, or a drive is not mounted there), "
                         "so its " + files_text(live) + " not deleted on the server");
    }
    if (!st_.folder && local_.empty() && unreadable_.empty() && folder_is_empty()) {
      throw errors::Error("syncclient: " + opt_.dir + " is empty; it may not be mounted, so its " +
                         files_text(live) + " not deleted on the server");
    }
  }
  // Saved with the state from here on: the deletes were judged against this folder.
  if (here) st_.folder = here;
}

void Client::collect_revivals(const std::vector<const Entry*>& entries, const std::map<std::string, const Entry*>& live,
                              std::set<std::string>& claimed, std::vector<PendingOp>& ops) const {
  for (const Entry* e : entries) {
    if (!e->deleted) continue;
    std::string k = vaultpath::key(e->path);
    auto fit = local_.find(k);
    if (fit == local_.end() || claimed.count(k) || live.count(k)) continue;
    claimed.insert(k);
    ops.push_back(PendingOp::update(*e, fit->second));
  }
}

std::vector<PendingOp> Client::collect() {
  std::vector<PendingOp> ops;
  std::set<std::string> claimed;
  const auto live = live_by_key();

  std::vector<const Entry*> entries;
  for (const auto& [id, e] : st_.files) entries.push_back(&e);
  std::stable_sort(entries.begin(), entries.end(), [](const Entry* a, const Entry* b) { return a->path < b->path; });

  // Local files under keys that no live entry holds, by path: candidates for moves and new files.
  std::vector<const LocalFile*> untracked;
  for (const auto& [key, f] : local_) {
    if (!live.count(key)) untracked.push_back(&f);
  }
  std::sort(untracked.begin(), untracked.end(), [](const LocalFile* a, const LocalFile* b) { return a->path < b->path; });

  const size_t deletes = collect_live(entries, untracked, claimed, ops);
  const size_t live_count = std::count_if(entries.begin(), entries.end(), [](const Entry* e) { return !e->deleted; });
  check_folder_before_deleting(live_count, deletes);
  collect_revivals(entries, live, claimed, ops);
  for (const LocalFile* f : untracked) {
    if (claimed.insert(f->key).second) ops.push_back(PendingOp::create(*f));
  }

  upload_total_ = std::count_if(ops.begin(), ops.end(), [](const PendingOp& p) { return !p.hash.empty(); });
  if (ops.size() > commit_batch_) ops.resize(commit_batch_);
  return ops;
}

void Client::upload_missing(const cancel::Context& ctx, const std::vector<PendingOp>& records) {
  std::vector<std::string> hashes;
  std::map<std::string, const PendingOp*> first;
  std::map<std::string, int64_t> files_of;  // how many files of the commit have each content
  for (const auto& p : records) {
    if (p.hash.empty()) continue;
    ++files_of[p.hash];
    if (first.count(p.hash)) continue;
    first[p.hash] = &p;
    hashes.push_back(p.hash);
  }
  // One count for the whole sync: the files of this commit and of those still to come after it.
  int64_t to_go = upload_total_;
  for (size_t i = 0; i < hashes.size(); i += kHashBatch) {
    std::vector<std::string> batch(hashes.begin() + static_cast<long>(i),
                                   hashes.begin() + static_cast<long>(std::min(hashes.size(), i + kHashBatch)));
    const auto lacking = remote_->missing(ctx, batch);
    for (size_t n = 0; n < lacking.size(); ++n) {
      const std::string& h = lacking[n];
      auto it = first.find(h);
      if (it == first.end()) continue;  // not one we asked about
      report(Progress::Stage::Uploading, to_go);
      to_go -= files_of[h];
      const PendingOp& rec = *it->second;
      std::string bytes;
      try {
        bytes = fs::read_file(full(rec.disk));
      } catch (const std::system_error& e) {
        throw errors::path_error("open", full(rec.disk), e);
      }
      if (hash_bytes(bytes) != h) throw errors::Error("syncclient: " + rec.path + " changed while syncing; will retry");
      remote_->upload(ctx, h, bytes);
      moved_ += static_cast<int64_t>(bytes.size());
    }
  }
}

size_t Client::apply_results(const apiclient::CommitResult& result, const std::vector<PendingOp>& records) {
  size_t applied = 0;
  for (const auto& r : result.results) {
    if (r.op_index < 0 || static_cast<size_t>(r.op_index) >= records.size()) continue;
    const PendingOp& p = records[static_cast<size_t>(r.op_index)];
    std::string id = r.file_id.str();
    if (p.kind == PendingOp::Kind::Create) {
      st_.files[id] = Entry{r.file_id, r.version_id, p.path, p.hash, false};
      ++applied;
      continue;
    }
    auto it = st_.files.find(id);
    if (it == st_.files.end()) continue;  // the server names a file we never sent
    ++applied;
    Entry& e = it->second;
    e.version_id = r.version_id;
    switch (p.kind) {
      case PendingOp::Kind::Update:
        e.hash = p.hash;
        e.deleted = false;
        break;
      case PendingOp::Kind::Rename:
        e.path = p.path;
        break;
      case PendingOp::Kind::Delete:
        e.hash.clear();
        e.deleted = true;
        break;
      case PendingOp::Kind::Create:
        break;
    }
  }
  return applied;
}

void Client::sync(const cancel::Context& ctx) {
  changed_.clear();
  conflicts_.clear();
  unwritable_.clear();
  show_reading_ = true;
  moved_ = 0;
  // Litter of a killed run beside the state file (the sync folder's is found by its scan).
  remove_stale_temps(stdfs::path(cplatform::abs_path(opt_.state_path)).parent_path().string(), started_);
  for (int idle = 0; idle < kMaxIdleRounds;) {
    const int64_t cursor = st_.cursor;
    pull(ctx);
    const bool pulled = st_.cursor != cursor;
    const auto ops = collect();
    if (ops.empty()) {
      state_file_.save(st_);
      return;
    }
    upload_missing(ctx, ops);
    std::vector<apiclient::CommitOp> sent;
    sent.reserve(ops.size());
    for (const auto& op : ops) sent.push_back(op.commit_op());
    auto outcome = remote_->commit(ctx, opt_.device_id, sent, rnd::uuid_v4());
    // Refused as a conflict: nothing applied; the next round pulls first.
    bool committed = false;
    if (outcome.result) {
      committed = apply_results(*outcome.result, ops) > 0;
      state_file_.save(st_);
    }
    idle = pulled || committed ? 0 : idle + 1;
  }
  throw errors::Error("syncclient: sync is stuck; changes keep conflicting");
}

}  // namespace korvel::syncclient
