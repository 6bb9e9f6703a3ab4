#include "internal/mcp/linkindex.hpp"

#include <linux/magic.h>
#include <sys/vfs.h>

#include <algorithm>

#include "common/watcher.hpp"
#include "internal/mcp/local.hpp"
#include "internal/mcp/parallel.hpp"
#include "internal/vaultpath/vaultpath.hpp"

namespace korvel::mcp {

namespace {

// Changes waiting beyond this many paths are applied as one walk of the whole vault.
constexpr size_t kMaxChangedPaths = 4096;

bool under_or_at(std::string_view path, std::string_view top) {
  return top.empty() || path == top || (path.starts_with(top) && path.size() > top.size() && path[top.size()] == '/');
}

// Whether changes made to files in the folder raise change events on this machine: not so on
// network file systems (changes from other machines) nor on FUSE ones (whatever backs them).
bool changes_raise_events(const std::filesystem::path& folder) {
  struct statfs st {};
  if (::statfs(folder.c_str(), &st) != 0) return false;
  constexpr unsigned long kFuse = 0x65735546, kCifs = 0xFF534D42, kSmb2 = 0xFE534D42, kCeph = 0x00C36400;
  switch (static_cast<unsigned long>(st.f_type)) {
    case NFS_SUPER_MAGIC:
    case SMB_SUPER_MAGIC:
    case kCifs:
    case kSmb2:
    case V9FS_MAGIC:
    case AFS_SUPER_MAGIC:
    case CODA_SUPER_MAGIC:
    case kCeph:
    case kFuse:
      return false;
    default:
      return true;
  }
}

}  // namespace

bool WalkOrder::operator()(std::string_view a, std::string_view b) const {
  // A folder's files come right after the folder's own name, before any name that continues it.
  const size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    const unsigned char x = a[i] == '/' ? 0 : static_cast<unsigned char>(a[i]);
    const unsigned char y = b[i] == '/' ? 0 : static_cast<unsigned char>(b[i]);
    if (x != y) return x < y;
  }
  return a.size() < b.size();
}

std::shared_ptr<LinkIndex> LinkIndex::open(const Local& vault) {
  if (!changes_raise_events(vault.root())) return nullptr;
  std::shared_ptr<LinkIndex> index(new LinkIndex(vault));
  watch::Options options;
  options.skip_dir = skip_watch_dir;
  // A folder that could not be watched (the system's watch limit) would change unseen.
  options.on_error = [raw = index.get()](const std::string&) {
    std::lock_guard lock(raw->changes_mu_);
    raw->lost_ = true;
  };
  try {
    index->watcher_ = std::make_unique<watch::FolderWatcher>(
        vault.root(),
        [raw = index.get()](const std::vector<watch::Event>& batch) {
          std::lock_guard lock(raw->changes_mu_);
          for (const auto& e : batch) {
            if (e.kind == watch::EventKind::RootGone) raw->lost_ = true;
            raw->changed_.insert(e.path);  // "" (the root: an overflow) walks everything again
          }
          if (raw->changed_.size() > kMaxChangedPaths) raw->changed_ = {""};
        },
        options);
  } catch (const watch::WatchError&) {
    return nullptr;
  }
  // Watching began first, so a change made while the notes are read is applied again later.
  std::lock_guard lock(index->mu_);
  index->refresh({""});
  return index;
}

LinkIndex::LinkIndex(const Local& vault) : vault_(vault) {}

LinkIndex::~LinkIndex() = default;

LinkIndex::Names LinkIndex::names_of(const std::string& path) const {
  Names names;
  if (vaultpath::Kind(path) != "markdown") return names;
  const auto text = vault_.scan_read(path);
  // Unreadable or too large: a backlink scan passes over it too. Every link begins with "[".
  if (!text || text->find('[') == std::string_view::npos) return names;
  for (const auto& link : links::extract(*text)) {
    if (auto keys = links::link_name_keys(link)) {
      for (const auto& k : *keys) names.keys.push_back(std::hash<std::string>()(k));
    } else {
      names.any = true;
    }
  }
  std::sort(names.keys.begin(), names.keys.end());
  names.keys.erase(std::unique(names.keys.begin(), names.keys.end()), names.keys.end());
  return names;
}

void LinkIndex::refresh(const std::set<std::string, WalkOrder>& changed) {
  // A path below another changed one is walked with it.
  std::vector<std::string> tops;
  for (const auto& p : changed) {
    if (tops.empty() || !under_or_at(p, tops.back())) tops.push_back(p);
  }
  std::vector<std::string> found;
  bool paths_changed = false;
  for (const auto& top : tops) {
    std::vector<std::string> now = vault_.walk_paths_under(top);
    size_t kept = 0;
    for (auto it = files_.lower_bound(top); it != files_.end() && under_or_at(it->first, top);) {
      paths_changed |= kept >= now.size() || now[kept] != it->first;
      ++kept;
      for (const size_t k : it->second.keys) {
        auto entry = by_name_.find(k);
        auto& notes = entry->second;
        if (const auto at = std::find(notes.begin(), notes.end(), &it->first); at != notes.end()) notes.erase(at);
        if (notes.empty()) by_name_.erase(entry);
      }
      any_name_.erase(&it->first);
      it = files_.erase(it);
    }
    paths_changed |= kept != now.size();
    std::move(now.begin(), now.end(), std::back_inserter(found));
  }
  std::vector<Names> names(found.size());
  parallel_for(found.size(), [&](size_t i) {
    try {
      names[i] = names_of(found[i]);
    } catch (...) {
    }
  });
  // found is in walk order, so each path goes right after the one before (when nothing is between).
  if (by_name_.empty()) by_name_.reserve(found.size());
  auto hint = files_.begin();
  for (size_t i = 0; i < found.size(); ++i) {
    const size_t before = files_.size();
    const auto it = files_.emplace_hint(hint, std::move(found[i]), std::move(names[i]));
    hint = std::next(it);
    if (files_.size() == before) continue;
    for (const size_t k : it->second.keys) by_name_[k].push_back(&it->first);
    if (it->second.any) any_name_.insert(&it->first);
  }
  if (paths_changed) resolver_.reset();
}

std::optional<LinkSources> LinkIndex::sources_for(const std::string& path) {
  if (!watcher_->settle()) return std::nullopt;
  std::lock_guard lock(mu_);
  std::set<std::string, WalkOrder> changed;
  {
    std::lock_guard changes(changes_mu_);
    if (lost_) return std::nullopt;
    changed.swap(changed_);
  }
  try {
    if (!changed.empty()) refresh(changed);
    if (!resolver_) {
      std::vector<std::string> all;
      all.reserve(files_.size());
      for (const auto& f : files_) all.push_back(f.first);
      resolver_ = std::make_shared<const links::Resolver>(links::new_resolver(all));
    }
  } catch (...) {
    // Changes half applied (a cancelled call): this index no longer matches the folder.
    std::lock_guard changes(changes_mu_);
    lost_ = true;
    throw;
  }
  Notes notes(any_name_.begin(), any_name_.end());
  for (const auto& k : links::name_keys(path)) {
    if (auto it = by_name_.find(std::hash<std::string>()(k)); it != by_name_.end()) {
      notes.insert(notes.end(), it->second.begin(), it->second.end());
    }
  }
  std::sort(notes.begin(), notes.end(), [](const std::string* a, const std::string* b) { return WalkOrder()(*a, *b); });
  notes.erase(std::unique(notes.begin(), notes.end()), notes.end());
  LinkSources out;
  out.notes.reserve(notes.size());
  for (const std::string* n : notes) {
    if (*n != path) out.notes.push_back(*n);
  }
  out.resolver = resolver_;
  return out;
}

}  // namespace korvel::mcp
