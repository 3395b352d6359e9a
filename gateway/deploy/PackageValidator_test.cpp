/*
 * Builds signed packages with real RSA keys and zips, spoils them in one way at a time, and checks
 * both the verdict and the logged reason. The fixture makes the keys once for the suite, while
 * each test gets its own work folder and log capture. Tests of Validate go through Package, which
 * extracts the zip first; tests of ExtractAndValidate hand it a zip from Archive and then look at
 * what reached the disk. The manifest text that is signed must be the very string that is zipped,
 * so tests keep it in a variable.
 */
#include "deploy/PackageValidator.h"

#include "core/GatewayUtils.h"
#include "core/ConfigManager.h"
#include "core/testsupport/LogCapture.h"
#include "core/testsupport/SettingsStore.h"
#include "core/testsupport/TempFolder.h"
#include "core/testsupport/ZipBuilder.h"
#include "deploy/testsupport/SignedPackage.h"

#include <gtest/gtest.h>
#include <json/json.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

std::string ReadBytes(const std::string& path)
{
    // Binary mode matters: signatures are raw bytes, and the manifest is compared byte for byte.
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

void WriteBytes(const std::string& path, const std::string& bytes)
{
    std::ofstream(path, std::ios::binary) << bytes;
}

// A package as its publisher makes it: files, a manifest naming them with
// their MD5, the manifest signed with the openssl tool, all zipped with
// libzip; then extracted as the gateway does it.
class PackageValidatorTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // The keys are made once because generating RSA keys is slow. The stranger's public half
        // is not needed: that key only signs what must be refused.
        keys = std::make_unique<TempFolder>("qcvgtwy_pkgkeys");
        Run("openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:2048 -out " + keys->File("signer.pem"));
        Run("openssl pkey -in " + keys->File("signer.pem") + " -pubout -out " + keys->File("signer.pub"));
        Run("openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:2048 -out " + keys->File("stranger.pem"));
    }
    static void TearDownTestSuite() { keys.reset(); }

    // Returns void because ASSERT_EQ needs it. A failure leaves only this function, so the caller
    // goes on with the next command.
    static void Run(const std::string& command)
    {
        ASSERT_EQ(std::system((command + " >/dev/null 2>&1").c_str()), 0) << command;
    }

    static SignatureInfo Info(const std::string& algorithm = "RS256")
    {
        // Always the signer's public key, whichever key signed, so a package signed by the
        // stranger cannot match.
        return {algorithm, ReadBytes(keys->File("signer.pub"))};
    }

    // The manifest of `files` (name and content) whose first is the script.
    static Json::Value Manifest(const std::vector<std::pair<std::string, std::string>>& files)
    {
        // `files` must hold at least one element, since the first is read without a test.
        Json::Value manifest;
        manifest["version"] = "2.1.0";
        manifest["minversion"] = "1.0.0";
        manifest["classname"].append("kel.zorva.unit740");
        manifest["script"]["name"] = files[0].first;
        manifest["script"]["checksum"] = SignedPackage::Md5(files[0].second);
        // Set explicitly so that a package with only a script still has an array here; otherwise
        // "files" would be absent and the manifest refused.
        manifest["files"] = Json::Value(Json::arrayValue);
        for (std::size_t i = 1; i < files.size(); ++i) {
            Json::Value entry;
            entry["name"] = files[i].first;
            entry["checksum"] = SignedPackage::Md5(files[i].second);
            manifest["files"].append(entry);
        }
        return manifest;
    }

    // The signature of the bytes with the digest of `digest` ("sha256"...).
    std::string Sign(const std::string& bytes, const std::string& digest = "sha256", const std::string& key = "signer.pem")
    {
        // The two file names are reused by each call, which works because the signature is read
        // back before returning.
        WriteBytes(work.File("tosign"), bytes);
        Run("openssl dgst -" + digest + " -sign " + keys->File(key) + " -out " + work.File("sig") + " " +
            work.File("tosign"));
        return ReadBytes(work.File("sig"));
    }

    // Zips and extracts the package; the folder it was extracted into, or
    // empty when the extraction refused it.
    std::string Package(const std::string& manifest, const std::string& signature,
                        const std::vector<std::pair<std::string, std::string>>& files)
    {
        ZipBuilder zip;
        zip.File(PackageValidator::ManifestName, manifest).File(PackageValidator::SignatureName, signature);
        for (const auto& [name, content] : files)
            zip.File(name, content);
        // The counter gives each package of a test a new archive and a new folder, so nothing of
        // an earlier one is left to be validated by mistake. The first call makes "package1.zip"
        // and "extracted1".
        const std::string archive = work.File("package" + std::to_string(++count) + ".zip");
        zip.Write(archive);
        const std::string folder = work.File("extracted" + std::to_string(count));
        std::filesystem::create_directories(folder);
        // Called without a budget or a filter, unlike the two passes of the validator.
        return ExtractZipArchive(archive, folder) ? folder : std::string();
    }

    // The text is made once per test and then passed to both Sign and Package: the signature
    // covers exact bytes, spacing included.
    static std::string Text(const Json::Value& value) { return Json::writeString(Json::StreamWriterBuilder(), value); }

    static std::unique_ptr<TempFolder> keys;
    TempFolder work{"qcvgtwy_pkg"};
    LogCapture log;
    int count = 0;
    // The order matters to the tests: index 0 is the script, 1 the large file of 70000 + 4 = 70004
    // bytes in a subfolder, 2 the small text that some tests tamper with.
    const std::vector<std::pair<std::string, std::string>> files = {
        {"upgrade.js", "function main() { return true; }\n"},
        {"images/fw.bin", std::string(70000, '\x5a') + "tail"},
        {"notes.txt", "release notes\n"},
    };
};

std::unique_ptr<TempFolder> PackageValidatorTest::keys;

TEST_F(PackageValidatorTest, ASignedPackagePassesWithEachDigestAndFillsTheManifest)
{
    const std::string manifest = Text(Manifest(files));
    // The algorithm goes to the validator and the digest to openssl; they have to change together
    // for the signature to hold.
    for (const auto& [algorithm, digest] : std::vector<std::pair<std::string, std::string>>{
             {"RS256", "sha256"}, {"RS384", "sha384"}, {"RS512", "sha512"}}) {
        SCOPED_TRACE(algorithm);
        const std::string folder = Package(manifest, Sign(manifest, digest), files);
        ASSERT_FALSE(folder.empty());
        PackageManifest read;
        EXPECT_TRUE(PackageValidator::Validate(folder, Info(algorithm), read));
        EXPECT_EQ(read.version, "2.1.0");
        EXPECT_EQ(read.minversion, "1.0.0");
        EXPECT_EQ(read.classnames, std::vector<std::string>{"kel.zorva.unit740"});
        EXPECT_EQ(read.script.name, "upgrade.js");
        ASSERT_EQ(read.files.size(), 2u);
        EXPECT_EQ(read.files[0].name, "images/fw.bin");
        // The manifest's list leaves out the script, so its entry 1 is `files[2]`.
        EXPECT_EQ(read.files[1].checksum, SignedPackage::Md5(files[2].second));
    }
    EXPECT_TRUE(log.Has(ABS_INFO, "FW Signature verification successful"));
}

// Each way a package can be spoiled, refused with the log line that says
// why; none of them passes.
TEST_F(PackageValidatorTest, TamperedPackagesAreRefusedWithTheirReason)
{
    struct Case {
        const char* name;
        // A function rather than a finished folder, so that the package is built inside the loop,
        // after the log was cleared. The lambdas capture by reference and are called while
        // `manifest` is still in scope.
        std::function<std::string()> folder;
        std::string reason;
    };
    const std::string manifest = Text(Manifest(files));
    const std::vector<Case> cases = {
        {"a byte changed after signing",
         [&] {
             std::string changed = manifest;
             // "2.1.0" becomes "3.1.0": the JSON stays well formed, so only the signature over the
             // original bytes can refuse it.
             changed[changed.find("2.1.0")] = '3';
             return Package(changed, Sign(manifest), files);
         },
         "FW Signature verification failed"},
        {"signed by another key", [&] { return Package(manifest, Sign(manifest, "sha256", "stranger.pem"), files); },
         "FW Signature verification failed"},
        {"an empty signature", [&] { return Package(manifest, "", files); },
         "PackageValidator: Failed to read "},
        {"a wrong checksum",
         [&] {
             Json::Value wrong = Manifest(files);
             wrong["files"][0]["checksum"] = SignedPackage::Md5("something else");
             // The altered manifest is signed anew, so it passes the signature and reaches the
             // checksum under test.
             const std::string text = Text(wrong);
             return Package(text, Sign(text), files);
         },
         "PackageValidator: checksum verification for "},
        {"a missing script",
         [&] { return Package(manifest, Sign(manifest), {files[1], files[2]}); },
         "PackageValidator: checksum computation failed for "},
        {"no script entry",
         [&] {
             Json::Value noScript = Manifest(files);
             noScript.removeMember("script");
             // Signed after the member is removed, so the refusal comes from parsing and not from
             // the signature.
             const std::string text = Text(noScript);
             return Package(text, Sign(text), files);
         },
         "PackageValidator: Parsing Manifest failed"},
        {"a signed text that is no JSON",
         [&] { return Package("not json {", Sign("not json {"), files); },
         "PackageValidator: Parsing Manifest failed"},
        {"a name that climbs out of the folder",
         [&] {
             // The file really exists beside the extraction folder and its checksum is right,
             // which leaves its name as the only ground for refusal.
             WriteBytes(work.File("outside.bin"), "outside");
             Json::Value climbing = Manifest(files);
             climbing["files"][0]["name"] = "../outside.bin";
             climbing["files"][0]["checksum"] = SignedPackage::Md5("outside");
             const std::string text = Text(climbing);
             return Package(text, Sign(text), files);
         },
         "PackageValidator: refused ../outside.bin"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Several cases expect the same text, so a line left by an earlier case could satisfy a
        // later one.
        log.Clear();
        const std::string folder = c.folder();
        // An empty folder would mean the extraction refused the package, and the case would then
        // fail for a reason other than its own.
        ASSERT_FALSE(folder.empty());
        PackageManifest read;
        EXPECT_FALSE(PackageValidator::Validate(folder, Info(), read));
        EXPECT_TRUE(log.Contains(c.reason));
    }
}

// A zip entry that would land outside the extraction folder refuses the
// whole package before anything is validated.
TEST_F(PackageValidatorTest, AnEntryThatClimbsOutRefusesThePackageAtExtraction)
{
    const std::string manifest = Text(Manifest(files));
    EXPECT_TRUE(Package(manifest, Sign(manifest), {files[0], files[1], files[2], {"../escaped.txt", "x"}}).empty());
    // The entry's ".." would lead from "extracted1" to the work folder, so that is where a stray
    // file would show.
    EXPECT_FALSE(std::filesystem::exists(work.File("escaped.txt")));
}

TEST_F(PackageValidatorTest, ALinkInsideThePackageMayNotLeadOutOfIt)
{
    const std::string manifest = Text(Manifest(files));
    const std::string folder = Package(manifest, Sign(manifest), files);
    ASSERT_FALSE(folder.empty());
    // The file outside has the same content as the one it replaces, so the checksum would match:
    // only the place the link leads to can refuse it.
    WriteBytes(work.File("secret"), files[2].second);
    // The extracted file has to go first, since create_symlink fails when the name is taken.
    std::filesystem::remove(folder + "/notes.txt");
    std::filesystem::create_symlink(work.File("secret"), folder + "/notes.txt");
    PackageManifest read;
    EXPECT_FALSE(PackageValidator::Validate(folder, Info(), read));
    EXPECT_TRUE(log.Contains("PackageValidator: refused notes.txt"));
}

TEST_F(PackageValidatorTest, AnUnknownAlgorithmIsAVerificationError)
{
    const std::string manifest = Text(Manifest(files));
    const std::string folder = Package(manifest, Sign(manifest), files);
    PackageManifest read;
    // The package itself is sound. An algorithm the verifier cannot use makes one of its steps
    // return false, hence the "error" line rather than the "failed" one for a mismatch.
    EXPECT_FALSE(PackageValidator::Validate(folder, Info("RS1"), read));
    EXPECT_TRUE(log.Has(ABS_ERROR, "FW Signature verification error"));
}

// Backslashes between folder names, upper-case checksums and an empty file
// list are all fine.
TEST_F(PackageValidatorTest, BackslashNamesUpperCaseChecksumsAndNoFilesPass)
{
    // One file only, so it becomes the script and "files" is an empty array.
    Json::Value manifest = Manifest({files[1]});
    // The name holds a single backslash, while the zip entry is "images/fw.bin"; the two meet
    // because ResolveName turns "\" into "/".
    manifest["script"]["name"] = "images\\fw.bin";
    std::string upper = manifest["script"]["checksum"].asString();
    for (char& c : upper)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    manifest["script"]["checksum"] = upper;
    manifest.removeMember("version");
    manifest.removeMember("minversion");
    manifest["classname"] = Json::Value(Json::arrayValue);
    manifest["classname"].append("first.class");
    // The number ends the reading of the list, so "third.class" is not kept either. The package
    // still passes, because the result for this field is not used.
    manifest["classname"].append(7);
    manifest["classname"].append("third.class");
    const std::string text = Text(manifest);
    const std::string folder = Package(text, Sign(text), {files[1]});
    PackageManifest read;
    EXPECT_TRUE(PackageValidator::Validate(folder, Info(), read));
    // A removed version leaves the field at its default and is no ground for refusal.
    EXPECT_TRUE(read.version.empty());
    EXPECT_TRUE(read.files.empty());
    EXPECT_EQ(read.classnames, std::vector<std::string>{"first.class"});
}

TEST_F(PackageValidatorTest, CheckingStopsAtTheFirstBadFile)
{
    Json::Value manifest = Manifest(files);
    manifest["files"][0]["checksum"] = SignedPackage::Md5("wrong");
    // The second fault is there to be left unfound: had checking gone on, the failed checksum of
    // "absent.bin" would have put its name in the log.
    manifest["files"][1]["name"] = "absent.bin";
    const std::string text = Text(manifest);
    const std::string folder = Package(text, Sign(text), files);
    PackageManifest read;
    EXPECT_FALSE(PackageValidator::Validate(folder, Info(), read));
    EXPECT_TRUE(log.Contains("PackageValidator: checksum verification for "));
    EXPECT_FALSE(log.Contains("absent.bin"));
}

// The field readers keep what they read before the first bad element.
TEST(PackageManifestReaders, ListsKeepTheElementsBeforeTheFirstBadOne)
{
    Json::Value list(Json::arrayValue);
    list.append("a");
    // An empty string counts as a bad element just as a wrong type does, so "c" is not reached.
    list.append("");
    list.append("c");
    std::vector<std::string> names;
    EXPECT_FALSE(PackageValidator::ReadStringList(list, names));
    EXPECT_EQ(names, std::vector<std::string>{"a"});

    Json::Value entries(Json::arrayValue);
    Json::Value good;
    good["name"] = "x";
    good["checksum"] = "00";
    entries.append(good);
    // A string where an object belongs is turned down before its members are looked up.
    entries.append("not an object");
    std::vector<ManifestFileEntry> read;
    EXPECT_FALSE(PackageValidator::ReadFileList(entries, read));
    ASSERT_EQ(read.size(), 1u);
    EXPECT_EQ(read[0].name, "x");

    // The text starts non-empty to show that an empty JSON string overwrites it even though the
    // reader gives false.
    std::string text = "kept";
    EXPECT_FALSE(PackageValidator::ReadString(Json::Value(""), text));
    EXPECT_EQ(text, "");
    EXPECT_FALSE(PackageValidator::ReadString(Json::Value(3), text));

    PackageManifest manifest;
    EXPECT_TRUE(PackageValidator::ParseManifest(
        "// made by the publisher\n{\"script\": {\"name\": \"s\", \"checksum\": \"c\"}, \"files\": []}", manifest));
    // Valid JSON, but the root is no object.
    EXPECT_FALSE(PackageValidator::ParseManifest("[1, 2]", manifest));
    EXPECT_FALSE(PackageValidator::ParseManifest("{\"script\": \"s\", \"files\": []}", manifest));
}

// The zip of a package with the given entries after manifest and signature.
std::string Archive(TempFolder& work, const std::string& manifest, const std::string& signature,
                    const std::vector<std::pair<std::string, std::string>>& entries)
{
    // Unlike the fixture's Package, this leaves the zip unopened, so that ExtractAndValidate does
    // the extraction itself. Manifest and signature go in first, which makes them the first
    // entries of their names.
    ZipBuilder zip;
    zip.File(PackageValidator::ManifestName, manifest).File(PackageValidator::SignatureName, signature);
    for (const auto& [name, content] : entries)
        zip.File(name, content);
    // The name is the same for each call, so a test that builds two archives has to be done with
    // the first before it makes the second.
    const std::string archive = work.File("checked.zip");
    zip.Write(archive);
    return archive;
}

// Folders are listed as entries of their own, so "images/fw.bin" brings "images" with it. The
// iterator throws when `folder` does not exist.
std::vector<std::string> Listing(const std::filesystem::path& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder))
        names.push_back(std::filesystem::relative(entry.path(), folder).string());
    // Directory iteration has no set order, so the names are sorted to compare with a fixed list.
    std::sort(names.begin(), names.end());
    return names;
}

// Nothing but the manifest and its signature comes out of a package whose
// signature does not hold: a large entry is never written.
TEST_F(PackageValidatorTest, AnUnsignedPackageUnpacksNothingButItsManifest)
{
    const std::string manifest = Text(Manifest(files));
    // Everything but the key is right, so the signature alone decides.
    const std::string archive = Archive(work, manifest, Sign(manifest, "sha256", "stranger.pem"), files);
    const std::filesystem::path folder = work.File("unsigned");
    PackageManifest read;
    EXPECT_EQ(PackageValidator::ExtractAndValidate(archive, folder.string(), Info(), read),
              PackageValidator::Unpacked::Invalid);
    // The listing is compared whole, so any further file or an empty "images" folder would fail
    // the test too.
    EXPECT_EQ(Listing(folder), (std::vector<std::string>{"Manifest.json", "Manifest.json.sig"}));
    EXPECT_TRUE(log.Contains("FW Signature verification failed"));
}

TEST_F(PackageValidatorTest, ASignedPackageUnpacksWholeAndIsChecked)
{
    const std::string manifest = Text(Manifest(files));
    const std::filesystem::path folder = work.File("signed");
    PackageManifest read;
    EXPECT_EQ(PackageValidator::ExtractAndValidate(Archive(work, manifest, Sign(manifest), files), folder.string(),
                                                   Info(), read),
              PackageValidator::Unpacked::Valid);
    EXPECT_EQ(read.script.name, "upgrade.js");
    EXPECT_EQ(Listing(folder), (std::vector<std::string>{"Manifest.json", "Manifest.json.sig", "images",
                                                         "images/fw.bin", "notes.txt", "upgrade.js"}));
    // A file that does not match its checksum is found after the unpacking.
    const std::filesystem::path tampered = work.File("tampered");
    std::vector<std::pair<std::string, std::string>> changed = files;
    // The manifest keeps the checksum of the old text. The signature therefore holds, everything
    // is unpacked, and only the last checksum gives Invalid.
    changed[2].second = "other notes\n";
    EXPECT_EQ(PackageValidator::ExtractAndValidate(Archive(work, manifest, Sign(manifest), changed),
                                                   tampered.string(), Info(), read),
              PackageValidator::Unpacked::Invalid);
}

// A later entry that lands on the checked manifest or its signature would
// swap them after the check: it is never written.
TEST_F(PackageValidatorTest, ALaterEntryCannotReplaceTheCheckedManifest)
{
    const std::string manifest = Text(Manifest(files));
    std::vector<std::pair<std::string, std::string>> entries = files;
    // The "./" makes the raw name differ from the manifest's while it still lands on the same
    // file, which a plain text comparison would miss.
    entries.push_back({"./Manifest.json", "{\"forged\": true}"});
    entries.push_back({"./Manifest.json.sig", "forged"});
    const std::filesystem::path folder = work.File("forged");
    PackageManifest read;
    // The result is Valid: the forged entries are passed over, not treated as a fault of the
    // archive.
    EXPECT_EQ(PackageValidator::ExtractAndValidate(Archive(work, manifest, Sign(manifest), entries), folder.string(),
                                                   Info(), read),
              PackageValidator::Unpacked::Valid);
    // A Valid result alone would not show a swap made after the check, so the bytes on disk are
    // compared as well.
    EXPECT_EQ(ReadBytes((folder / "Manifest.json").string()), manifest);
}

// The bounds of the settings, at small values: the bytes a package unpacks
// to, and their ratio to its zip's size. The entry past the bound is refused
// before it is written.
TEST_F(PackageValidatorTest, ThePackageBoundsOfTheSettingsRefuseAPackageThatUnpacksTooFar)
{
    const std::string manifest = Text(Manifest(files));
    const std::string archive = Archive(work, manifest, Sign(manifest), files);
    struct Case {
        const char* name;
        std::vector<SettingsStore::Setting> settings;
        PackageValidator::Unpacked outcome;
    };
    // "images/fw.bin" alone has 70004 bytes, past 50000, while all entries together stay below
    // 80000. Its long run of one byte compresses to very little, which takes the package far over
    // a ratio of 2 but not over 1000.
    const std::vector<Case> cases = {
        {"bytes", {{ConfigManager::MaxExtractSizePath, "50000"}}, PackageValidator::Unpacked::Unreadable},
        {"ratio", {{ConfigManager::MaxExtractRatioPath, "2"}}, PackageValidator::Unpacked::Unreadable},
        {"generous", {{ConfigManager::MaxExtractSizePath, "80000"}, {ConfigManager::MaxExtractRatioPath, "1000"}},
         PackageValidator::Unpacked::Valid},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Lives for one turn of the loop, so that each case runs under its own settings.
        SettingsStore settings(c.settings);
        const std::filesystem::path folder = work.File(std::string("bounded-") + c.name);
        PackageManifest read;
        EXPECT_EQ(PackageValidator::ExtractAndValidate(archive, folder.string(), Info(), read), c.outcome);
        // The large file is the entry that breaks the bounds, so it may exist only in the case
        // that passes.
        EXPECT_EQ(std::filesystem::exists(folder / "images" / "fw.bin"), c.outcome == PackageValidator::Unpacked::Valid);
    }
    // The log is not cleared between the cases: one line each comes from "bytes" and "ratio", and
    // none from "generous".
    EXPECT_EQ(log.Count("the package unpacks to more than"), 2u);
}

} // namespace
