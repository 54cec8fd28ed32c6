/*
 * Seals and opens blobs with libsodium's secretbox under a key kept in a private file. Protecting
 * creates that key when it is absent and draws a new nonce; unprotecting checks the blob's shape
 * first and only ever loads an existing key. The key is read from the file again on each call, and
 * the object itself keeps just the paths.
 */
#include "platform/data_protection.hpp"

#include <sodium.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <string_view>

#include "core/random.hpp"
#include "platform/private_file.hpp"

namespace lm::platform {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kMagic = "LMP1";
// 4 + 24 = 28 bytes; with the 16-byte authentication tag the smallest valid blob is 44 bytes,
// which holds an empty input.
constexpr std::size_t kHeader = kMagic.size() + crypto_secretbox_NONCEBYTES;
static_assert(crypto_secretbox_KEYBYTES == 32 && crypto_secretbox_NONCEBYTES == 24);

// Absent and Refused stay apart because only Absent may lead to a new key; a file that fails the
// checks stops the call instead.
enum class KeyRead { Loaded, Absent, Refused };

// Reads the key only from a regular 32-byte file of ours that nobody else may read.
KeyRead read_key(const fs::path& file, Secret<32>& key) {
  auto read = read_private_file(file, key.size());
  if (!read) return KeyRead::Refused;
  if (read->found == PrivateFileRead::Found::Absent) return KeyRead::Absent;
  // The mask covers the group and other bits: 0600 & 077 is 0 and passes, 0640 & 077 is 040 and is
  // refused.
  if (read->found != PrivateFileRead::Found::Read || read->bytes.size() != key.size() || (read->mode & 077) != 0) {
    return KeyRead::Refused;
  }
  std::copy(read->bytes.data(), read->bytes.data() + key.size(), key.data());
  return KeyRead::Loaded;
}

// The existing key, or a new one stored first (a racing creator's key wins).
bool load_or_create_key(const Paths& paths, Secret<32>& key) {
  auto dir = paths.config_dir();
  if (!dir) return false;
  auto file = *dir / kProtectionKeyFile;
  switch (read_key(file, key)) {
    case KeyRead::Loaded: return true;
    case KeyRead::Refused: return false;
    case KeyRead::Absent: break;
  }
  if (!paths.ensure_config_dir()) return false;
  Secret<32> fresh;
  if (!fill_random(fresh.span())) return false;
  auto created = create_private_file_once(file, fresh.span());
  if (!created) return false;
  // Reads the file back instead of using fresh, since the stored key may be another creator's, and
  // a blob sealed under an unstored key could not be opened again.
  return read_key(file, key) == KeyRead::Loaded;
}

bool load_key(const Paths& paths, Secret<32>& key) {
  auto dir = paths.config_dir();
  return dir && read_key(*dir / kProtectionKeyFile, key) == KeyRead::Loaded;
}

bool sodium_ready() {
  // The static is initialised once even with concurrent callers, and a failure is remembered as
  // well.
  static const bool ready = sodium_init() >= 0;
  return ready;
}

}  // namespace

Result<std::vector<std::uint8_t>> KeyFileProtection::protect(std::span<const std::uint8_t> plain) {
  Secret<32> key;
  if (!sodium_ready() || !load_or_create_key(paths_, key)) return fail(kProtectionFailed);
  std::vector<std::uint8_t> blob(kHeader + crypto_secretbox_MACBYTES + plain.size());
  std::memcpy(blob.data(), kMagic.data(), kMagic.size());
  std::span<std::uint8_t> nonce(blob.data() + kMagic.size(), crypto_secretbox_NONCEBYTES);
  // Each blob needs its own nonce: repeating one under the same key would break secretbox's
  // secrecy.
  if (!fill_random(nonce)) return fail(kProtectionFailed);
  // libsodium must never see a null pointer, even for an empty input.
  static const std::uint8_t kEmpty = 0;
  const std::uint8_t* in = plain.empty() ? &kEmpty : plain.data();
  if (crypto_secretbox_easy(blob.data() + kHeader, in, plain.size(), nonce.data(), key.data()) != 0) {
    return fail(kProtectionFailed);
  }
  return blob;
}

Result<SecretBuffer> KeyFileProtection::unprotect(std::span<const std::uint8_t> blob) {
  // The size test comes first so that std::equal stays within the blob and the subtraction that
  // sizes plain cannot wrap below zero.
  if (blob.size() < kHeader + crypto_secretbox_MACBYTES ||
      !std::equal(kMagic.begin(), kMagic.end(), blob.begin())) {
    return fail(kProtectionFailed);
  }
  Secret<32> key;
  if (!sodium_ready() || !load_key(paths_, key)) return fail(kProtectionFailed);
  SecretBuffer plain(blob.size() - kHeader - crypto_secretbox_MACBYTES);
  std::uint8_t scratch = 0;
  std::uint8_t* out = plain.empty() ? &scratch : plain.data();
  // Checks the tag before it yields any bytes, so a changed nonce, a changed ciphertext or a
  // different key fails here.
  if (crypto_secretbox_open_easy(out, blob.data() + kHeader, blob.size() - kHeader, blob.data() + kMagic.size(),
                                 key.data()) != 0) {
    return fail(kProtectionFailed);
  }
  return plain;
}

}  // namespace lm::platform
