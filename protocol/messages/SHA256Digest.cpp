#include "messages/SHA256Digest.h"

#include <openssl/evp.h>

SHA256Digest::SHA256Digest() : EvpDigest(EVP_sha256(), DigestSize) {}
