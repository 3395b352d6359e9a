#pragma once

#include "messages/EvpDigest.h"

namespace Quintrel {

// SHA-256 of a byte sequence; peer authentication builds its proofs and
// tags with it.
class QNTL_API SHA256Digest : public EvpDigest {
public:
    SHA256Digest();
    static constexpr std::size_t DigestSize = 32;
};

} // namespace Quintrel

// Also reachable by its name alone.
using Quintrel::SHA256Digest;
