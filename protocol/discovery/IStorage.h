#pragma once

#include "messages/QntlExport.h"

#include <json/json.h>

#include <cstdint>
#include <map>
#include <optional>
#include <ostream>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace Quintrel {

class FormatValuePair;
class ISubscriptionService;
class ObjectParamContainer;

// The parameter store of a device: every service that reads or writes a
// parameter, a listing, a preset or an event record goes through this face.
//
// Paths are separated by "/" (a backslash separates too) from the document
// root. The second argument of the value operations names an attribute or a
// value format: "norm", "number", "string" or "variant" ("default" stands for
// "variant" in gets).
//
// The destructor is protected and not virtual: a store is owned and destroyed
// through its own type (the engine keeps it in a shared pointer made from the
// concrete class), and nobody may delete it through this interface.
class QNTL_API IStorage {
public:
    // Result of a store access; the texts are those of StatusText.
    enum STATUS : int {
        PATH_OK = 0,
        PATH_READONLY = 1,
        PATH_WRITEONLY = 2,
        INVALID_PATH = 3,
        INVALID_FORMAT = 4,
        INVALID_FORMAT_SYNTAX = 5,
        VALUE_OUT_OF_RANGE = 6,
        PATH_LOCKED = 7,
        PATH_DISABLED = 8,
        PATH_CONSTANT = 9,
        PATH_READWRITE = 10,
        INVALID_ACCESS = 11,
        PATH_NO_SUBSCRIBE = 12,
        ATTRIBUTE_DISABLED = 13,
        // One past the table: a text get on a store that holds no document.
        NO_DOCUMENT = 14,
    };

    using PresetRequest = std::map<std::string, std::string>;

    // 1. Writes the whole document to the stream and returns the stream.
    virtual std::ostream& Stream(std::ostream& os) = 0;
    // 2. The change handler, told of every successful change; null turns the
    //    notifications off. Not owned.
    virtual void SetStorageEventHandler(ISubscriptionService* handler) = 0;
    // 3. The value at path in format, as text (empty on failure).
    virtual STATUS GetValueForPath(const char* path, const char* format, std::string& result) = 0;
    // 4. The value at path in format, as JSON.
    virtual STATUS GetValueForPath(const char* path, const char* format, Json::Value& result) = 0;
    // 5. A copy of the node at path; true when it is an object with members.
    virtual bool GetAttributesForPath(const char* path, Json::Value& result) = 0;
    // 6. Sets a value, a list entry or an attribute from text. fromClient is
    //    true for sets a protocol client asked for: access rules then apply
    //    and attributes cannot be changed.
    virtual STATUS SetValueForPath(const char* path, const char* format, const char* value, bool fromClient) = 0;
    // 7. Puts the parsed JSON text under name at path.
    virtual void AddObjectToPath(const char* path, const char* name, const std::string& json) = 0;
    // 8. The text of a status.
    virtual std::string GetStatusString(int status) = 0;
    // 9-11. Preset operations on the files below baseFolder; result receives
    //    the outcome text.
    virtual bool StorePreset(const std::string& baseFolder, const PresetRequest& request, std::string& result) = 0;
    virtual bool RecallPreset(const std::string& baseFolder, const PresetRequest& request, std::string& result) = 0;
    virtual bool AddPreset(const std::string& baseFolder, const PresetRequest& request, std::string& result) = 0;
    // 12-13. Multi get and set over a container, changed in place.
    virtual void GetObjectsParameters(ObjectParamContainer& container, bool recursive) = 0;
    virtual void SetObjectsParameters(ObjectParamContainer& container) = 0;
    // 12a. A get of single parameters, each named by its object path and
    //     name with one pair (its format given, the rest as a get's request
    //     element makes it), answered into the pairs in the order given
    //     exactly as GetObjectsParameters(container, true) answers a
    //     container that holds only these names, one element each. True
    //     when it answered them all; false, with no pair changed, when the
    //     answer would need more than the pairs (a node with children to
    //     list, the root), and for every get by a store that has no such way
    //     (the default): the caller then goes through the container.
    struct SingleGet {
        std::string_view objectPath;
        std::string_view name;
        FormatValuePair* pair = nullptr;
    };
    virtual bool GetSingleParameters(std::span<const SingleGet> gets)
    {
        (void)gets;
        return false;
    }
    // 14. The access status of a path without reading its value; never PATH_OK
    //     (a readable and writable path gives PATH_READWRITE).
    virtual STATUS VerifyPath(const char* path, const char* format) = 0;
    // 15. The child paths below path: one level (recursive 0) or the subtree.
    virtual std::vector<std::string> GetDescriptorForPath(const char* path, unsigned int recursive) = 0;
    // 16. Appends one event record; false when it could not be stored.
    virtual bool StoreEvent(const std::string& event) = 0;
    // 17. Appends every stored record to rows; mark and priority are the
    //     caller's to apply. False when no record file can be read.
    virtual bool RetrieveEvents(int64_t mark, uint32_t priority, std::vector<std::string>& rows) = 0;
    // 18. How many changes the store has taken, for a store that counts
    //     them: what a reader read stays true while the count is the same.
    //     None (the default): nothing read may be kept.
    virtual std::optional<std::uint64_t> ChangeCount() { return std::nullopt; }

    // The fixed text of a status, for implementations and callers alike.
    static std::string StatusText(int status)
    {
        static const char* const texts[] = {
            "Path OK",
            "Path Readonly",
            "Path Writeonly",
            "Invalid Path",
            "Invalid Format",
            "Invalid Format syntax",
            "Value Out Of Range/Invalid Value",
            "Path Locked",
            "Path Disabled",
            "Path Constant",
            "Path Read/Write",
            "Invalid Access",
            "Path No Subscribe",
            "Attribute Disabled",
        };
        if (status >= 0 && status < static_cast<int>(sizeof(texts) / sizeof(texts[0])))
            return texts[status];
        if (status == NO_DOCUMENT)
            return "No Document";
        return "Unknown Status";
    }

protected:
    IStorage() = default;
    IStorage(const IStorage&) = default;
    IStorage& operator=(const IStorage&) = default;
    ~IStorage() = default;
};

} // namespace Quintrel
