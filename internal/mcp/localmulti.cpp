#include "internal/mcp/localmulti.hpp"

#include <set>

#include "internal/text/quote.hpp"
#include "internal/vaultpath/vaultpath.hpp"

namespace korvel::mcp {

std::shared_ptr<MultiLocal> NewMultiLocal(const std::vector<LocalVault>& vaults) {
  std::set<std::string> seen;
  std::vector<std::shared_ptr<Local>> locals;
  for (const auto& v : vaults) {
    if (!seen.insert(v.ID).second) throw errors::Error("mcp: vault ID " + text::quote(v.ID) + " is given twice");
    std::shared_ptr<Local> l;
    try {
      l = Local::NewLocal(v.Dir);
    } catch (const std::exception&) {
      throw Wrap("mcp: vault " + v.ID, std::current_exception());
    }
    l->SetID(v.ID);
    if (!v.Name.empty()) l->SetName(v.Name);
    locals.push_back(std::move(l));
  }
  return std::make_shared<MultiLocal>(std::move(locals));
}

Local& MultiLocal::pick(const std::string& v) const {
  if (v.empty() && vaults_.size() == 1) return *vaults_.front();
  for (const auto& l : vaults_) {
    if (l->id() == v) return *l;
  }
  const std::string key = vaultpath::Key(v);
  Local* found = nullptr;
  int matches = 0;
  for (const auto& l : vaults_) {
    if (vaultpath::Key(l->name()) == key) {
      if (!found) found = l.get();
      ++matches;
    }
  }
  if (matches > 1) {
    throw errors::Error("several vaults are named " + text::quote(v) + "; use the vault_id from list_vaults");
  }
  if (!found) throw errors::Error("unknown vault " + text::quote(v) + "; call list_vaults");
  return *found;
}

std::vector<Vault> MultiLocal::ListVaults() {
  std::vector<Vault> out;
  for (const auto& l : vaults_) out.push_back({l->id(), l->name()});
  return out;
}

NoteInfo MultiLocal::CreateNote(const std::string& vault, const std::string& path, const std::string& content) {
  Local& l = pick(vault);
  return l.CreateNote(l.id(), path, content);
}
int64_t MultiLocal::DeleteFolder(const std::string& vault, const std::string& path) {
  Local& l = pick(vault);
  return l.DeleteFolder(l.id(), path);
}
void MultiLocal::DeleteNote(const std::string& vault, const std::string& path, const std::string& expected) {
  Local& l = pick(vault);
  l.DeleteNote(l.id(), path, expected);
}
std::vector<std::string> MultiLocal::LinkSources(const std::string& vault, const std::string& path) {
  Local& l = pick(vault);
  return l.LinkSources(l.id(), path);
}
std::vector<NoteInfo> MultiLocal::ListNotes(const std::string& vault, const ListFilter& filter) {
  Local& l = pick(vault);
  return l.ListNotes(l.id(), filter);
}
int64_t MultiLocal::MoveFolder(const std::string& vault, const std::string& path, const std::string& new_path) {
  Local& l = pick(vault);
  return l.MoveFolder(l.id(), path, new_path);
}
NoteInfo MultiLocal::MoveNote(const std::string& vault, const std::string& path, const std::string& new_path,
                              const std::string& expected) {
  Local& l = pick(vault);
  return l.MoveNote(l.id(), path, new_path, expected);
}
std::vector<std::string> MultiLocal::Paths(const std::string& vault) {
  Local& l = pick(vault);
  return l.Paths(l.id());
}
Note MultiLocal::ReadNote(const std::string& vault, const std::string& path) {
  Local& l = pick(vault);
  return l.ReadNote(l.id(), path);
}
std::vector<Hit> MultiLocal::Search(const std::string& vault, const std::string& query, int limit) {
  Local& l = pick(vault);
  return l.Search(l.id(), query, limit);
}
std::vector<TagCount> MultiLocal::Tags(const std::string& vault) {
  Local& l = pick(vault);
  return l.Tags(l.id());
}
NoteInfo MultiLocal::UpdateNote(const std::string& vault, const std::string& path, const std::string& content,
                                const std::string& expected) {
  Local& l = pick(vault);
  return l.UpdateNote(l.id(), path, content, expected);
}

std::vector<Passage> MultiLocal::SearchKnowledgeBase(const std::vector<std::string>&, const std::string&, int) {
  throw NotAvailableError();
}
std::vector<DriveReference> MultiLocal::ListDriveReferences(const std::string&) { throw NotAvailableError(); }
DriveText MultiLocal::ReadDriveReference(const std::string&, const std::string&) { throw NotAvailableError(); }

}  // namespace korvel::mcp
