#pragma once
// Several vault folders served together, each a Local, chosen per request by id or name.
#include <memory>
#include <vector>

#include "internal/mcp/local.hpp"

namespace korvel::mcp {

class MultiLocal : public Backend {
 public:
  explicit MultiLocal(std::vector<std::shared_ptr<Local>> vaults) : vaults_(std::move(vaults)) {}

  // The vault for an id, else for a name compared by simple case folding; throws the choice errors.
  Local& pick(const std::string& v) const;
  const std::vector<std::shared_ptr<Local>>& vaults() const { return vaults_; }

  NoteInfo CreateNote(const std::string& vault, const std::string& path, const std::string& content) override;
  int64_t DeleteFolder(const std::string& vault, const std::string& path) override;
  void DeleteNote(const std::string& vault, const std::string& path, const std::string& expected) override;
  std::string Kind() const override { return "local"; }
  std::vector<std::string> LinkSources(const std::string& vault, const std::string& path) override;
  std::vector<DriveReference> ListDriveReferences(const std::string& vault) override;
  std::vector<NoteInfo> ListNotes(const std::string& vault, const ListFilter& filter) override;
  std::vector<Vault> ListVaults() override;
  int64_t MoveFolder(const std::string& vault, const std::string& path, const std::string& new_path) override;
  NoteInfo MoveNote(const std::string& vault, const std::string& path, const std::string& new_path,
                    const std::string& expected) override;
  std::vector<std::string> Paths(const std::string& vault) override;
  DriveText ReadDriveReference(const std::string& vault, const std::string& ref) override;
  Note ReadNote(const std::string& vault, const std::string& path) override;
  std::vector<Hit> Search(const std::string& vault, const std::string& query, int limit) override;
  std::vector<Passage> SearchKnowledgeBase(const std::vector<std::string>& vaults, const std::string& query,
                                           int limit) override;
  std::vector<TagCount> Tags(const std::string& vault) override;
  NoteInfo UpdateNote(const std::string& vault, const std::string& path, const std::string& content,
                      const std::string& expected) override;

 private:
  std::vector<std::shared_ptr<Local>> vaults_;
};

// Builds a Local per vault in order: a repeated id fails before its folder is looked at.
std::shared_ptr<MultiLocal> NewMultiLocal(const std::vector<LocalVault>& vaults);

}  // namespace korvel::mcp
