#pragma once

#include "deploy/PackageValidator.h"
#include "core/testsupport/TempFolder.h"
#include "core/testsupport/ZipBuilder.h"

#include <gtest/gtest.h>
#include <json/json.h>
#include <openssl/evp.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

// A firmware package as its publisher makes it: the script and files, a
// "Manifest.json" naming them with their MD5, the manifest signed with a key
// of its own by the openssl tool (RS256), zipped with libzip.
//
//     SignedPackage package;
//     package.Write(path, {{"upgrade.js", script}, {"fw.bin", image}}, "2.0.0");
//     settings: "/gateway/crypto/publickey" = package.PublicKey(), "/gateway/crypto/algorithm" = "RS256"
class SignedPackage {
public:
    SignedPackage()
    {
        Run("openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:2048 -out " + _keys.File("signer.pem"));
        Run("openssl pkey -in " + _keys.File("signer.pem") + " -pubout -out " + _keys.File("signer.pub"));
    }

    std::string PublicKey() const { return Read(_keys.File("signer.pub")); }

    // The first file is the script.
    void Write(const std::string& archive, const std::vector<std::pair<std::string, std::string>>& files,
               const std::string& version) const
    {
        Json::Value manifest;
        manifest["version"] = version;
        manifest["minversion"] = "0.0.1";
        manifest["classname"].append("velmor.any");
        manifest["script"]["name"] = files[0].first;
        manifest["script"]["checksum"] = Md5(files[0].second);
        manifest["files"] = Json::Value(Json::arrayValue);
        for (std::size_t i = 1; i < files.size(); ++i) {
            Json::Value entry;
            entry["name"] = files[i].first;
            entry["checksum"] = Md5(files[i].second);
            manifest["files"].append(entry);
        }
        const std::string text = Json::writeString(Json::StreamWriterBuilder(), manifest);
        std::ofstream(_keys.File("tosign"), std::ios::binary) << text;
        Run("openssl dgst -sha256 -sign " + _keys.File("signer.pem") + " -out " + _keys.File("sig") + " " +
            _keys.File("tosign"));
        ZipBuilder zip;
        zip.File(PackageValidator::ManifestName, text).File(PackageValidator::SignatureName, Read(_keys.File("sig")));
        for (const auto& [name, content] : files)
            zip.File(name, content);
        zip.Write(archive);
    }

    static std::string Md5(const std::string& data)
    {
        unsigned char digest[EVP_MAX_MD_SIZE];
        unsigned int size = 0;
        EVP_Digest(data.data(), data.size(), digest, &size, EVP_md5(), nullptr);
        std::string hex;
        char byte[3];
        for (unsigned int i = 0; i < size; ++i) {
            std::snprintf(byte, sizeof byte, "%02x", digest[i]);
            hex += byte;
        }
        return hex;
    }

private:
    static void Run(const std::string& command)
    {
        ASSERT_EQ(std::system((command + " >/dev/null 2>&1").c_str()), 0) << command;
    }
    static std::string Read(const std::string& path)
    {
        std::ifstream in(path, std::ios::binary);
        std::ostringstream out;
        out << in.rdbuf();
        return out.str();
    }

    TempFolder _keys{"qcvgtwy_fwkeys"};
};
