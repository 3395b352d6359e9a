#pragma once

#include "Types/Export.h"
#include "Types/ValueTypes.h"

#include <array>
#include <cstddef>
#include <cstdint>

namespace XModel {

class MemoryStream;

// A checksum over the bytes of a model stream; the result replaces the
// block's contents.
class XMODEL_API IHashAlgorithm {
public:
    virtual MBlock& compute(MBlock& block, MemoryStream& stream) = 0;
    virtual std::int32_t digestSize() const = 0;
    virtual ~IHashAlgorithm();
};

// 32-bit FNV-1a, most significant byte first. Each byte enters the hash
// sign-extended to 32 bits, so bytes from 0x80 on differ from the published
// FNV-1a; the checksums hosts keep were made this way.
class XMODEL_API Hashfnv1a : public IHashAlgorithm {
public:
    MBlock& compute(MBlock& block, MemoryStream& stream) override;
    std::int32_t digestSize() const override { return 4; }

    static std::uint32_t hash(const unsigned char* bytes, std::size_t count) noexcept;
};

// MD5 of RFC 1321. One object may hash many streams one after another; it
// is not for two threads at once.
class XMODEL_API Hashmd5 : public IHashAlgorithm {
public:
    Hashmd5();
    MBlock& compute(MBlock& block, MemoryStream& stream) override;
    std::int32_t digestSize() const override { return 16; }

    // The digest of a byte range, the same as compute over a stream holding it.
    std::array<unsigned char, 16> digest(const unsigned char* bytes, std::size_t count);

private:
    void reset();
    void compress(const unsigned char* block);

    std::uint32_t a_, b_, c_, d_;
    std::uint32_t blockLength_ = 64;
    unsigned char buffer_[64] = {};
};

} // namespace XModel
