/*
 * Turns JSON preset documents into a sorted map of records and back, and moves those records from
 * and to preset storage. An export goes through read, which sets the type and metadata masks, then
 * fillFromStorage, which loads what the masks ask for, then write. An import goes through read and
 * then writeToStorage. The static functions serve a client instead: they build a request, pass it
 * to the preset commands and read the answer into a collection that has no storage. The masks and
 * the entry map are the state these steps share, so read has to come first.
 */
#include "Presets/PresetCollection.h"

#include "Hash/HashAlgorithm.h"
#include "Presets/IPresetCommands.h"
#include "Presets/PresetJson.h"
#include "Storage/PresetStorage.h"
#include "Values/Base64Text.h"

#include <array>
#include <list>
#include <set>

namespace XModel {
namespace {

// Ties a type's word in documents to its mask bit. The two tables below hold the same rows in
// different order; a type added to one has to be added to the other, and typeBitOf looks only at
// kFillOrder.
struct TypeRow {
    const char* text;
    std::uint32_t bit;
};

// The order in which a complete collection fills and clears its types.
constexpr std::array<TypeRow, 4> kFillOrder = {{{"Scene", 8}, {"Local", 16}, {"System", 64}, {"Speaker", 128}}};
// The order in which a written document lists them.
constexpr std::array<TypeRow, 4> kWriteOrder = {{{"Local", 16}, {"Scene", 8}, {"System", 64}, {"Speaker", 128}}};

struct MetaRow {
    const char* text;
    std::uint32_t bit;
};

// The four bits add up to 15, which is kAllMetadata, so a document that names all four words ends
// with the same mask as one that says "all".
constexpr std::array<MetaRow, 4> kMetadata = {{{"name", 1}, {"text", 2}, {"modified time", 8}, {"checksum", 4}}};

// The match is case-sensitive, and 0 means that the word is no known type. Callers rely on that 0
// to refuse a document.
std::uint32_t typeBitOf(const std::string& type)
{
    for (const TypeRow& row : kFillOrder)
        if (type == row.text)
            return row.bit;
    return 0;
}

// A record without text (one read from a preset that carried none) writes
// no "text": the reader takes "text" only as an object, and a document the
// library writes must read back.
void putText(Json::Value& preset, const Json::Value& text)
{
    if (!text.isNull())
        preset["text"] = text;
}

} // namespace

// The length goes in front of the text before hashing. For "{}" the hashed bytes are 00 00 00 02
// 7b 7d; the 16-byte digest then becomes 24 characters of Base64.
std::string PresetCollection::checksumOf(const std::string& text)
{
    const auto length = static_cast<std::uint32_t>(text.size());
    std::string bytes;
    bytes.reserve(text.size() + 4);
    // Shifts of 24, 16, 8 and 0 put the highest byte first, whatever the byte order of the
    // machine.
    for (int shift = 24; shift >= 0; shift -= 8)
        bytes.push_back(static_cast<char>((length >> shift) & 0xff));
    bytes += text;
    Hashmd5 md5;
    const auto digest = md5.digest(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
    MBlock block;
    block.assign(digest.begin(), digest.end());
    return encodeBase64(block);
}

// False means the key was already there; the earlier record stays and the new one is dropped.
bool PresetCollection::addRecord(const Key& key, Record record)
{
    return entries_.emplace(key, std::move(record)).second;
}

// The masks are only ever added to and the entries only inserted, so each document needs a fresh
// collection. After a false result the object may hold part of the document.
bool PresetCollection::read(const std::string& text, const std::string& expectedVersion)
{
    Json::Value root;
    if (!presetjson::parse(text, root) || !root.isObject())
        return false;

    // A missing member comes back as a null value, which fails isString, so absence and a wrong
    // type are refused by the same test.
    const Json::Value& collection = root["collection"];
    if (!collection.isString())
        return false;
    if (collection.asString() == "complete")
        complete_ = true;
    else if (collection.asString() == "partial")
        complete_ = false;
    else
        return false;

    if (!expectedVersion.empty()) {
        // A document that says nothing of its version cannot show that it
        // was made against the presets it would change.
        const Json::Value& version = root["version"];
        if (!version.isString() || version.asString() != expectedVersion)
            return false;
    }
    // This keeps the version the caller expected, not the one in the document. Without an expected
    // version it stays empty, even if the document carries one.
    version_ = expectedVersion;

    if (complete_) {
        const Json::Value& types = root["types"];
        if (!types.isArray() || types.empty())
            return false;
        for (const Json::Value& type : types) {
            if (!type.isString())
                return false;
            const std::string word = type.asString();
            if (word == "all") {
                // With the speaker lock, "all" gives 511 - 128 = 383. That is no longer kAllTypes,
                // so write later lists the types one by one instead of writing "all".
                typeMask_ |= speakerLock_ ? (kAllTypes & ~kSpeakerBit) : kAllTypes;
                continue;
            }
            const std::uint32_t bit = typeBitOf(word);
            if (bit == 0)
                return false;
            // A locked "Speaker" is still a valid word: it is accepted and adds no bit, while an
            // unknown word fails the whole read.
            if (!excluded(word))
                typeMask_ |= bit;
        }
    }

    if (root.isMember("metadata")) {
        const Json::Value& metadata = root["metadata"];
        if (!metadata.isArray() || metadata.empty())
            return false;
        for (const Json::Value& item : metadata) {
            if (!item.isString())
                return false;
            const std::string word = item.asString();
            // "all" matches no row of the table, so its 15 survives the loop; a word that is
            // neither "all" nor in the table leaves 0 and is refused.
            std::uint32_t bit = word == "all" ? kAllMetadata : 0;
            for (const MetaRow& row : kMetadata)
                if (word == row.text)
                    bit = row.bit;
            if (bit == 0)
                return false;
            metadataMask_ |= bit;
        }
    }

    // A document without "presets" is complete as it stands: a request for whole types only names
    // the types and metadata it wants.
    if (!root.isMember("presets"))
        return true;
    const Json::Value& presets = root["presets"];
    if (!presets.isArray())
        return false;
    for (const Json::Value& preset : presets) {
        if (!preset.isObject() || preset.empty())
            return false;
        const Json::Value& name = preset["name"];
        const Json::Value& type = preset["type"];
        if (!name.isString() || !type.isString() || typeBitOf(type.asString()) == 0)
            return false;
        // The group stays empty for every type but "Scene", and a "group" member on other types is
        // not looked at. Two "Local" presets of one name therefore collide even if their groups
        // differ.
        Key key{type.asString(), std::string(), name.asString()};
        if (key.type == "Scene") {
            const Json::Value& group = preset["group"];
            if (!group.isString())
                return false;
            key.group = group.asString();
        }
        Record record;
        if (preset.isMember("text")) {
            if (!preset["text"].isObject())
                return false;
            record.text = preset["text"];
        }
        if (preset.isMember("checksum")) {
            if (!preset["checksum"].isString())
                return false;
            record.checksum = preset["checksum"].asString();
        }
        // The exclusion comes after the checks, so a malformed "Speaker" preset fails the read
        // even under the lock, while a well-formed one is passed over.
        if (excluded(key.type))
            continue;
        // A second preset with the same type, group and name makes the document invalid.
        if (!addRecord(key, std::move(record)))
            return false;
    }
    return true;
}

// Fills one record as far as the metadata mask asks, replacing the text and checksum the record
// had when either of them is wanted.
bool PresetCollection::fillRecord(const Key& key, Record& record)
{
    if (storage_ == nullptr)
        return false;
    record.modifiedTime = 0;
    // If neither text nor checksum is wanted, storage is not read. A partial export of names alone
    // thus succeeds even for a preset that is not stored.
    if ((metadataMask_ & (kMetaText | kMetaChecksum)) == 0)
        return true;
    std::string text;
    const bool stored = storage_->read(key.type, key.group, key.name, text);
    if ((metadataMask_ & kMetaText) != 0) {
        Json::Value parsed;
        if (!stored || !presetjson::parse(text, parsed))
            return false;
        record.text = std::move(parsed);
    } else {
        // With only the checksum wanted, the stored text is not parsed and an empty object takes
        // its place; write leaves it out because the text bit is not set.
        record.text = Json::Value(Json::objectValue);
    }
    // The checksum covers the stored text byte for byte, not the parsed and rewritten form, so
    // differences in spacing count.
    record.checksum = (metadataMask_ & kMetaChecksum) != 0 ? checksumOf(text) : std::string();
    return stored;
}

// Adds a record for each stored preset of one type. "Scene" has a level of groups between type and
// name; the other types are listed under an empty group.
bool PresetCollection::loadType(const std::string& type)
{
    auto loadNames = [&](const std::string& group, bool skipTemplate) {
        std::list<std::string> names;
        if (!storage_->list(type, group, names, false))
            return false;
        for (const std::string& name : names) {
            // A group's ".template" takes part only when all metadata is asked for. With mask 13
            // (name, checksum, modified time) it is left out; with 15 it is in.
            if (skipTemplate && name == ".template" && metadataMask_ != kAllMetadata)
                continue;
            Key key{type, group, name};
            Record record;
            // A key that is already in the map, for instance because the request listed that
            // preset too, makes the load fail.
            if (!fillRecord(key, record) || !addRecord(key, std::move(record)))
                return false;
        }
        return true;
    };
    if (storage_ == nullptr)
        return false;
    if (type == "Scene") {
        std::list<std::string> groups;
        // A type that cannot be listed counts as having no presets, so an export of all types
        // still succeeds when one of them was never stored.
        if (!storage_->list(type, std::string(), groups, true))
            return true;
        for (const std::string& group : groups)
            if (!loadNames(group, true))
                return false;
        return true;
    }
    // The probe separates a type that cannot be listed, which is fine, from a failure inside
    // loadNames, which fails the export.
    std::list<std::string> probe;
    if (!storage_->list(type, std::string(), probe, false))
        return true;
    return loadNames(std::string(), false);
}

// A complete collection takes its entries from storage by type; a partial one only fills in the
// entries that read put there. The load order does not show in the document, since the map sorts
// by type, group and name.
bool PresetCollection::fillFromStorage()
{
    if (complete_) {
        for (const TypeRow& row : kFillOrder)
            if ((typeMask_ & row.bit) != 0 && !excluded(row.text) && !loadType(row.text))
                return false;
        return true;
    }
    for (auto& [key, record] : entries_)
        if (!excluded(key.type) && !fillRecord(key, record))
            return false;
    return true;
}

bool PresetCollection::clearFolder(const std::string& type, const std::string& group)
{
    if (storage_ == nullptr)
        return false;
    std::list<std::string> names;
    if (!storage_->list(type, group, names, false))
        return true;
    for (const std::string& name : names)
        storage_->remove(type, group, name);
    return true;
}

// Lists what a complete import may have to remove, including each group's ".template", which
// loadType can skip. It uses storage_ without a check, so the caller has to make sure it is set.
bool PresetCollection::storedKeysOfMask(std::vector<Key>& keys, std::vector<std::string>& sceneGroups)
{
    for (const TypeRow& row : kFillOrder) {
        if ((typeMask_ & row.bit) == 0 || excluded(row.text))
            continue;
        std::list<std::string> groups;
        if (std::string(row.text) == "Scene") {
            if (!storage_->list(row.text, std::string(), groups, true))
                continue;
            sceneGroups.assign(groups.begin(), groups.end());
        } else {
            // One empty group lets the loop below serve the types that have no groups.
            groups.push_back(std::string());
        }
        for (const std::string& group : groups) {
            std::list<std::string> names;
            if (!storage_->list(row.text, group, names, false))
                continue;
            for (const std::string& name : names)
                keys.push_back(Key{row.text, group, name});
        }
    }
    return true;
}

// Runs in four steps: check all entries, note what is stored, write with undo, then remove what
// the import leaves out. Removal comes last because the undo list covers only the writes.
bool PresetCollection::writeToStorage()
{
    if (storage_ == nullptr)
        return false;

    // Everything is checked before anything changes: a name storage would
    // refuse, a "Scene" preset without group, a preset without text.
    std::vector<std::pair<const Key*, std::string>> writes;
    // The pointers in writes refer to keys inside entries_. They stay valid because the map is not
    // changed in this function.
    for (const auto& [key, record] : entries_) {
        if (excluded(key.type))
            continue;
        // A complete import touches only the types it names: with "types" of "Scene", a "Local"
        // preset in the same document is neither checked nor written.
        if (complete_ && (typeMask_ & typeBitOf(key.type)) == 0)
            continue;
        if (key.name.empty() || (key.type == "Scene" && key.group.empty()))
            return false;
        if (!IPresetStorage::blockName(key.type, key.group, key.name))
            return false;
        // A record without text holds a null value, which is not an object, so it is refused here
        // although read accepted it.
        if (!record.text.isObject())
            return false;
        writes.emplace_back(&key, presetjson::writeCompact(record.text));
    }

    std::vector<Key> stored;
    std::vector<std::string> sceneGroups;
    // For a partial import both lists stay empty, so the removal loops below do nothing.
    if (complete_)
        storedKeysOfMask(stored, sceneGroups);

    // Writes first, remembering what each one replaced, so that a failed
    // write puts the earlier ones back.
    struct Undo {
        const Key* key;
        bool existed;
        std::string text;
    };
    std::vector<Undo> undo;
    for (const auto& [key, text] : writes) {
        Undo step{key, false, std::string()};
        // The old text has to be read before the write replaces it; existed then tells whether
        // undoing means writing it back or removing a new preset.
        step.existed = storage_->read(key->type, key->group, key->name, step.text);
        if (!storage_->write(key->type, key->group, key->name, text)) {
            // A step joins the list only after its write succeeded, so this loop handles the
            // writes before the failed one, newest first.
            for (auto it = undo.rbegin(); it != undo.rend(); ++it) {
                if (it->existed)
                    storage_->write(it->key->type, it->key->group, it->key->name, it->text);
                else
                    storage_->remove(it->key->type, it->key->group, it->key->name);
            }
            return false;
        }
        undo.push_back(std::move(step));
    }

    // Then the stored presets the import replaces.
    std::set<std::string> keptGroups;
    // Only groups that received a preset are kept. If "Stage" is stored and the import brings just
    // "Hall", the presets of "Stage" are removed first and then its folder.
    for (const auto& [key, text] : writes)
        if (key->type == "Scene")
            keptGroups.insert(key->group);
    // Stored presets that are also in the import were overwritten above and must not be removed.
    for (const Key& key : stored)
        if (entries_.find(key) == entries_.end())
            storage_->remove(key.type, key.group, key.name);
    for (const std::string& group : sceneGroups)
        if (keptGroups.count(group) == 0 && !storage_->removeGroupFolder("Scene", group))
            return false;
    return true;
}

// The members come out in alphabetical order whatever the order of the assignments, since jsoncpp
// keeps object members sorted.
bool PresetCollection::write(std::string& out) const
{
    Json::Value root(Json::objectValue);
    root["collection"] = complete_ ? "complete" : "partial";
    root["version"] = version_;
    if (complete_) {
        Json::Value types(Json::arrayValue);
        // Only the full mask 511 becomes "all". Naming the four types one by one gives 8 + 16 + 64
        // + 128 = 216, which is written as four words.
        if (typeMask_ == kAllTypes) {
            types.append("all");
        } else {
            for (const TypeRow& row : kWriteOrder)
                if ((typeMask_ & row.bit) != 0 && !excluded(row.text))
                    types.append(row.text);
        }
        root["types"] = types;
    }
    Json::Value metadata(Json::arrayValue);
    if (metadataMask_ == kAllMetadata) {
        metadata.append("all");
    } else {
        for (const MetaRow& row : kMetadata)
            if ((metadataMask_ & row.bit) != 0)
                metadata.append(row.text);
    }
    root["metadata"] = metadata;
    Json::Value presets(Json::arrayValue);
    for (const auto& [key, record] : entries_) {
        if (excluded(key.type))
            continue;
        Json::Value preset(Json::objectValue);
        // Name and type identify the preset and are written whatever the metadata mask says.
        preset["name"] = key.name;
        preset["type"] = key.type;
        if (key.type == "Scene")
            preset["group"] = key.group;
        if ((metadataMask_ & kMetaChecksum) != 0)
            preset["checksum"] = record.checksum;
        // The cast names jsoncpp's own 64-bit type, so the choice of constructor does not depend
        // on how the platform defines std::uint64_t.
        if ((metadataMask_ & kMetaModifiedTime) != 0)
            preset["modified time"] = static_cast<Json::UInt64>(record.modifiedTime);
        if ((metadataMask_ & kMetaText) != 0)
            putText(preset, record.text);
        presets.append(preset);
    }
    root["presets"] = presets;
    out = presetjson::writeCompact(root);
    return true;
}

// Here the word for all types is "All" with a capital, while documents use "all";
// typeMaskOf("all") gives 0.
std::uint32_t PresetCollection::typeMaskOf(const std::string& word)
{
    if (word == "All")
        return kAllTypes;
    return typeBitOf(word);
}

// Kinds 1 to 4 ask for a complete collection and 5 and 6 for a partial one. Kinds 3 and 5 carry
// the holder's presets, kind 6 the keys of the selection, and 1, 2 and 4 no presets. On failure
// out keeps its value.
bool PresetCollection::buildRequest(const Holder& holder, std::string& out, int kind, std::uint32_t typeMask,
                                    const Selection& selection)
{
    static const std::array<std::vector<const char*>, 6> kMetadataOfKind = {{
        {"name", "modified time"},
        {"name", "checksum"},
        {"name", "text"},
        {"all"},
        {"name", "text"},
        {"all"},
    }};
    // The range check has to come before the table is indexed with kind - 1.
    if (kind < 1 || kind > 6)
        return false;
    const bool carriesCollection = kind == 3 || kind == 5;
    if (carriesCollection && !holder)
        return false;

    Json::Value root(Json::objectValue);
    root["collection"] = kind >= 5 ? "partial" : "complete";
    Json::Value metadata(Json::arrayValue);
    for (const char* word : kMetadataOfKind[static_cast<std::size_t>(kind - 1)])
        metadata.append(word);
    root["metadata"] = metadata;
    Json::Value types(Json::arrayValue);
    if (typeMask == kAllTypes) {
        types.append("all");
    } else {
        // Requests list types in fill order, so mask 24 gives "Scene" and then "Local"; write
        // would put "Local" first.
        for (const TypeRow& row : kFillOrder)
            if ((typeMask & row.bit) != 0)
                types.append(row.text);
    }
    root["types"] = types;

    Json::Value presets(Json::arrayValue);
    if (carriesCollection) {
        for (const auto& [key, record] : holder->entries_) {
            Json::Value preset(Json::objectValue);
            preset["name"] = key.name;
            preset["type"] = key.type;
            preset["group"] = key.group;
            putText(preset, record.text);
            presets.append(preset);
        }
    } else if (kind == 6) {
        for (const Key& key : selection) {
            Json::Value preset(Json::objectValue);
            preset["name"] = key.name;
            preset["type"] = key.type;
            if (key.type == "Scene")
                preset["group"] = key.group;
            presets.append(preset);
        }
    }
    if (!presets.empty())
        root["presets"] = presets;
    out = presetjson::writeCompact(root);
    return true;
}

// Kinds 3 and 5 hand presets over and leave the holder as it is. The other kinds fetch presets,
// and the answer replaces the holder's collection.
bool PresetCollection::exchange(Holder& holder, IPresetCommands* commands, int kind, std::uint32_t typeMask,
                                std::string& version, const Selection& selection, const GlobalAddress& address)
{
    if (commands == nullptr)
        return false;
    std::string request;
    if (!buildRequest(holder, request, kind, typeMask, selection))
        return false;
    // The version is cleared only once the request could be built, so a bad kind or an empty
    // holder leaves the caller's value alone.
    version.clear();
    std::string answer;
    if (kind == 3 || kind == 5)
        return commands->receivePresets(request, version, answer, address);
    if (!commands->sendPresets(request, version, answer, address))
        return false;
    // The empty expected version turns the version check off, so an answer is accepted whatever
    // version it states.
    return readNew(holder, answer, std::string());
}

bool PresetCollection::readNew(Holder& holder, const std::string& text, const std::string& expectedVersion)
{
    // The new collection has no storage, so fillFromStorage can load nothing into it and
    // writeToStorage returns false. The old collection is gone even if the read fails.
    holder = std::make_unique<PresetCollection>(nullptr, false);
    return holder->read(text, expectedVersion);
}

bool PresetCollection::toJsonText(const Holder& holder, std::string& out)
{
    if (!holder)
        return false;
    return holder->write(out);
}

bool PresetCollection::entriesOf(const Holder& holder, const Entries*& out)
{
    // The pointer leads into the holder's collection and dangles once the holder is reset or a
    // later readNew or exchange replaces it.
    out = holder ? &holder->entries_ : nullptr;
    return holder != nullptr;
}

} // namespace XModel
