#pragma once

#include "messages/QntlExport.h"

#include <cstddef>
#include <string>

namespace Quintrel {

// The "code" of an "authenticate" request: the Base64 text of 96 bytes,
//   proof (32) = SHA-256(verification code text, tag, nonce)
//   tag   (32) = SHA-256(built-in word, nonce)
//   nonce (32) = fresh random bytes.
// The proof shows knowledge of the device's verification code without
// sending it; the tag marks a peer built with this library. The builder and
// the checker share the built-in word through this class.
class QNTL_API AuthenticationCode {
public:
    static constexpr std::size_t DigestSize = 32;
    static constexpr std::size_t NonceSize = 32;
    static constexpr std::size_t CodeSize = 2 * DigestSize + NonceSize;

    struct Result {
        bool accepted = false; // the proof matches the verification code
        bool genuine = false;  // accepted and the tag matches the built-in word
        std::string nonce;     // of an accepted code: its NonceSize bytes, for replay checks
    };

    // Builds a code with a nonce from the system's cryptographic random
    // source. False (code untouched) when no random bytes could be drawn.
    static bool Build(const std::string& verificationCode, std::string& code);
    // Builds a code for a given nonce (NonceSize bytes), for tests and peers
    // that draw their nonce themselves.
    static std::string BuildWithNonce(const std::string& verificationCode, const std::string& nonce);

    // The nonce of a proof for one device on one connection:
    //   fresh random bytes (16), then the first 16 bytes of
    //   SHA-256(binding word, the device's GUID text, the session key of the
    //   connection's TLS session, the random bytes).
    // The device that checks a proof computes the second half with its own
    // GUID and its own end of the session: a proof that a stranger posing as
    // a device passes on to the real one was made for another GUID or
    // another session, and fails. The session key is empty on a plain
    // connection.
    static constexpr std::size_t BoundRandomSize = 16;
    static std::string BoundNonce(const std::string& guid, const std::string& sessionKey, const std::string& random);
    static bool IsBoundNonce(const std::string& nonce, const std::string& guid, const std::string& sessionKey);
    // Builds a code with a bound nonce whose random half comes from the
    // system's cryptographic random source; false when none could be drawn.
    static bool BuildBound(const std::string& verificationCode, const std::string& guid, const std::string& sessionKey,
                           std::string& code);

    // Checks a received code against the device's verification code; the
    // comparison takes the same time wherever the first difference lies.
    static Result Check(const std::string& code, const std::string& verificationCode);

    // The Base64 form the protocol accepts: groups of four from the
    // standard alphabet, "=" padding only in the last group. Checked without
    // a regular-expression engine so that long outside input cannot exhaust
    // the stack.
    static bool MatchesBase64Pattern(const std::string& text);
};

} // namespace Quintrel
