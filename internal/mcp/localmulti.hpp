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

  NoteInfo create_note(const std::string& vault, const std::string& path, const std::string& content) override;
  int64_t delete_folder(const std::string& vault, const std::string& path) override;
  void delete_note(const std::string& vault, const std::string& path, const std::string& expected) override;
  std::string kind() const override { return "local"; }
  std::vector<std::string> link_sources(const std::string& vault, const std::string& path) override;
  std::vector<DriveReference> list_drive_references(const std::string& vault) override;
  std::vector<NoteInfo> list_notes(const std::string& vault, const ListFilter& filter) override;
  std::vector<Vault> list_vaults() override;
  int64_t move_folder(const std::string& vault, const std::string& path, const std::string& new_path) override;
  NoteInfo move_note(const std::string& vault, const std::string& path, const std::string& new_path,
                    const std::string& expected) override;
  std::vector<std::string> paths(const std::string& vault) override;
  DriveText read_drive_reference(const std::string& vault, const std::string& ref) override;
  Note read_note(const std::string& vault, const std::string& path) override;
  std::vector<Hit> search(const std::string& vault, const std::string& query, int limit) override;
  std::vector<Passage> search_knowledge_base(const std::vector<std::string>& vaults, const std::string& query,
                                           int limit) override;
  std::vector<TagCount> tags(const std::string& vault) override;
  NoteInfo update_note(const std::string& vault, const std::string& path, const std::string& content,
                      const std::string& expected) override;

 private:
  std::vector<std::shared_ptr<Local>> vaults_;
};

// Builds a Local per vault in order: a repeated id fails before its folder is looked at.
std::shared_ptr<MultiLocal> new_multi_local(const std::vector<LocalVault>& vaults);

}  // namespace korvel::mcp
