/*
 * Checks a firmware package in a chain where each step relies on the one before: the signature
 * vouches for the manifest's bytes, and the manifest's checksums vouch for the script and files.
 * ExtractAndValidate runs this chain while unpacking in two passes over the archive, with one
 * ZipBudget handed to both; Validate runs it on a folder that is already unpacked. The JSON
 * readers turn the verified text into a PackageManifest, and ResolveName turns its names into
 * paths that stay below the package folder.
 */
#include "deploy/PackageValidator.h"

#include "cloud/SignatureValidator.h"
#include "core/ABSLoggable.h"
#include "core/ConfigManager.h"
#include "core/GatewayUtils.h"
#include "core/ZipEntryName.h"

#include "messages/FileChecksum.h"

#include <json/reader.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <memory>
#include <system_error>
#include <utility>

namespace {

bool SameIgnoringCase(const std::string& a, const std::string& b)
{
    // The sizes are compared first because std::equal reads as many characters of `b` as `a` has.
    // The casts matter since toupper is undefined for negative char values.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::toupper(static_cast<unsigned char>(x)) == std::toupper(static_cast<unsigned char>(y));
           });
}

} // namespace

bool PackageValidator::Validate(const std::string& folder, const SignatureInfo& signature, PackageManifest& manifest)
{
    // The order is fixed: the names and checksums to test come from the manifest, which is parsed
    // only once its signature holds.
    return VerifyAndParseManifest(folder, signature, manifest) && VerifyChecksums(folder, manifest);
}

bool PackageValidator::VerifyChecksums(const std::string& folder, const PackageManifest& manifest)
{
    if (!VerifyFileChecksum(folder, manifest.script))
        return false;
    for (const ManifestFileEntry& entry : manifest.files)
        if (!VerifyFileChecksum(folder, entry))
            return false;
    return true;
}

bool PackageValidator::IsManifestEntry(const std::string& entryName)
{
    ZipEntryName name;
    std::string why;
    // The split parts are compared rather than the raw text, so another spelling that comes down
    // to the same single part is recognised too. "images/Manifest.json" has two parts and is an
    // ordinary file. A name that does not split gives false, so ExtractRest selects it and leaves
    // its refusal to ExtractZipArchive.
    return SplitZipEntryName(entryName, name, why) && !name.folder && name.parts.size() == 1 &&
           (name.parts[0] == ManifestName || name.parts[0] == SignatureName);
}

ZipBudget PackageValidator::PackageBudget()
{
    ConfigManager* config = ConfigManager::GetInstance();
    ZipBudget budget;
    budget.maxBytes = config->GetNumberSetting(ConfigManager::MaxExtractSize);
    budget.maxRatio = config->GetNumberSetting(ConfigManager::MaxExtractRatio);
    return budget;
}

bool PackageValidator::ExtractManifest(const std::string& archive, const std::string& folder, ZipBudget& budget)
{
    // A zip may name the manifest twice: the first of each is the one checked.
    bool manifestTaken = false, signatureTaken = false;
    return ExtractZipArchive(archive, folder, budget, [&](const std::string& entryName) {
        if (!IsManifestEntry(entryName))
            return false;
        // The suffix is enough to tell the two apart, since other names were turned away above.
        bool& taken = entryName.ends_with(".sig") ? signatureTaken : manifestTaken;
        // exchange gives the old flag and sets it: the first entry sees false and is extracted, a
        // second one sees true and is skipped without failing the archive.
        return !std::exchange(taken, true);
    });
}

bool PackageValidator::ExtractRest(const std::string& archive, const std::string& folder, ZipBudget& budget)
{
    return ExtractZipArchive(archive, folder, budget,
                             [](const std::string& entryName) { return !IsManifestEntry(entryName); });
}

PackageValidator::Unpacked PackageValidator::ExtractAndValidate(const std::string& archive,
                                                                const std::string& folder,
                                                                const SignatureInfo& signature,
                                                                PackageManifest& manifest)
{
    // One budget serves both passes; a fresh one for the second would let the package use the
    // bounds twice.
    ZipBudget budget = PackageBudget();
    if (!ExtractManifest(archive, folder, budget))
        return Unpacked::Unreadable;
    // This has to stay between the two passes: returning here is what keeps the other entries of
    // an unverified package off the disk.
    if (!VerifyAndParseManifest(folder, signature, manifest))
        return Unpacked::Invalid;
    if (!ExtractRest(archive, folder, budget))
        return Unpacked::Unreadable;
    // The files are already on disk at this point, so an Invalid from here leaves a fully unpacked
    // folder and a filled manifest behind.
    return VerifyChecksums(folder, manifest) ? Unpacked::Valid : Unpacked::Invalid;
}

bool PackageValidator::VerifyAndParseManifest(const std::string& folder, const SignatureInfo& signature,
                                              PackageManifest& manifest)
{
    const std::filesystem::path base(folder);
    const std::string signaturePath = (base / SignatureName).string();
    std::string signatureBytes;
    if (!ReadFileToString(signaturePath, signatureBytes)) {
        AbsLog(ABS_WARNING, "PackageValidator: Failed to read " + signaturePath);
        return false;
    }
    const std::string manifestPath = (base / ManifestName).string();
    std::string manifestBytes;
    if (!ReadFileToString(manifestPath, manifestBytes)) {
        AbsLog(ABS_WARNING, "PackageValidator: Failed to read " + manifestPath);
        return false;
    }
    SignatureValidator verifier(signature);
    bool matched = false;
    // The return values tell whether the check could be carried out, `matched` whether the
    // signature holds. Both are needed, and they are logged apart as "error" and "failed".
    if (!verifier.Init() || !verifier.Update(manifestBytes) || !verifier.Final(signatureBytes, matched)) {
        AbsLog(ABS_ERROR, "FW Signature verification error");
        return false;
    }
    if (!matched) {
        AbsLog(ABS_ERROR, "FW Signature verification failed");
        return false;
    }
    AbsLog(ABS_INFO, "FW Signature verification successful");
    // The same bytes that were verified are parsed. Reading the file again would let a change in
    // between slip past the signature.
    if (!ParseManifest(manifestBytes, manifest)) {
        AbsLog(ABS_ERROR, "PackageValidator: Parsing Manifest failed");
        return false;
    }
    return true;
}

bool PackageValidator::ParseManifest(const std::string& text, PackageManifest& manifest)
{
    Json::CharReaderBuilder builder;
    builder["allowComments"] = true;
    const std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    Json::Value root;
    std::string errors;
    // An array such as "[1, 2]" parses well but must stop here, because looking up a member by
    // name is only valid on an object.
    if (!reader->parse(text.data(), text.data() + text.size(), &root, &errors) || !root.isObject())
        return false;
    // The optional fields may be absent or odd; only script and files count.
    ReadString(root["version"], manifest.version);
    // Looking up an absent member gives a null value, which the readers turn down by type, so no
    // test for presence is needed.
    ReadString(root["minversion"], manifest.minversion);
    ReadStringList(root["classname"], manifest.classnames);
    // "files" must be there but may be an empty array; it is not read when "script" fails.
    return ReadFileEntry(root["script"], manifest.script) && ReadFileList(root["files"], manifest.files);
}

bool PackageValidator::ReadString(const Json::Value& value, std::string& out)
{
    if (!value.isString())
        return false;
    // Assigned before the test for emptiness, so an empty string overwrites `out` and still gives
    // false, while a value of another type leaves `out` alone.
    out = value.asString();
    return !out.empty();
}

bool PackageValidator::ReadStringList(const Json::Value& value, std::vector<std::string>& out)
{
    if (!value.isArray())
        return false;
    for (const Json::Value& element : value) {
        std::string text;
        if (!ReadString(element, text))
            return false;
        // Appends without clearing `out` first, so two reads into one list leave the elements of
        // both.
        out.push_back(text);
    }
    return true;
}

bool PackageValidator::ReadFileEntry(const Json::Value& value, ManifestFileEntry& out)
{
    if (!value.isObject())
        return false;
    return ReadString(value["name"], out.name) && ReadString(value["checksum"], out.checksum);
}

bool PackageValidator::ReadFileList(const Json::Value& value, std::vector<ManifestFileEntry>& out)
{
    if (!value.isArray())
        return false;
    for (const Json::Value& element : value) {
        ManifestFileEntry entry;
        if (!ReadFileEntry(element, entry))
            return false;
        // Only an entry with both name and checksum gets this far; a half-read one is dropped with
        // the local variable.
        out.push_back(entry);
    }
    return true;
}

bool PackageValidator::ResolveName(const std::string& folder, const std::string& name, std::string& path)
{
    std::string relative = name;
    // This comes before the split into parts: where "\" is no separator, "..\x" would be a single
    // part and pass the test for "..".
    std::replace(relative.begin(), relative.end(), '\\', '/');
    const std::filesystem::path part(relative);
    // Joining an absolute path with "/" would discard the folder altogether.
    if (relative.empty() || part.is_absolute())
        return false;
    for (const auto& element : part)
        if (element == "..")
            return false;
    const std::filesystem::path joined = std::filesystem::path(folder) / part;
    // A link inside the package may still lead out of it.
    std::filesystem::path base(folder);
    // A trailing "/" gives the path an empty last part, which could match nothing in a file's path
    // and would refuse good names.
    if (!base.has_filename())
        base = base.parent_path();
    std::error_code ec;
    const std::filesystem::path realFolder = std::filesystem::weakly_canonical(base, ec);
    // weakly_canonical accepts a path whose end does not exist, so a missing file still resolves
    // here and is reported later, by the checksum.
    const std::filesystem::path realFile = ec ? std::filesystem::path() : std::filesystem::weakly_canonical(joined, ec);
    if (ec)
        return false;
    // The file is inside when every part of the folder is matched from the start. Comparing parts
    // keeps "/w/pkg2/x" out of "/w/pkg", which a text prefix would let in.
    const auto mismatch = std::mismatch(realFolder.begin(), realFolder.end(), realFile.begin(), realFile.end());
    if (mismatch.first != realFolder.end())
        return false;
    // The caller gets the joined path, tidied but with links unresolved; the resolved one served
    // only for the test.
    path = joined.lexically_normal().string();
    return true;
}

bool PackageValidator::VerifyFileChecksum(const std::string& folder, const ManifestFileEntry& entry)
{
    // The name is resolved before any file is opened, so nothing outside the folder is read even
    // to compute a checksum.
    std::string path;
    if (!ResolveName(folder, entry.name, path)) {
        AbsLog(ABS_ERROR, "PackageValidator: refused " + entry.name + ": it lies outside the package folder");
        return false;
    }
    std::string checksum;
    if (!GetFileChecksum(path, checksum)) {
        AbsLog(ABS_ERROR, "PackageValidator: checksum computation failed for " + path);
        return false;
    }
    if (SameIgnoringCase(entry.checksum, checksum))
        return true;
    AbsLog(ABS_ERROR, "PackageValidator: checksum verification for " + path);
    return false;
}
