#pragma once

#include "messages/QntlExport.h"

#include <cstddef>
#include <string>

namespace Quintrel {

// Bytes from the operating system's cryptographic generator (OpenSSL
// RAND_bytes). Nonces, verification codes and anything else an attacker
// must not guess come from here, never from Quintrel::Random.
//
// Fills `size` bytes at `out`; false when the generator could not deliver
// (then the buffer must not be used).
QNTL_API bool SecureRandomBytes(void* out, std::size_t size);

// `size` secure random bytes; throws std::runtime_error when the generator
// cannot deliver, since a caller that needs a secret cannot go on without.
QNTL_API std::string SecureRandomBytes(std::size_t size);

} // namespace Quintrel
