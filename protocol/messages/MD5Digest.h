#pragma once

#include "messages/QntlExport.h"

#include <cstdint>
#include <memory>
#include <string>

struct evp_md_ctx_st;

// MD5 of a byte sequence, as the file-transfer checksums use it. Not for
// anything that needs collision resistance.
class QNTL_API MD5Digest {
public:
    MD5Digest();
    MD5Digest(const MD5Digest& other);
    MD5Digest& operator=(const MD5Digest& other);
    ~MD5Digest();

    // Starts a new digest.
    void Reset();
    void Update(const std::string& data);
    void Update(const void* data, uint64_t size);
    // The digest as 32 lower-case hex digits. The first call finalises;
    // later calls give the same digest until Reset. An Update after the
    // digest was taken starts a new digest.
    std::string GetDigest();

    static constexpr std::size_t DigestSize = 16;

private:
    void Init();
    void Final();

    struct CtxFree {
        void operator()(evp_md_ctx_st* ctx) const;
    };
    std::unique_ptr<evp_md_ctx_st, CtxFree> _ctx;
    unsigned char _digest[DigestSize] = {};
    bool _finalized = false;
};
