#include "messages/AuthenticationCode.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <cstring>
#include <string_view>

namespace Quintrel {

namespace {

// Enters the tag; the same six bytes on both ends.
constexpr char BuiltInWord[6] = {'Q', 'n', 't', 'l', 'A', 'u'};

std::string Sha256(std::initializer_list<std::string_view> parts)
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    bool ok = ctx && EVP_DigestInit_ex(ctx, EVP_sha256(), nullptr) == 1;
    for (auto part : parts)
        ok = ok && EVP_DigestUpdate(ctx, part.data(), part.size()) == 1;
    ok = ok && EVP_DigestFinal_ex(ctx, digest, &length) == 1;
    EVP_MD_CTX_free(ctx);
    if (!ok || length != AuthenticationCode::DigestSize)
        return std::string(AuthenticationCode::DigestSize, '\0');
    return std::string(reinterpret_cast<const char*>(digest), length);
}

std::string EncodeBase64(const std::string& bytes)
{
    std::string out(4 * ((bytes.size() + 2) / 3), '\0');
    const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                  reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
    out.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
    return out;
}

bool DecodeBase64(const std::string& text, std::string& bytes)
{
    if (!AuthenticationCode::MatchesBase64Pattern(text))
        return false;
    std::string out(text.size() / 4 * 3, '\0');
    const int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                  reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
    if (n < 0)
        return false;
    std::size_t padding = 0;
    if (!text.empty() && text.back() == '=')
        padding = text[text.size() - 2] == '=' ? 2 : 1;
    out.resize(static_cast<std::size_t>(n) - padding);
    bytes = std::move(out);
    return true;
}

bool IsBase64Char(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/';
}

} // namespace

bool AuthenticationCode::MatchesBase64Pattern(const std::string& text)
{
    if (text.size() % 4 != 0)
        return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (IsBase64Char(text[i]))
            continue;
        // "=" only as the last one or two characters, "xx==" or "xxx=".
        const std::size_t fromEnd = text.size() - i;
        if (text[i] != '=' || fromEnd > 2)
            return false;
        if (fromEnd == 2 && text[i + 1] != '=')
            return false;
    }
    return true;
}

std::string AuthenticationCode::BuildWithNonce(const std::string& verificationCode, const std::string& nonce)
{
    const std::string tag = Sha256({std::string_view(BuiltInWord, sizeof BuiltInWord), nonce});
    const std::string proof = Sha256({verificationCode, tag, nonce});
    return EncodeBase64(proof + tag + nonce);
}

bool AuthenticationCode::Build(const std::string& verificationCode, std::string& code)
{
    // The nonce must be unpredictable: it comes from the system's CSPRNG,
    // never from the library's general-purpose generator.
    unsigned char nonce[NonceSize];
    if (RAND_bytes(nonce, sizeof nonce) != 1)
        return false;
    code = BuildWithNonce(verificationCode, std::string(reinterpret_cast<const char*>(nonce), sizeof nonce));
    OPENSSL_cleanse(nonce, sizeof nonce);
    return true;
}

AuthenticationCode::Result AuthenticationCode::Check(const std::string& code, const std::string& verificationCode)
{
    Result result;
    std::string bytes;
    if (!DecodeBase64(code, bytes) || bytes.size() != CodeSize)
        return result;
    const std::string_view proof(bytes.data(), DigestSize);
    const std::string_view tag(bytes.data() + DigestSize, DigestSize);
    const std::string_view nonce(bytes.data() + 2 * DigestSize, NonceSize);
    const std::string expectedProof = Sha256({verificationCode, tag, nonce});
    result.accepted = CRYPTO_memcmp(proof.data(), expectedProof.data(), DigestSize) == 0;
    if (result.accepted) {
        const std::string expectedTag = Sha256({std::string_view(BuiltInWord, sizeof BuiltInWord), nonce});
        result.genuine = CRYPTO_memcmp(tag.data(), expectedTag.data(), DigestSize) == 0;
    }
    return result;
}

} // namespace Quintrel
