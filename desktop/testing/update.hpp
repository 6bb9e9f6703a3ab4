/*
 * Produces signed update material in memory, so tests need no stored keys or packages. A Signer
 * makes an Ed25519 key pair when constructed and then gives out the public key and signatures in
 * minisign's text form, wrapped in one more layer of base64. Separately, archive_of() turns a list
 * of entries into package bytes that can be passed to sign(), and error_of() turns a thrown error
 * into text to compare.
 */
#pragma once
// For tests of updates: minisign key pairs made on the spot, signatures as the release tooling
// writes them, packages (gzip-compressed tar archives) of any entries, and the text of the error a
// call throws.
#include <archive.h>
#include <archive_entry.h>
#include <openssl/evp.h>

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace korvel::desktop::testing {

inline std::string b64(std::string_view bytes) {
  // Base64 gives 4 characters for each started group of 3 bytes, and EVP_EncodeBlock also writes a
  // closing NUL. For 10 bytes that is 4 * 4 + 1 = 17, and the resize to the returned 16 drops the
  // NUL.
  std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
  const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
  out.resize(static_cast<std::size_t>(n));
  return out;
}

// A minisign key pair made for the test, and signatures as the release tooling writes them.
class Signer {
 public:
  // The id goes unchanged into the key and signature blobs, where minisign has a field of 8 bytes,
  // so a custom id should be 8 characters long.
  explicit Signer(std::string key_id = "12345678") : key_id_(std::move(key_id)) {
    EVP_PKEY* key = nullptr;
    std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)> ctx(EVP_PKEY_CTX_new_id(EVP_PKEY_ED25519, nullptr),
                                                                   &EVP_PKEY_CTX_free);
    EVP_PKEY_keygen_init(ctx.get());
    EVP_PKEY_keygen(ctx.get(), &key);
    key_.reset(key);
  }

  std::string pubkey() const {
    std::string raw(32, '\0');
    std::size_t size = raw.size();
    EVP_PKEY_get_raw_public_key(key_.get(), reinterpret_cast<unsigned char*>(raw.data()), &size);
    // The inner blob is 2 bytes of algorithm, 8 of key id and 32 of key: 42 bytes, or 56 base64
    // characters. The outer b64 then encodes the whole two-line text.
    return b64("untrusted comment: minisign public key " + key_id_ + "\n" + b64("Ed" + key_id_ + raw) + "\n");
  }

  std::string sign(std::string_view data, bool prehashed = true, std::string comment = "timestamp:1\tfile:korvel") const {
    std::string message(data);
    // In prehashed mode the 64-byte BLAKE2b digest is signed in place of the data, and the "ED"
    // tag tells a verifier so. Otherwise the data itself is signed under "Ed".
    if (prehashed) {
      unsigned char digest[64];
      unsigned int n = 0;
      EVP_Digest(data.data(), data.size(), digest, &n, EVP_blake2b512(), nullptr);
      message.assign(reinterpret_cast<const char*>(digest), n);
    }
    const std::string sig = raw_sign(message);
    // The second signature covers the first one together with the trusted comment, so changing
    // either breaks it.
    const std::string global = raw_sign(sig + comment);
    return b64("untrusted comment: signature from minisign secret key\n" + b64((prehashed ? "ED" : "Ed") + key_id_ + sig) +
               "\ntrusted comment: " + comment + "\n" + b64(global) + "\n");
  }

 private:
  std::string raw_sign(std::string_view message) const {
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    // Ed25519 does its own hashing, so no digest may be named here, and it signs in one call
    // instead of in updates.
    EVP_DigestSignInit(ctx.get(), nullptr, nullptr, nullptr, key_.get());
    std::string sig(64, '\0');
    std::size_t size = sig.size();
    EVP_DigestSign(ctx.get(), reinterpret_cast<unsigned char*>(sig.data()), &size,
                   reinterpret_cast<const unsigned char*>(message.data()), message.size());
    return sig;
  }

  std::string key_id_;
  std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key_{nullptr, &EVP_PKEY_free};
};

// Exceptions not derived from std::runtime_error pass through to the test.
inline std::string error_of(const std::function<void()>& fn) {
  try {
    fn();
  } catch (const std::runtime_error& e) {
    return e.what();
  }
  return "<no error>";
}

// A name and content are enough for a regular file. Size and data are chosen by type, so a
// symbolic link needs AE_IFLNK set besides its link target.
struct Entry {
  std::string name;
  std::string content;
  int mode = 0644;
  unsigned type = AE_IFREG;
  std::string link;      // target of a symbolic link
  std::string hardlink;  // earlier entry a hard link names
};

// A gzip-compressed tar archive of the entries, as any tar tool could write it.
inline std::string archive_of(const std::vector<Entry>& entries) {
  std::string out;
  std::unique_ptr<archive, decltype(&archive_write_free)> a(archive_write_new(), &archive_write_free);
  archive_write_add_filter_gzip(a.get());
  archive_write_set_format_pax_restricted(a.get());
  archive_write_open2(
      a.get(), &out, nullptr,
      [](archive*, void* user, const void* buffer, size_t length) -> la_ssize_t {
        // Returning the full length tells libarchive that the whole block was taken.
        static_cast<std::string*>(user)->append(static_cast<const char*>(buffer), length);
        return static_cast<la_ssize_t>(length);
      },
      nullptr, nullptr);
  for (const auto& e : entries) {
    std::unique_ptr<archive_entry, decltype(&archive_entry_free)> entry(archive_entry_new(), &archive_entry_free);
    archive_entry_set_pathname(entry.get(), e.name.c_str());
    archive_entry_set_filetype(entry.get(), e.type);
    archive_entry_set_perm(entry.get(), e.mode);
    if (!e.link.empty()) archive_entry_set_symlink(entry.get(), e.link.c_str());
    if (!e.hardlink.empty()) archive_entry_set_hardlink(entry.get(), e.hardlink.c_str());
    // Links and other special entries carry no data in the archive, so their size must be 0
    // whatever content holds.
    archive_entry_set_size(entry.get(), e.type == AE_IFREG && e.hardlink.empty() ? e.content.size() : 0);
    archive_write_header(a.get(), entry.get());
    if (e.type == AE_IFREG && e.hardlink.empty()) archive_write_data(a.get(), e.content.data(), e.content.size());
  }
  // Closing pushes the end of the archive and the last compressed bytes into out, so it must come
  // before the return.
  archive_write_close(a.get());
  return out;
}

}  // namespace korvel::desktop::testing
