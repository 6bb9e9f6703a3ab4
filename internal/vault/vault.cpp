/*
 * Keeps the vault service's error values in one static object that init() builds early by calling
 * errors().
 */
#include "internal/vault/vault.hpp"

namespace korvel::vault {

const Errors& errors() {
  using K = errs::Kind;
  // Built on the first call, even when threads race; callers share this one object.
  static const Errors e{
      .blob_not_found = {K::NotFound, "blob_not_found", "no such file content in this vault"},
      .forbidden = {K::Forbidden, "forbidden", "you do not have permission to do this"},
      .vault_name_taken = {K::Conflict, "vault_name_taken", "you already have a vault with this name"},
      .restriction_not_found = errors::Error("restriction not found"),
      .vault_not_found = errors::Error("vault not found"),
  };
  return e;
}

void init() { errors(); }

}  // namespace korvel::vault
