/*
 * Runs the validator against signatures produced by the openssl command line tool, which must be
 * on the PATH. Sign writes data to a folder of the test's own, has the tool sign it and reads the
 * raw signature back; Info pairs an algorithm name with a public key, and Check drives a new
 * validator through its steps. Two results are kept apart throughout: the return value says
 * whether a step could run, while `matched` carries the verdict. The key folder is shared by the
 * tests and only read after set-up.
 */
#include "cloud/SignatureValidator.h"

#include "core/testsupport/LogCapture.h"
#include "core/testsupport/TempFolder.h"

#include <gtest/gtest.h>

#include <openssl/err.h>

#include <cstdlib>
#include <fstream>
#include <memory>

namespace {

std::string Read(const std::string& file)
{
    std::ifstream in(file, std::ios::binary);
    // A file that cannot be opened reads as an empty string, so a missing file shows only in the
    // checks that use the content.
    return std::string((std::istreambuf_iterator<char>(in)), {});
}

void Write(const std::string& file, const std::string& content)
{
    // The temporary stream is flushed and closed at the end of this statement, so a command
    // started next sees the whole file.
    std::ofstream(file, std::ios::binary) << content;
}

// Keys made with the openssl tool once for the suite, and manifests signed
// with it, as a package's signer would.
class SignatureValidatorTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // Key() dereferences this pointer, so the folder has to exist before the first command is
        // built.
        _keys = std::make_unique<TempFolder>("qcvgtwy_sig");
        Run("openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:2048 -out " + Key("rsa.pem"));
        Run("openssl pkey -in " + Key("rsa.pem") + " -pubout -out " + Key("rsa.pub"));
        Run("openssl rsa -in " + Key("rsa.pem") + " -RSAPublicKey_out -out " + Key("rsa.pkcs1"));
        Run("openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:2048 -out " + Key("other.pem"));
        Run("openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-256 -out " + Key("ec.pem"));
        Run("openssl pkey -in " + Key("ec.pem") + " -pubout -out " + Key("ec.pub"));
    }
    static void TearDownTestSuite() { _keys.reset(); }

    static std::string Key(const std::string& name) { return _keys->File(name); }
    static void Run(const std::string& command)
    {
        // ASSERT leaves only Run, not its caller: after a failed command, Sign and SetUpTestSuite
        // still go on. The tool's own error text is discarded, so the command is printed instead.
        ASSERT_EQ(std::system((command + " 2>/dev/null").c_str()), 0) << command;
    }
    // The signature of `data` by the private key `key` with the digest.
    std::string Sign(const std::string& data, const std::string& digest = "sha256", const std::string& key = "rsa.pem")
    {
        Write(_folder.File("data"), data);
        Run("openssl dgst -" + digest + " -sign " + Key(key) + " -out " + _folder.File("sig") + " " +
            _folder.File("data"));
        // Returned by value because the next Sign in the same test overwrites both "data" and
        // "sig".
        return Read(_folder.File("sig"));
    }
    static SignatureInfo Info(const std::string& algorithm, const std::string& keyFile = "rsa.pub")
    {
        return {algorithm, Read(Key(keyFile))};
    }
    // Init, Update and Final in order; the result of Final, or false when an
    // earlier step failed.
    static bool Check(const SignatureInfo& info, const std::string& data, const std::string& signature,
                      bool& matched)
    {
        // Cleared first, since a failing Init or Update skips Final and would leave the caller's
        // old value standing.
        matched = false;
        SignatureValidator validator(info);
        return validator.Init() && validator.Update(data) && validator.Final(signature, matched);
    }

    // Runs after each test, failure paths included. Peeking does not remove an entry, so one left
    // behind also fails the tests that follow on this thread.
    void TearDown() override { EXPECT_EQ(ERR_peek_error(), 0u) << "errors left in the OpenSSL queue"; }

    static std::unique_ptr<TempFolder> _keys;
    TempFolder _folder;
    const std::string _manifest = "{\"name\": \"package\", \"files\": [\"a.bin\", \"b.bin\"]}\n";
};

std::unique_ptr<TempFolder> SignatureValidatorTest::_keys;

TEST_F(SignatureValidatorTest, AMatchingSignatureIsAcceptedForEachDigest)
{
    const std::pair<std::string, std::string> algorithms[] = {
        {"RS256", "sha256"}, {"RS384", "sha384"}, {"RS512", "sha512"}};
    for (const auto& [algorithm, digest] : algorithms) {
        LogCapture log;
        bool matched = false;
        EXPECT_TRUE(Check(Info(algorithm), _manifest, Sign(_manifest, digest), matched)) << algorithm;
        EXPECT_TRUE(matched) << algorithm;
        // The whole list is compared, so an additional, missing or reordered log line fails the
        // test.
        EXPECT_EQ(log.Texts(), (std::vector<std::string>{"Digest Verify Init success",
                                                          "Digest Verify update is success",
                                                          "Signature verification matched",
                                                          "Digest Verify Final is success"}))
            << algorithm;
    }
}

TEST_F(SignatureValidatorTest, EmptyDataIsSignedDataToo)
{
    bool matched = false;
    // Sign("") signs an empty file, and Update must accept zero bytes for Final to be reached.
    EXPECT_TRUE(Check(Info("RS256"), "", Sign(""), matched));
    EXPECT_TRUE(matched);
}

// The comparison runs and says no: other data, another digest, another key,
// a damaged signature.
TEST_F(SignatureValidatorTest, ASignatureThatDoesNotFitIsReportedAsNoMatch)
{
    std::string changed = _manifest;
    // Index 10 is the 'p' of "package"; flipping its lowest bit (0x70 to 0x71) gives "qackage",
    // the same length with one byte different.
    changed[10] ^= 0x01;
    std::string damaged = Sign(_manifest);
    // A 2048-bit RSA signature has 256 bytes, so this flips one bit of byte 128 and leaves the
    // length valid.
    damaged[damaged.size() / 2] ^= 0x01;
    const struct {
        const char* what;
        std::string data;
        std::string signature;
    } cases[] = {
        {"one byte changed after signing", changed, Sign(_manifest)},
        {"signed with SHA-384", _manifest, Sign(_manifest, "sha384")},
        {"signed by another key", _manifest, Sign(_manifest, "sha256", "other.pem")},
        {"a damaged signature", _manifest, damaged},
        {"a signature cut short", _manifest, Sign(_manifest).substr(1)},
        {"no signature", _manifest, ""},
    };
    for (const auto& c : cases) {
        LogCapture log;
        bool matched = true;
        // A mismatch is not a failed step: Final still returns true, even for a signature that is
        // short or empty.
        EXPECT_TRUE(Check(Info("RS256"), c.data, c.signature, matched)) << c.what;
        EXPECT_FALSE(matched) << c.what;
        EXPECT_TRUE(log.Has(ABS_WARNING, "Signature Authentication failed")) << c.what;
    }
}

TEST_F(SignatureValidatorTest, AnUnsupportedAlgorithmFailsInit)
{
    // Names must match exactly: lower case or a trailing space is enough to be refused.
    for (const std::string algorithm : {"rs256", "PS256", "ES256", "RS256 ", "", "HS256"}) {
        LogCapture log;
        // The key is the valid RSA one, which leaves the algorithm name as the sole reason for
        // Init to fail.
        SignatureValidator validator(Info(algorithm));
        EXPECT_FALSE(validator.Init()) << algorithm;
        EXPECT_EQ(log.Entries().size(), 2u) << algorithm;
        EXPECT_TRUE(log.Has(ABS_CRITICAL, "Digest Algorithm '" + algorithm + "' not supported")) << algorithm;
        EXPECT_TRUE(log.Has(ABS_WARNING, "EVP_PKEY generation failed")) << algorithm;
    }
}

// Only an RSA key in the SubjectPublicKeyInfo form is the configured key.
TEST_F(SignatureValidatorTest, AKeyInAnotherFormOrOfAnotherTypeCannotBeLoaded)
{
    const std::string pkcs1 = Read(Key("rsa.pkcs1"));
    // Makes sure the tool really wrote the PKCS #1 form; otherwise the cases built on it would
    // test something else.
    ASSERT_NE(pkcs1.find("BEGIN RSA PUBLIC KEY"), std::string::npos);
    const std::string spki = Read(Key("rsa.pub"));
    const struct {
        const char* what;
        std::string key;
    } cases[] = {
        {"an empty key", ""},
        {"a bare PKCS #1 block", pkcs1},
        {"a bare PKCS #1 block before the right one", pkcs1 + spki},
        {"an EC key", Read(Key("ec.pub"))},
        {"the private key", Read(Key("rsa.pem"))},
        {"a damaged key", spki.substr(0, spki.size() / 2)},
        {"not a key", "hello"},
    };
    for (const auto& c : cases) {
        LogCapture log;
        SignatureValidator validator({"RS256", c.key});
        EXPECT_FALSE(validator.Init()) << c.what;
        EXPECT_TRUE(log.Has(ABS_CRITICAL, "Validator Key cannot be loaded")) << c.what;
        // Starts as true so that the last check proves Final clears it even when it fails.
        bool matched = true;
        EXPECT_FALSE(validator.Update(_manifest)) << c.what;
        EXPECT_FALSE(validator.Final(Sign(_manifest), matched)) << c.what;
        EXPECT_FALSE(matched) << c.what;
    }
}

// Steps out of order fail instead of reaching OpenSSL with a context that
// was never started (or is spent).
TEST_F(SignatureValidatorTest, StepsOutOfOrderFail)
{
    const std::string signature = Sign(_manifest);
    bool matched = true;
    {
        // The inner block ends this capture and its validator before the full sequence below
        // begins.
        LogCapture log;
        SignatureValidator validator(Info("RS256"));
        EXPECT_FALSE(validator.Update(_manifest));
        EXPECT_TRUE(log.Has(ABS_CRITICAL, "Digest Verify Upgate failed"));
        EXPECT_FALSE(validator.Final(signature, matched));
        EXPECT_FALSE(matched);
        EXPECT_TRUE(log.Has(ABS_CRITICAL, "Signature verification failed"));
    }
    SignatureValidator validator(Info("RS256"));
    ASSERT_TRUE(validator.Init());
    ASSERT_TRUE(validator.Update(_manifest));
    ASSERT_TRUE(validator.Final(signature, matched));
    EXPECT_TRUE(matched);
    EXPECT_FALSE(validator.Update(_manifest));
    // `matched` is still true from the successful check, so a spent validator must reset it as
    // well as return false.
    EXPECT_FALSE(validator.Final(signature, matched));
    EXPECT_FALSE(matched);
    // A new Init starts a new check.
    ASSERT_TRUE(validator.Init());
    ASSERT_TRUE(validator.Update(_manifest));
    EXPECT_TRUE(validator.Final(signature, matched));
    EXPECT_TRUE(matched);
}

} // namespace
