/*
 * Exercises the authentication code through its building, checking and text pattern. A code is 128
 * Base64 characters over 96 raw bytes: a 32-byte proof, a 32-byte tag and a 32-byte nonce. The
 * proof is the SHA-256 of secret, tag and nonce joined in that order, so a check can recompute it
 * from the code and the secret alone. One test assembles a code by hand with OpenSSL, which pins
 * this layout independently of the builder.
 */
#include "messages/AuthenticationCode.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

using namespace Quintrel;

TEST(AuthenticationCode, BuildAndCheck)
{
    std::string code;
    ASSERT_TRUE(AuthenticationCode::Build("secret", code));
    EXPECT_EQ(code.size(), 128u);
    EXPECT_TRUE(AuthenticationCode::MatchesBase64Pattern(code));
    const auto ok = AuthenticationCode::Check(code, "secret");
    EXPECT_TRUE(ok.accepted);
    EXPECT_TRUE(ok.genuine);
    // Differs from the right secret only in the case of one letter, so a comparison that ignored
    // case would fail here.
    const auto wrong = AuthenticationCode::Check(code, "Secret");
    EXPECT_FALSE(wrong.accepted);
    EXPECT_FALSE(wrong.genuine);
    EXPECT_EQ(ok.nonce.size(), AuthenticationCode::NonceSize);
    EXPECT_TRUE(wrong.nonce.empty());
    // Fresh nonces: two codes for the same secret differ.
    std::string other;
    ASSERT_TRUE(AuthenticationCode::Build("secret", other));
    EXPECT_NE(code, other);
}

TEST(AuthenticationCode, ForeignTagIsAcceptedButNotGenuine)
{
    // A peer of another make: its own tag, but a proof over that tag.
    const std::string tag(32, 'T');
    const std::string nonce(32, '\x01');
    const std::string proofInput = "c" + tag + nonce;
    unsigned char proof[32];
    unsigned int length = 0;
    ASSERT_EQ(EVP_Digest(proofInput.data(), proofInput.size(), proof, &length, EVP_sha256(), nullptr), 1);
    const std::string raw = std::string(reinterpret_cast<char*>(proof), 32) + tag + nonce;
    std::string code(128, '\0');
    // 96 bytes are 32 whole groups, hence 128 characters and no "=". EVP_EncodeBlock also writes a
    // closing NUL, which lands on the string's own terminator.
    ASSERT_EQ(EVP_EncodeBlock(reinterpret_cast<unsigned char*>(code.data()),
                              reinterpret_cast<const unsigned char*>(raw.data()), static_cast<int>(raw.size())),
              128);
    const auto result = AuthenticationCode::Check(code, "c");
    EXPECT_TRUE(result.accepted);
    EXPECT_FALSE(result.genuine);
    // The nonce of an accepted code is handed back for the replay check.
    EXPECT_EQ(result.nonce, nonce);
    // Our own builder is deterministic for a given nonce and genuine.
    EXPECT_EQ(AuthenticationCode::BuildWithNonce("c", nonce), AuthenticationCode::BuildWithNonce("c", nonce));
    EXPECT_TRUE(AuthenticationCode::Check(AuthenticationCode::BuildWithNonce("c", nonce), "c").genuine);
}

TEST(AuthenticationCode, RefusesMalformedCodes)
{
    const std::string good = AuthenticationCode::BuildWithNonce("c", std::string(32, 'n'));
    // The empty, 124-character, 132-character and all-"A" texts are well-formed Base64 and fail by
    // length alone; the "!" case has the right length but a bad character.
    const std::string cases[] = {
        "",
        good.substr(0, 124),
        good + "AAAA",
        good.substr(0, 127) + "!",
        std::string(1 << 20, 'A'),
        "QUJD=A==",
    };
    for (const auto& code : cases)
        EXPECT_FALSE(AuthenticationCode::Check(code, "c").accepted) << code.substr(0, 20);
}

TEST(AuthenticationCode, Base64Pattern)
{
    struct Case {
        const char* text;
        bool ok;
    };
    // "Q===" fails because one digit carries 6 bits, less than a byte; padding may only close the
    // last group.
    for (const Case& c : {Case{"", true}, Case{"QUJD", true}, Case{"QUI=", true}, Case{"QQ==", true},
                          Case{"QQ=", false}, Case{"Q===", false}, Case{"Q=QQ", false}, Case{"QU-D", false},
                          Case{"QUJDQQ==", true}, Case{"QQ==QUJD", false}})
        EXPECT_EQ(AuthenticationCode::MatchesBase64Pattern(c.text), c.ok) << c.text;
}
