#pragma once
// What the backlinks of a note need to know of a whole vault, kept between calls: every path (for
// the resolver) and, for each Markdown note, the names its links may point to. Finding a note's
// backlinks then reads only the few notes whose links may name it, instead of every note.
//
// The folder's change events keep it exact: before each answer the watcher hands over every change
// finished so far, and the paths they name are walked and read again. Notes the index points to are
// still read at the time of the call, so the lines reported are the notes' lines now.
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "internal/links/links.hpp"

namespace korvel::watch {
class FolderWatcher;
}

namespace korvel::mcp {

class Local;

struct LinkSources {
  std::vector<std::string> notes;                   // may link to the path; walk order, the path left out
  std::shared_ptr<const links::Resolver> resolver;  // over every path of the vault
};

// Paths in the order a walk lists them: part by part, each part compared byte by byte.
struct WalkOrder {
  using is_transparent = void;
  bool operator()(std::string_view a, std::string_view b) const;
};

class LinkIndex {
 public:
  // Starts watching the vault's folder, then reads every note. Nothing when the folder's changes
  // cannot be followed: it lies on a network or FUSE file system (other machines' changes raise no
  // events here), or it cannot be watched.
  static std::shared_ptr<LinkIndex> open(const Local& vault);
  ~LinkIndex();
  LinkIndex(const LinkIndex&) = delete;
  LinkIndex& operator=(const LinkIndex&) = delete;

  // The notes that may link to path as the folder is now. Nothing once the index has lost track of
  // the folder (the watch failed or ended); it is then of no further use.
  std::optional<LinkSources> sources_for(const std::string& path);

 private:
  explicit LinkIndex(const Local& vault);
  // A name key is kept as its hash: two names that share one only make one more note to read.
  struct Names {
    std::vector<size_t> keys;  // hashes of the name keys of the note's links (links::link_name_keys)
    bool any = false;          // a link that may lead to a note of any name
  };
  using Files = std::map<std::string, Names, WalkOrder>;
  using Notes = std::vector<const std::string*>;  // keys of files_; put in order when answered

  Names names_of(const std::string& path) const;
  // Walks and reads again what is now at each changed path (and below it). Holds mu_.
  void refresh(const std::set<std::string, WalkOrder>& changed);

  const Local& vault_;
  std::mutex mu_;  // guards files_, by_name_, any_name_ and resolver_; taken before changes_mu_
  Files files_;    // every path of the vault, with the link names of each Markdown note
  std::unordered_map<size_t, Notes> by_name_;         // name key's hash -> notes with a link of that name
  std::unordered_set<const std::string*> any_name_;   // notes with a link that may lead anywhere
  std::shared_ptr<const links::Resolver> resolver_;   // null once the paths changed
  std::mutex changes_mu_;                             // guards changed_ and lost_
  std::set<std::string, WalkOrder> changed_;          // paths named by events not yet applied
  bool lost_ = false;                                 // the watch failed or ended
  std::unique_ptr<watch::FolderWatcher> watcher_;     // last: stopped before what its callback uses goes
};

}  // namespace korvel::mcp
