#pragma once

#include "messages/QntlExport.h"

#include <cstdint>
#include <memory>
#include <string>

struct evp_md_ctx_st;

// SHA-256 of a byte sequence; peer authentication builds its proofs and
// tags with it.
class QNTL_API SHA256Digest {
public:
    SHA256Digest();
    SHA256Digest(const SHA256Digest& other);
    SHA256Digest& operator=(const SHA256Digest& other);
    ~SHA256Digest();

    // Starts a new digest.
    void Reset();
    void Update(const std::string& data);
    void Update(const void* data, uint64_t size);
    // The digest as 64 lower-case hex digits. The first call finalises;
    // later calls give the same digest until Reset. An Update after the
    // digest was taken starts a new digest.
    std::string GetDigest();
    // The 32 digest bytes of the last finalisation (zero before the first).
    const unsigned char* Result() const { return _digest; }

    static constexpr std::size_t DigestSize = 32;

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
