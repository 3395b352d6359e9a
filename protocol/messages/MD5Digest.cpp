#include "messages/MD5Digest.h"

#include <openssl/evp.h>

#include <cstring>
#include <new>
#include <stdexcept>

namespace {

std::string Hex(const unsigned char* bytes, std::size_t size)
{
    static const char digits[] = "0123456789abcdef";
    std::string out(size * 2, '0');
    for (std::size_t i = 0; i < size; ++i) {
        out[2 * i] = digits[bytes[i] >> 4];
        out[2 * i + 1] = digits[bytes[i] & 0x0f];
    }
    return out;
}

} // namespace

void MD5Digest::CtxFree::operator()(evp_md_ctx_st* ctx) const
{
    EVP_MD_CTX_free(ctx);
}

MD5Digest::MD5Digest() : _ctx(EVP_MD_CTX_new())
{
    if (!_ctx)
        throw std::bad_alloc();
    Init();
}

MD5Digest::MD5Digest(const MD5Digest& other) : _ctx(EVP_MD_CTX_new()), _finalized(other._finalized)
{
    if (!_ctx)
        throw std::bad_alloc();
    std::memcpy(_digest, other._digest, sizeof _digest);
    if (EVP_MD_CTX_copy_ex(_ctx.get(), other._ctx.get()) != 1)
        Init();
}

MD5Digest& MD5Digest::operator=(const MD5Digest& other)
{
    if (this != &other) {
        MD5Digest copy(other);
        _ctx.swap(copy._ctx);
        std::memcpy(_digest, copy._digest, sizeof _digest);
        _finalized = copy._finalized;
    }
    return *this;
}

MD5Digest::~MD5Digest() = default;

void MD5Digest::Init()
{
    // Only fails when the provider is missing, which the library cannot
    // work without.
    if (EVP_DigestInit_ex(_ctx.get(), EVP_md5(), nullptr) != 1)
        throw std::runtime_error("MD5 digest: EVP_DigestInit_ex failed");
    _finalized = false;
}

void MD5Digest::Reset()
{
    Init();
}

void MD5Digest::Update(const std::string& data)
{
    Update(data.data(), data.size());
}

void MD5Digest::Update(const void* data, uint64_t size)
{
    if (data == nullptr || size == 0)
        return;
    if (_finalized)
        Init();
    EVP_DigestUpdate(_ctx.get(), data, static_cast<std::size_t>(size));
}

void MD5Digest::Final()
{
    unsigned int n = 0;
    EVP_DigestFinal_ex(_ctx.get(), _digest, &n);
    _finalized = true;
}

std::string MD5Digest::GetDigest()
{
    if (!_finalized)
        Final();
    return Hex(_digest, DigestSize);
}
