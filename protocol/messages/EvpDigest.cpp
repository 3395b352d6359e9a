/*
 * Computes a message digest step by step through an OpenSSL EVP context and gives it as lowercase
 * hex. Update feeds data and GetDigest closes the computation once, keeping the bytes in _digest.
 * The _finalized flag ties them together: while it is set the stored bytes are the result, and the
 * next data starts a new digest.
 */
#include "messages/EvpDigest.h"

#include <openssl/evp.h>

#include <cstring>
#include <new>
#include <stdexcept>

namespace Quintrel {

namespace {

std::string Hex(const unsigned char* bytes, std::size_t size)
{
    static const char digits[] = "0123456789abcdef";
    std::string out(size * 2, '0');
    for (std::size_t i = 0; i < size; ++i) {
        // High half of the byte first: 0xa7 becomes "a7".
        out[2 * i] = digits[bytes[i] >> 4];
        out[2 * i + 1] = digits[bytes[i] & 0x0f];
    }
    return out;
}

} // namespace

void EvpDigest::CtxFree::operator()(evp_md_ctx_st* ctx) const
{
    EVP_MD_CTX_free(ctx);
}

EvpDigest::EvpDigest(const evp_md_st* algorithm, std::size_t size)
    : _algorithm(algorithm), _size(size), _ctx(EVP_MD_CTX_new())
{
    if (!_ctx)
        throw std::bad_alloc();
    Init();
}

EvpDigest::EvpDigest(const EvpDigest& other)
    : _algorithm(other._algorithm), _size(other._size), _ctx(EVP_MD_CTX_new()), _finalized(other._finalized)
{
    if (!_ctx)
        throw std::bad_alloc();
    // A source that is already finalized has its result in these bytes, and GetDigest on the copy
    // reads them without computing again.
    std::memcpy(_digest, other._digest, sizeof _digest);
    if (EVP_MD_CTX_copy_ex(_ctx.get(), other._ctx.get()) != 1)
        Init();
}

EvpDigest& EvpDigest::operator=(const EvpDigest& other)
{
    if (this != &other) {
        // The copy is made first, so if it throws this object is unchanged. After the swap, the
        // old context is freed along with the copy.
        EvpDigest copy(other);
        _algorithm = copy._algorithm;
        _size = copy._size;
        _ctx.swap(copy._ctx);
        std::memcpy(_digest, copy._digest, sizeof _digest);
        _finalized = copy._finalized;
    }
    return *this;
}

EvpDigest::~EvpDigest() = default;

void EvpDigest::Init()
{
    // Only fails when the provider is missing, which the library cannot
    // work without.
    if (EVP_DigestInit_ex(_ctx.get(), _algorithm, nullptr) != 1)
        throw std::runtime_error(std::string("digest ") + EVP_MD_get0_name(_algorithm) + ": EVP_DigestInit_ex failed");
    _finalized = false;
}

void EvpDigest::Reset()
{
    Init();
}

void EvpDigest::Update(const std::string& data)
{
    Update(data.data(), data.size());
}

void EvpDigest::Update(const void* data, uint64_t size)
{
    // Comes before the restart below, so an empty update after GetDigest keeps the finished
    // result.
    if (data == nullptr || size == 0)
        return;
    // A finalized context takes no more data until it is initialized again.
    if (_finalized)
        Init();
    EVP_DigestUpdate(_ctx.get(), data, static_cast<std::size_t>(size));
}

void EvpDigest::Final()
{
    unsigned int n = 0;
    EVP_DigestFinal_ex(_ctx.get(), _digest, &n);
    _finalized = true;
}

std::string EvpDigest::GetDigest()
{
    // Repeated calls give the same text, since the context is finalized only once.
    if (!_finalized)
        Final();
    return Hex(_digest, _size);
}

} // namespace Quintrel
