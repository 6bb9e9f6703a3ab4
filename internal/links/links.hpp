#pragma once
// Links in note text (wiki links and Markdown links outside code) and their resolution to vault
// paths.
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace korvel::links {

struct Link {
  std::string target;   // what the link names, without heading
  std::string heading;  // text after "#", trimmed; may be empty
  int line = 0;         // 1-based
  bool embed = false;   // began with "!"
  bool markdown = false;
};

// The links of a note, line by line; within a line wiki links first, then Markdown links.
std::vector<Link> extract(std::string_view text);
// The links of Extract that may resolve to path (all that do, and some that do not), found
// without running the link patterns on lines that cannot hold such a link.
std::vector<Link> extract_for(std::string_view text, std::string_view path);

class Resolver {
 public:
  // The vault path a link of the note at from points to, or "" when nothing matches.
  std::string resolve(std::string_view from, const Link& link) const;

 private:
  friend Resolver new_resolver(const std::vector<std::string>& paths);

  std::unordered_map<std::string, std::string> by_key;
  std::unordered_map<std::string, std::vector<std::string>> by_name;
};

Resolver new_resolver(const std::vector<std::string>& paths);

// False only when the link certainly does not resolve to path, whatever the vault holds: a test
// cheap enough to run on every link of a vault before resolving the few that may.
bool may_resolve_to(const Link& link, std::string_view path);

// The keys an index of links by name files a path under: the key of its last part, and of that
// part without a final ".md" when it has one. A path that Resolve gives for a link shares one of
// these keys with the link's target (see link_name_keys).
std::vector<std::string> name_keys(std::string_view path);
// The name keys of what a link names, for such an index: empty for a link without a target (it
// leads to its own note); nothing when its target's last part is empty, "." or "..", which
// cleaning turns into a folder above, so that it may lead to a note of any name.
std::optional<std::vector<std::string>> link_name_keys(const Link& link);

// Go's path.Clean for "/"-separated paths.
std::string clean_path(std::string_view p);

}  // namespace korvel::links
