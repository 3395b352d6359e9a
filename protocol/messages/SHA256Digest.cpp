#include "messages/SHA256Digest.h"

#include <openssl/evp.h>

namespace Quintrel {

SHA256Digest::SHA256Digest() : EvpDigest(EVP_sha256(), DigestSize) {}

} // namespace Quintrel
