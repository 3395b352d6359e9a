#pragma once

#include "Address/GlobalAddress.h"
#include "Types/Export.h"

#include <json/json.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

namespace XModel {

class IPresetCommands;
class IPresetStorage;

// A selection of stored presets and the JSON document it travels as: an
// export request and its answer, or an import. Only the "Scene", "Local",
// "System" and "Speaker" types take part. With the speaker lock set,
// "Speaker" presets are left out of everything the collection does.
//
// Thread contract: lives for one call on the caller's thread.
class XMODEL_API PresetCollection {
public:
    // Type mask bits (bit n for preset type n) and the metadata mask.
    static constexpr std::uint32_t kSceneBit = 8;
    static constexpr std::uint32_t kLocalBit = 16;
    static constexpr std::uint32_t kSystemBit = 64;
    static constexpr std::uint32_t kSpeakerBit = 128;
    static constexpr std::uint32_t kAllTypes = 511;
    static constexpr std::uint32_t kMetaName = 1;
    static constexpr std::uint32_t kMetaText = 2;
    static constexpr std::uint32_t kMetaChecksum = 4;
    static constexpr std::uint32_t kMetaModifiedTime = 8;
    static constexpr std::uint32_t kAllMetadata = 15;

    struct Key {
        std::string type;
        std::string group;
        std::string name;
        bool operator<(const Key& other) const
        {
            return std::tie(type, group, name) < std::tie(other.type, other.group, other.name);
        }
        bool operator==(const Key& other) const = default;
    };

    struct Record {
        std::uint64_t modifiedTime = 0;
        std::string checksum;
        Json::Value text;
    };

    using Entries = std::map<Key, Record>;
    using Holder = std::unique_ptr<PresetCollection>;
    // (type, group, name)
    using Selection = std::vector<Key>;

    PresetCollection(IPresetStorage* storage, bool speakerLock) : storage_(storage), speakerLock_(speakerLock) {}

    // Reads a document. With an expected version, the document must carry
    // that "version". Stops at the first fault, keeping what was read.
    bool read(const std::string& text, const std::string& expectedVersion);
    bool fillFromStorage();
    bool fillRecord(const Key& key, Record& record);
    bool loadType(const std::string& type);
    bool clearFolder(const std::string& type, const std::string& group);
    // Writes the presets into storage. Every entry is checked first; a
    // complete import writes its presets before it removes the stored ones
    // it replaces, so a failed write leaves the old presets in place.
    bool writeToStorage();
    bool write(std::string& out) const;

    const Entries& entries() const { return entries_; }
    const std::string& version() const { return version_; }
    std::uint32_t typeMask() const { return typeMask_; }
    std::uint32_t metadataMask() const { return metadataMask_; }
    bool isComplete() const { return complete_; }

    // Base64 of the MD5 of the text as a model stream string (a 32-bit
    // big-endian length, then the bytes).
    static std::string checksumOf(const std::string& text);

    // For the exported preset functions.
    static std::uint32_t typeMaskOf(const std::string& word);
    static bool buildRequest(const Holder& holder, std::string& out, int kind, std::uint32_t typeMask,
                             const Selection& selection);
    static bool exchange(Holder& holder, IPresetCommands* commands, int kind, std::uint32_t typeMask,
                         std::string& version, const Selection& selection, const GlobalAddress& address);
    static bool readNew(Holder& holder, const std::string& text, const std::string& expectedVersion);
    static bool toJsonText(const Holder& holder, std::string& out);
    static bool entriesOf(const Holder& holder, const Entries*& out);

private:
    bool excluded(const std::string& type) const { return speakerLock_ && type == "Speaker"; }
    bool addRecord(const Key& key, Record record);
    // Every stored preset of the types a complete import replaces.
    bool storedKeysOfMask(std::vector<Key>& keys, std::vector<std::string>& sceneGroups);

    Entries entries_;
    std::string version_;
    IPresetStorage* storage_;
    std::uint32_t typeMask_ = 0;
    std::uint32_t metadataMask_ = 0;
    bool complete_ = false;
    bool speakerLock_;
};

} // namespace XModel
