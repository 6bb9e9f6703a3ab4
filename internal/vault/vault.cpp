#include "internal/vault/vault.hpp"

namespace korvel::vault {

const Errors& errors() {
  using K = errs::Kind;
  static const Errors e{
      .BlobNotFound = {K::NotFound, "blob_not_found", "no such file content in this vault"},
      .Forbidden = {K::Forbidden, "forbidden", "you do not have permission to do this"},
      .VaultNameTaken = {K::Conflict, "vault_name_taken", "you already have a vault with this name"},
      .RestrictionNotFound = errors::Error("restriction not found"),
      .VaultNotFound = errors::Error("vault not found"),
  };
  return e;
}

void init() { errors(); }

}  // namespace korvel::vault
