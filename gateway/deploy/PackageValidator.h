#pragma once

#include "core/ConfigRecords.h"
#include "core/GatewayUtils.h"

#include <json/value.h>

#include <string>
#include <vector>

// One file of a package as its manifest names it.
struct ManifestFileEntry {
    // Relative to the package folder; "/" or "\" between folder names.
    std::string name;
    // MD5 as hexadecimal text, compared without regard to case.
    std::string checksum;
};

// The content of a package's "Manifest.json".
struct PackageManifest {
    std::string version;
    std::string minversion;
    std::vector<std::string> classnames;
    ManifestFileEntry script;
    std::vector<ManifestFileEntry> files;
};

// Decides whether the files of an extracted firmware package may be used:
// "Manifest.json" must carry a valid RSA signature in "Manifest.json.sig"
// (raw bytes, PKCS #1 v1.5 over the digest of the manifest's exact bytes)
// made with the key of the gateway's settings; the manifest must name its
// script and its files; and every named file must have the MD5 the
// manifest gives. A named file must lie inside the package folder: a name
// that is absolute, has a ".." part or resolves through a link to a place
// outside is refused.
//
// No state: each call reads the folder afresh, and logs why it refused.
// Any thread may call.
class PackageValidator {
public:
    static constexpr const char* ManifestName = "Manifest.json";
    static constexpr const char* SignatureName = "Manifest.json.sig";

    // Signature, manifest, the script's checksum, then each file's in
    // order; stops at the first failure. On true `manifest` is filled.
    static bool Validate(const std::string& folder, const SignatureInfo& signature, PackageManifest& manifest);

    enum class Unpacked {
        Valid,      // extracted whole and validated: `manifest` is filled
        Unreadable, // the zip cannot be read, or an entry was refused (bounds, names)
        Invalid,    // signature, manifest or a checksum failed
    };
    // Extracts the zip `archive` into `folder` and validates it, manifest
    // first: only "Manifest.json" and its signature come out until the
    // signature holds, so an unsigned package writes nothing else, and what
    // comes out after can never replace them. All entries share the bounds
    // of "/gateway/package/maxextractsize" and "/gateway/package/maxextractratio".
    static Unpacked ExtractAndValidate(const std::string& archive, const std::string& folder,
                                       const SignatureInfo& signature, PackageManifest& manifest);
    // Its two passes, for a caller that checks in between: the manifest and
    // its signature (the first entry of each name), then everything else.
    // The budget, from PackageBudget, is shared by both.
    static ZipBudget PackageBudget();
    static bool ExtractManifest(const std::string& archive, const std::string& folder, ZipBudget& budget);
    static bool ExtractRest(const std::string& archive, const std::string& folder, ZipBudget& budget);
    // Whether a zip entry's name lands on the manifest or its signature.
    static bool IsManifestEntry(const std::string& entryName);
    static bool VerifyAndParseManifest(const std::string& folder, const SignatureInfo& signature,
                                       PackageManifest& manifest);
    static bool VerifyFileChecksum(const std::string& folder, const ManifestFileEntry& entry);
    // The script's, then each file's; stops at the first failure.
    static bool VerifyChecksums(const std::string& folder, const PackageManifest& manifest);

    // The manifest's fields from its text (comments allowed); false, with
    // the fields read so far kept, when the text is no JSON object or
    // "script" or "files" is missing or malformed. Logs nothing.
    static bool ParseManifest(const std::string& text, PackageManifest& manifest);

    // Field readers, shared with the deployment packages' reader.
    // True for a non-empty string; `out` gets the string even when empty.
    static bool ReadString(const Json::Value& value, std::string& out);
    // False when no array, or at the first element that is no non-empty
    // string; what was read before stays.
    static bool ReadStringList(const Json::Value& value, std::vector<std::string>& out);
    // "name" and then "checksum".
    static bool ReadFileEntry(const Json::Value& value, ManifestFileEntry& out);
    static bool ReadFileList(const Json::Value& value, std::vector<ManifestFileEntry>& out);

    // The path of a manifest name below the folder ("\" read as "/"); false
    // when it would lie outside.
    static bool ResolveName(const std::string& folder, const std::string& name, std::string& path);
};
