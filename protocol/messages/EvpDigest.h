#pragma once

#include "messages/QntlExport.h"

#include <cstdint>
#include <memory>
#include <string>

struct evp_md_ctx_st;
struct evp_md_st;

namespace Quintrel {

// A running message digest over one OpenSSL EVP algorithm; MD5Digest and
// SHA256Digest pick the algorithm.
class QNTL_API EvpDigest {
public:
    EvpDigest(const EvpDigest& other);
    EvpDigest& operator=(const EvpDigest& other);
    ~EvpDigest();

    // Starts a new digest.
    void Reset();
    void Update(const std::string& data);
    void Update(const void* data, uint64_t size);
    // The digest as lower-case hex digits. The first call finalises; later
    // calls give the same digest until Reset. An Update after the digest
    // was taken starts a new digest.
    std::string GetDigest();
    // The digest bytes of the last finalisation (zero before the first).
    const unsigned char* Result() const { return _digest; }

    static constexpr std::size_t MaxDigestSize = 64;

protected:
    EvpDigest(const evp_md_st* algorithm, std::size_t size);

private:
    void Init();
    void Final();

    struct CtxFree {
        void operator()(evp_md_ctx_st* ctx) const;
    };
    const evp_md_st* _algorithm;
    std::size_t _size;
    std::unique_ptr<evp_md_ctx_st, CtxFree> _ctx;
    unsigned char _digest[MaxDigestSize] = {};
    bool _finalized = false;
};

} // namespace Quintrel

// Also reachable by its name alone.
using Quintrel::EvpDigest;
