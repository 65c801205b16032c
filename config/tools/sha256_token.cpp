/*
 * Hashes bytes with GLib's SHA-256, Base64-encodes the digest and wraps it as a quoted 'sha256-…'
 * hash source, freeing GLib's checksum and string.
 */
#include "config/tools/sha256_token.h"

#include <glib.h>

namespace scrivlane::config {

std::string sha256_token(std::string_view bytes) {
  GChecksum* checksum = g_checksum_new(G_CHECKSUM_SHA256);
  g_checksum_update(checksum, reinterpret_cast<const guchar*>(bytes.data()), static_cast<gssize>(bytes.size()));
  guint8 digest[32];
  // Starts at the buffer size; the call sets it to the bytes written.
  gsize length = sizeof digest;
  g_checksum_get_digest(checksum, digest, &length);
  g_checksum_free(checksum);
  gchar* base64 = g_base64_encode(digest, length);
  std::string token = std::string("'sha256-") + base64 + "'";
  g_free(base64);
  return token;
}

}  // namespace scrivlane::config
