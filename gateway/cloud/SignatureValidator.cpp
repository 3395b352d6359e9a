#include "cloud/SignatureValidator.h"

#include "core/ABSLoggable.h"

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/pem.h>

#include <limits>

namespace {

struct BioFree {
    void operator()(BIO* bio) const { BIO_free(bio); }
};
using Bio = std::unique_ptr<BIO, BioFree>;

// A read-only stream over the text, without a copy.
Bio OpenText(const std::string& text)
{
    if (text.size() > static_cast<std::size_t>(std::numeric_limits<int>::max()))
        return nullptr;
    return Bio(BIO_new_mem_buf(text.data(), static_cast<int>(text.size())));
}

const EVP_MD* DigestFor(const std::string& algorithm)
{
    if (algorithm == "RS256")
        return EVP_sha256();
    if (algorithm == "RS512")
        return EVP_sha512();
    if (algorithm == "RS384")
        return EVP_sha384();
    return nullptr;
}

// The label of the first PEM block in the text ("PUBLIC KEY" for the
// SubjectPublicKeyInfo form), empty when there is none.
std::string FirstPemLabel(const std::string& text)
{
    Bio bio = OpenText(text);
    char* name = nullptr;
    char* header = nullptr;
    unsigned char* data = nullptr;
    long length = 0;
    std::string label;
    if (bio && PEM_read_bio(bio.get(), &name, &header, &data, &length) == 1)
        label = name;
    OPENSSL_free(name);
    OPENSSL_free(header);
    OPENSSL_free(data);
    return label;
}

} // namespace

SignatureValidator::SignatureValidator(const SignatureInfo& info)
{
    _digest = DigestFor(info.algorithm);
    if (_digest == nullptr)
        ABSLoggable::GetInstance(ABS_CRITICAL) << "Digest Algorithm '" << info.algorithm << "' not supported"
                                               << "endabsl";
    _context.reset(EVP_MD_CTX_new());
    LoadKey(info.publickey);
    ERR_clear_error();
}

SignatureValidator::~SignatureValidator() = default;

void SignatureValidator::LoadKey(const std::string& pem)
{
    Bio bio = OpenText(pem);
    if (!bio) {
        _streamFailed = true;
        return;
    }
    // OpenSSL 3 also reads a bare PKCS #1 block through PEM_read_bio_PUBKEY;
    // only the SubjectPublicKeyInfo form is the configured key's form.
    if (FirstPemLabel(pem) != PEM_STRING_PUBLIC)
        return;
    std::unique_ptr<EVP_PKEY, KeyFree> key(PEM_read_bio_PUBKEY(bio.get(), nullptr, nullptr, nullptr));
    if (key && EVP_PKEY_is_a(key.get(), "RSA"))
        _key = std::move(key);
}

bool SignatureValidator::Init()
{
    _started = false;
    if (_streamFailed) {
        ABSLoggable::GetInstance(ABS_CRITICAL) << "SSL BIO Memory allocation failed" << "endabsl";
        return false;
    }
    if (!_key) {
        ABSLoggable::GetInstance(ABS_CRITICAL) << "Validator Key cannot be loaded" << "endabsl";
        return false;
    }
    if (!_context || _digest == nullptr) {
        ABSLoggable::GetInstance(ABS_WARNING) << "EVP_PKEY generation failed" << "endabsl";
        return false;
    }
    if (EVP_DigestVerifyInit(_context.get(), nullptr, _digest, nullptr, _key.get()) != 1) {
        ERR_clear_error();
        ABSLoggable::GetInstance(ABS_CRITICAL) << "Digest Verify init failed" << "endabsl";
        return false;
    }
    _started = true;
    ABSLoggable::GetInstance(ABS_INFO) << "Digest Verify Init success" << "endabsl";
    return true;
}

bool SignatureValidator::Update(const std::string& data)
{
    if (!_started || EVP_DigestVerifyUpdate(_context.get(), data.data(), data.size()) != 1) {
        ERR_clear_error();
        ABSLoggable::GetInstance(ABS_CRITICAL) << "Digest Verify Upgate failed" << "endabsl";
        return false;
    }
    ABSLoggable::GetInstance(ABS_INFO) << "Digest Verify update is success" << "endabsl";
    return true;
}

bool SignatureValidator::Final(const std::string& signature, bool& matched)
{
    matched = false;
    const int result = _started ? EVP_DigestVerifyFinal(_context.get(),
                                                        reinterpret_cast<const unsigned char*>(signature.data()),
                                                        signature.size())
                                : -1;
    // The context is spent: another check needs Init again.
    _started = false;
    ERR_clear_error();
    bool ran = true;
    if (result == 1) {
        matched = true;
        ABSLoggable::GetInstance(ABS_INFO) << "Signature verification matched" << "endabsl";
    } else if (result == 0) {
        ABSLoggable::GetInstance(ABS_WARNING) << "Signature Authentication failed" << "endabsl";
    } else {
        ran = false;
        ABSLoggable::GetInstance(ABS_CRITICAL) << "Signature verification failed" << "endabsl";
    }
    ABSLoggable::GetInstance(ABS_INFO) << "Digest Verify Final is success" << "endabsl";
    return ran;
}
