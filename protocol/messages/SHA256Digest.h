#pragma once

#include "messages/EvpDigest.h"

// SHA-256 of a byte sequence; peer authentication builds its proofs and
// tags with it.
class QNTL_API SHA256Digest : public EvpDigest {
public:
    SHA256Digest();
    static constexpr std::size_t DigestSize = 32;
};
