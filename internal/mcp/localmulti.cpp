/*
 * Serves several vault folders through one backend by choosing a Local for each call and handing
 * the call on to it. The builder opens the folders in the given order and stops at the first
 * failure, so a MultiLocal exists only when all of its vaults opened. Each note operation then
 * goes through pick, which resolves the caller's text to a vault or throws before anything is
 * touched. Knowledge base and Drive calls have no local counterpart and throw NotAvailableError.
 */
#include "internal/mcp/localmulti.hpp"

#include <set>

#include "internal/text/quote.hpp"
#include "internal/vaultpath/vaultpath.hpp"

namespace korvel::mcp {

std::shared_ptr<MultiLocal> new_multi_local(const std::vector<LocalVault>& vaults) {
  std::set<std::string> seen;
  std::vector<std::shared_ptr<Local>> locals;
  for (const auto& v : vaults) {
    // insert reports false in second when the id is already in the set. Testing this before
    // new_local means a duplicate is reported as such even if its folder is missing.
    if (!seen.insert(v.id).second) throw errors::Error("mcp: vault ID " + text::quote(v.id) + " is given twice");
    std::shared_ptr<Local> l;
    try {
      l = Local::new_local(v.dir);
    } catch (const std::exception&) {
      // Adds the vault id to the failure, since with several folders the bare reason wouldn't tell
      // which one could not be opened.
      throw wrap("mcp: vault " + v.id, std::current_exception());
    }
    l->set_id(v.id);
    // An empty name is not passed on, so the Local keeps the name it already has.
    if (!v.name.empty()) l->set_name(v.name);
    locals.push_back(std::move(l));
  }
  return std::make_shared<MultiLocal>(std::move(locals));
}

// The returned reference points into a Local held by vaults_, so it is valid as long as this
// object keeps that vault. Callers must not hold it longer.
Local& MultiLocal::pick(const std::string& v) const {
  // Leaving the vault out is accepted only when there is exactly one to choose from; otherwise an
  // empty value goes through the lookups below like any other.
  if (v.empty() && vaults_.size() == 1) return *vaults_.front();
  // Ids are compared exactly and before names, over all vaults. If one vault has the id "Notes"
  // and another the name "Notes", the text "Notes" means the first of these.
  for (const auto& l : vaults_) {
    if (l->id() == v) return *l;
  }
  // Both sides go through the same key function, so "THREE" finds a vault named "three".
  const std::string key = vaultpath::key(v);
  Local* found = nullptr;
  int matches = 0;
  for (const auto& l : vaults_) {
    if (vaultpath::key(l->name()) == key) {
      if (!found) found = l.get();
      ++matches;
    }
  }
  // Names need not be unique, as only ids are checked when building. With vaults named "Notes" and
  // "notes", "NOTES" gives two matches and is refused, because taking the first could change the
  // wrong vault.
  if (matches > 1) {
    throw errors::Error("several vaults are named " + text::quote(v) + "; use the vault_id from list_vaults");
  }
  if (!found) throw errors::Error("unknown vault " + text::quote(v) + "; call list_vaults");
  return *found;
}

std::vector<Vault> MultiLocal::list_vaults() {
  std::vector<Vault> out;
  for (const auto& l : vaults_) out.push_back({l->id(), l->name()});
  return out;
}

// The Local is given its own id and not the caller's text, which may be a name or empty. The
// operations below follow the same pattern.
NoteInfo MultiLocal::create_note(const std::string& vault, const std::string& path, const std::string& content) {
  Local& l = pick(vault);
  return l.create_note(l.id(), path, content);
}
int64_t MultiLocal::delete_folder(const std::string& vault, const std::string& path) {
  Local& l = pick(vault);
  return l.delete_folder(l.id(), path);
}
void MultiLocal::delete_note(const std::string& vault, const std::string& path, const std::string& expected) {
  Local& l = pick(vault);
  l.delete_note(l.id(), path, expected);
}
std::vector<std::string> MultiLocal::link_sources(const std::string& vault, const std::string& path) {
  Local& l = pick(vault);
  return l.link_sources(l.id(), path);
}
std::vector<NoteInfo> MultiLocal::list_notes(const std::string& vault, const ListFilter& filter) {
  Local& l = pick(vault);
  return l.list_notes(l.id(), filter);
}
int64_t MultiLocal::move_folder(const std::string& vault, const std::string& path, const std::string& new_path) {
  Local& l = pick(vault);
  return l.move_folder(l.id(), path, new_path);
}
NoteInfo MultiLocal::move_note(const std::string& vault, const std::string& path, const std::string& new_path,
                              const std::string& expected) {
  Local& l = pick(vault);
  return l.move_note(l.id(), path, new_path, expected);
}
std::vector<std::string> MultiLocal::paths(const std::string& vault) {
  Local& l = pick(vault);
  return l.paths(l.id());
}
Note MultiLocal::read_note(const std::string& vault, const std::string& path) {
  Local& l = pick(vault);
  return l.read_note(l.id(), path);
}
std::vector<Hit> MultiLocal::search(const std::string& vault, const std::string& query, int limit) {
  Local& l = pick(vault);
  return l.search(l.id(), query, limit);
}
std::vector<TagCount> MultiLocal::tags(const std::string& vault) {
  Local& l = pick(vault);
  return l.tags(l.id());
}
NoteInfo MultiLocal::update_note(const std::string& vault, const std::string& path, const std::string& content,
                                const std::string& expected) {
  Local& l = pick(vault);
  return l.update_note(l.id(), path, content, expected);
}

std::vector<Passage> MultiLocal::search_knowledge_base(const std::vector<std::string>&, const std::string&, int) {
  throw NotAvailableError();
}
std::vector<DriveReference> MultiLocal::list_drive_references(const std::string&) { throw NotAvailableError(); }
DriveText MultiLocal::read_drive_reference(const std::string&, const std::string&) { throw NotAvailableError(); }

}  // namespace korvel::mcp
