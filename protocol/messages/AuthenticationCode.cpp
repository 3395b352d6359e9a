/*
 * Builds and checks the Base64 text of proof, tag and nonce. Build and BuildBound differ only in
 * how they make the nonce; both leave the hashing and encoding to BuildWithNonce. Check cuts the
 * decoded bytes at the same offsets and computes the hashes again. It does not test the binding:
 * that is IsBoundNonce's work, on the nonce that Check hands back. No nonces are remembered here,
 * so noticing a repeated one is up to the caller.
 */
#include "messages/AuthenticationCode.h"

#include "messages/Base64.h"
#include "messages/SHA256Digest.h"
#include "messages/SecureRandom.h"

#include <openssl/crypto.h>

#include <cstring>
#include <string_view>

namespace Quintrel {

namespace {

// Enters the tag; the same six bytes on both ends.
constexpr char BuiltInWord[6] = {'Q', 'n', 't', 'l', 'A', 'u'};
// Enters the binding of a nonce to a device and a session.
constexpr char BindingWord[8] = {'Q', 'n', 't', 'l', 'B', 'i', 'n', 'd'};

// The parts are hashed back to back, so "ab","c" and "a","bc" give the same digest. Callers
// therefore need parts of fixed size or lengths put in front.
std::string Sha256(std::initializer_list<std::string_view> parts)
{
    SHA256Digest digest;
    for (auto part : parts)
        digest.Update(part.data(), part.size());
    digest.GetDigest();
    return std::string(reinterpret_cast<const char*>(digest.Result()), SHA256Digest::DigestSize);
}

bool DecodeBase64(const std::string& text, std::string& bytes)
{
    std::string error;
    return AuthenticationCode::MatchesBase64Pattern(text) && Base64::Decode(text, bytes, error);
}

bool IsBase64Char(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/';
}

} // namespace

bool AuthenticationCode::MatchesBase64Pattern(const std::string& text)
{
    // Empty text passes this pattern; Check refuses it later by its decoded size.
    if (text.size() % 4 != 0)
        return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (IsBase64Char(text[i]))
            continue;
        // "=" only as the last one or two characters, "xx==" or "xxx=".
        const std::size_t fromEnd = text.size() - i;
        if (text[i] != '=' || fromEnd > 2)
            return false;
        // In "ab=c" the "=" stands two from the end but is followed by "c", so the text is
        // refused.
        if (fromEnd == 2 && text[i + 1] != '=')
            return false;
    }
    return true;
}

std::string AuthenticationCode::BuildWithNonce(const std::string& verificationCode, const std::string& nonce)
{
    // The nonce must have NonceSize bytes; with another length the code is still built, but Check
    // refuses it for its size.
    const std::string tag = Sha256({std::string_view(BuiltInWord, sizeof BuiltInWord), nonce});
    const std::string proof = Sha256({verificationCode, tag, nonce});
    std::string code;
    Base64::Encode(proof + tag + nonce, code);
    return code;
}

bool AuthenticationCode::Build(const std::string& verificationCode, std::string& code)
{
    // The nonce must be unpredictable: it comes from the system's CSPRNG,
    // never from the library's general-purpose generator.
    unsigned char nonce[NonceSize];
    if (!SecureRandomBytes(nonce, sizeof nonce))
        return false;
    code = BuildWithNonce(verificationCode, std::string(reinterpret_cast<const char*>(nonce), sizeof nonce));
    // Unlike a plain memset before the end of a buffer's life, this call is not optimised away.
    OPENSSL_cleanse(nonce, sizeof nonce);
    return true;
}

std::string AuthenticationCode::BoundNonce(const std::string& guid, const std::string& sessionKey,
                                           const std::string& random)
{
    // Lengths go in before the texts, so that no two (GUID, key) pairs hash
    // alike.
    const std::string guidSize = std::to_string(guid.size()) + ":";
    const std::string keySize = std::to_string(sessionKey.size()) + ":";
    // GUID "ab" with key "c" is hashed as "2:ab1:c", and "a" with "bc" as "1:a2:bc".
    const std::string tag =
        Sha256({std::string_view(BindingWord, sizeof BindingWord), guidSize, guid, keySize, sessionKey, random});
    // 16 random bytes leave room for 32 - 16 = 16 bytes of the hash. A random part longer than
    // NonceSize would make the subtraction wrap.
    return random + tag.substr(0, NonceSize - random.size());
}

bool AuthenticationCode::IsBoundNonce(const std::string& nonce, const std::string& guid, const std::string& sessionKey)
{
    // The comparison below reads NonceSize bytes from both sides, so the length has to be right
    // first.
    if (nonce.size() != NonceSize)
        return false;
    // The first half is copied from the nonce under test and so agrees with itself; the last 16
    // bytes decide.
    const std::string expected = BoundNonce(guid, sessionKey, nonce.substr(0, BoundRandomSize));
    return CRYPTO_memcmp(expected.data(), nonce.data(), NonceSize) == 0;
}

bool AuthenticationCode::BuildBound(const std::string& verificationCode, const std::string& guid,
                                    const std::string& sessionKey, std::string& code)
{
    unsigned char random[BoundRandomSize];
    if (!SecureRandomBytes(random, sizeof random))
        return false;
    code = BuildWithNonce(verificationCode,
                          BoundNonce(guid, sessionKey, std::string(reinterpret_cast<const char*>(random), sizeof random)));
    OPENSSL_cleanse(random, sizeof random);
    return true;
}

AuthenticationCode::Result AuthenticationCode::Check(const std::string& code, const std::string& verificationCode)
{
    Result result;
    std::string bytes;
    // The exact size keeps the three views within the bytes: proof 0 to 31, tag 32 to 63, nonce 64
    // to 95.
    if (!DecodeBase64(code, bytes) || bytes.size() != CodeSize)
        return result;
    const std::string_view proof(bytes.data(), DigestSize);
    const std::string_view tag(bytes.data() + DigestSize, DigestSize);
    const std::string_view nonce(bytes.data() + 2 * DigestSize, NonceSize);
    // The tag is taken as received, so a peer with another built-in word can still be accepted; it
    // is then just not genuine.
    const std::string expectedProof = Sha256({verificationCode, tag, nonce});
    result.accepted = CRYPTO_memcmp(proof.data(), expectedProof.data(), DigestSize) == 0;
    if (result.accepted) {
        const std::string expectedTag = Sha256({std::string_view(BuiltInWord, sizeof BuiltInWord), nonce});
        result.genuine = CRYPTO_memcmp(tag.data(), expectedTag.data(), DigestSize) == 0;
        // The view points into the local bytes, so the nonce is copied out before they go.
        result.nonce.assign(nonce);
    }
    return result;
}

} // namespace Quintrel
