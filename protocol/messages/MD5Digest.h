#pragma once

#include "messages/EvpDigest.h"

namespace Quintrel {

// MD5 of a byte sequence, as the file-transfer checksums use it. Not for
// anything that needs collision resistance.
class QNTL_API MD5Digest : public EvpDigest {
public:
    MD5Digest();
    static constexpr std::size_t DigestSize = 16;
};

} // namespace Quintrel

// Also reachable by its name alone.
using Quintrel::MD5Digest;
