#include "messages/MD5Digest.h"

#include <openssl/evp.h>

namespace Quintrel {

MD5Digest::MD5Digest() : EvpDigest(EVP_md5(), DigestSize) {}

} // namespace Quintrel
