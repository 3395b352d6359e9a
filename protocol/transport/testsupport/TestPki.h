/*
 * Builds a self-signed certificate authority in memory with OpenSSL and issues certificates under
 * it. The constructor and Issue both go through Make, which signs with the authority's key when it
 * is given an issuer and with the subject's own key when it is not. Results leave as PEM text,
 * written to a memory BIO and copied out by Drain, so callers never hold OpenSSL objects.
 */
#pragma once

// A certificate authority and certificates it signs, made at test time
// (P-256, SHA-256, one day), as PEM texts for CryptoInfo and trust files.

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <memory>
#include <stdexcept>
#include <string>

namespace Quintrel::Test {

class TestPki {
public:
    struct Issued {
        std::string cert;
        std::string key;
    };

    explicit TestPki(const std::string& caName) : _key(EVP_EC_gen("P-256"), EVP_PKEY_free)
    {
        if (!_key)
            throw std::runtime_error("test CA key");
        // A null issuer makes the certificate self-signed. Both _key and _cert must be set before
        // Issue runs, because Make reads them through the issuer pointer.
        _cert.reset(Make(caName, _key.get(), nullptr, true));
        _certPem = CertPem(_cert.get());
    }

    // The CA's certificate: the content of a trust file.
    const std::string& CaCert() const { return _certPem; }

    // A certificate for the name, signed by this CA, with its key.
    Issued Issue(const std::string& name) const
    {
        // Each call makes a new key, so two certificates for the same name still differ in key and
        // serial number.
        std::unique_ptr<EVP_PKEY, void (*)(EVP_PKEY*)> key(EVP_EC_gen("P-256"), EVP_PKEY_free);
        if (!key)
            throw std::runtime_error("test key");
        std::unique_ptr<X509, void (*)(X509*)> cert(Make(name, key.get(), this, false), X509_free);
        Issued out;
        out.cert = CertPem(cert.get());
        std::unique_ptr<BIO, int (*)(BIO*)> bio(BIO_new(BIO_s_mem()), BIO_free);
        // The null cipher writes the private key unencrypted, so it loads without a passphrase.
        PEM_write_bio_PrivateKey(bio.get(), key.get(), nullptr, nullptr, 0, nullptr, nullptr);
        out.key = Drain(bio.get());
        return out;
    }

private:
    static std::string Drain(BIO* bio)
    {
        char* data = nullptr;
        // The pointer refers to the BIO's own buffer, so the text must be copied before the caller
        // frees the BIO.
        const long n = BIO_get_mem_data(bio, &data);
        return n > 0 ? std::string(data, static_cast<std::size_t>(n)) : std::string();
    }
    static std::string CertPem(X509* cert)
    {
        std::unique_ptr<BIO, int (*)(BIO*)> bio(BIO_new(BIO_s_mem()), BIO_free);
        PEM_write_bio_X509(bio.get(), cert);
        return Drain(bio.get());
    }
    static void AddExtension(X509* cert, X509* issuer, int nid, const char* value)
    {
        X509V3_CTX ctx;
        X509V3_set_ctx_nodb(&ctx);
        X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
        X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
        if (!ext)
            throw std::runtime_error("test certificate extension");
        // X509_add_ext stores a copy, which is why ext is still freed here; -1 appends it after
        // the extensions already present.
        X509_add_ext(cert, ext, -1);
        X509_EXTENSION_free(ext);
    }
    // issuer null: self-signed by key.
    static X509* Make(const std::string& name, EVP_PKEY* key, const TestPki* issuer, bool ca)
    {
        static int serial = 1;
        X509* cert = X509_new();
        // The field counts from zero: 2 means X.509 version 3, which extensions require.
        X509_set_version(cert, 2);
        // The counter is shared by all TestPki objects and raised before use, so the first
        // certificate gets 2.
        ASN1_INTEGER_set(X509_get_serialNumber(cert), ++serial);
        X509_gmtime_adj(X509_getm_notBefore(cert), -60);
        X509_gmtime_adj(X509_getm_notAfter(cert), 86400);
        X509_set_pubkey(cert, key);
        X509_NAME* subject = X509_get_subject_name(cert);
        X509_NAME_add_entry_by_txt(subject, "CN", MBSTRING_UTF8,
                                   reinterpret_cast<const unsigned char*>(name.c_str()), -1, -1, 0);
        X509* issuerCert = issuer ? issuer->_cert.get() : cert;
        // The subject must be filled in by now, since a self-signed certificate copies its own as
        // the issuer name.
        X509_set_issuer_name(cert, X509_get_subject_name(issuerCert));
        AddExtension(cert, issuerCert, NID_basic_constraints, ca ? "critical,CA:TRUE" : "critical,CA:FALSE");
        AddExtension(cert, issuerCert, NID_key_usage,
                     ca ? "critical,keyCertSign,cRLSign" : "critical,digitalSignature,keyAgreement");
        // Signing comes last because the signature covers all the fields and extensions set above.
        if (X509_sign(cert, issuer ? issuer->_key.get() : key, EVP_sha256()) <= 0) {
            X509_free(cert);
            throw std::runtime_error("test certificate signature");
        }
        return cert;
    }

    std::unique_ptr<EVP_PKEY, void (*)(EVP_PKEY*)> _key;
    std::unique_ptr<X509, void (*)(X509*)> _cert{nullptr, X509_free};
    std::string _certPem;
};

} // namespace Quintrel::Test
