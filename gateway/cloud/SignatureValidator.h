#pragma once

#include "core/ConfigRecords.h"

#include <memory>
#include <string>

#include <openssl/evp.h>

// Checks that data was signed with the private key that belongs to the
// configured public key: RSASSA-PKCS1-v1_5 with SHA-256, SHA-384 or SHA-512
// under the names "RS256", "RS384" and "RS512". The key is the PEM text of
// an X.509 SubjectPublicKeyInfo ("BEGIN PUBLIC KEY") holding an RSA key; a
// bare PKCS #1 block ("BEGIN RSA PUBLIC KEY"), a key of another type or any
// other text is refused. The signature is the raw value, as many bytes as
// the key's modulus.
//
// One check per validator: Init, Update with the whole data, Final. Every
// step logs what happened and returns false when it could not run; nothing
// throws. A step out of order (Update before a successful Init, a second
// Final) fails. The OpenSSL error queue is left empty. A validator is used
// on one thread.
class SignatureValidator {
public:
    explicit SignatureValidator(const SignatureInfo& info);
    ~SignatureValidator();
    SignatureValidator(const SignatureValidator&) = delete;
    SignatureValidator& operator=(const SignatureValidator&) = delete;

    // True when the verification could start.
    bool Init();
    // Feeds the signed data.
    bool Update(const std::string& data);
    // False when the comparison could not run; true when it ran, and then
    // `matched` tells whether the signature fits the data.
    bool Final(const std::string& signature, bool& matched);

private:
    struct ContextFree {
        void operator()(EVP_MD_CTX* ctx) const { EVP_MD_CTX_free(ctx); }
    };
    struct KeyFree {
        void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
    };

    void LoadKey(const std::string& pem);

    std::unique_ptr<EVP_MD_CTX, ContextFree> _context;
    std::unique_ptr<EVP_PKEY, KeyFree> _key;
    bool _streamFailed = false;
    const EVP_MD* _digest = nullptr;
    bool _started = false;
};
