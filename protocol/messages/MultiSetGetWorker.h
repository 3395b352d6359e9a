#pragma once

#include "messages/FixedOrderMessage.h"

#include <json/json.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace Quintrel {

// Body of the multi-parameter words ("get", "set", "subscribe",
// "unsubscribe", "publish"): one JSON object or an array of objects, each a
// path with value, format, type or error. Held as entries (messages of the
// same class, whose parameters carry one path each) by object path.
class QNTL_API MultiSetGetWorker : public FixedOrderMessage {
public:
    using EntryList = std::vector<std::unique_ptr<MultiSetGetWorker>>;
    using Entries = std::map<std::string, EntryList>;

    ~MultiSetGetWorker() override;

    std::string ToNetworkFormat(bool isRequest) const override;
    bool FromNetworkFormat(bool isRequest, const std::string& text, std::string& error) override;
    Message* Instantiate() const override { return Factory(); }
    bool CompareStructure(const Message& other) const override;

    // Text form: a null value text gives an entry without value; any other
    // is stored as a JSON string.
    virtual void AddValue(const char* path, const char* valueText, const char* format, const char* type,
                          const char* error, bool isFlags);
    // Text form with the type "string".
    virtual void AddValue(const char* path, const char* valueText, const char* format, const char* error,
                          bool isFlags);
    // Core form.
    virtual void AddValue(const char* path, const char* objectPath, const char* name, const Json::Value& value,
                          const char* format, const char* type, const char* error, bool isFlags, bool hasValue);
    // JSON form: format and error as JSON (null gives none), type "string".
    virtual void AddValue(const char* path, const char* objectPath, const char* name, const Json::Value& value,
                          const Json::Value& format, const Json::Value& error, bool isFlags, bool hasValue);

    // A new, empty message of the same class with the structure check on.
    virtual MultiSetGetWorker* Factory() const = 0;

    const Entries& GetValues() const { return _entries; }
    bool StructureCheck() const { return _structureCheck; }

    // Splits a path at its last "/" or "\" into the object path (with "/"
    // only; "/" directly below the root) and the name ("." when the path
    // ends with a separator). Without a separator the object path is empty.
    static void SplitPath(const std::string& path, std::string& objectPath, std::string& name);

protected:
    explicit MultiSetGetWorker(bool structureCheck);
    MultiSetGetWorker(const MultiSetGetWorker& other);
    MultiSetGetWorker(MultiSetGetWorker&& other) noexcept;
    MultiSetGetWorker& operator=(const MultiSetGetWorker& other);
    MultiSetGetWorker& operator=(MultiSetGetWorker&& other) noexcept;

    bool CompareParams(const MultiSetGetWorker& left, const MultiSetGetWorker& right, const std::string& word) const;
    static bool CompareStrings(const char* left, const char* right);

private:
    bool ReadObjectParameters(const Json::Value& element, bool nameRequired, bool isRequest, std::string& error);
    // A reply of this word may carry an "error" of its own, beside its
    // entries' errors.
    bool HasOwnError() const;
    // True when the element is the message's own "error" of a reply, which
    // is kept as the message's parameter rather than as an entry.
    bool MessageLevelError(const Json::Value& element, const Json::Value& error, bool isRequest) const;
    void ReadObject(const Json::Value& element, const std::string& objectPath, const std::string& entryPath);
    // Appends the compact JSON text of the list's objects to body, each
    // after a comma unless it is the first (count counts them).
    void WriteEntries(std::string& body, size_t& count, const std::string& objectPath, const EntryList& list,
                      bool namesOnly) const;

    // Entry parameters are stored under their lower-case keys directly: the
    // names are ours, and a path or name must stay the text it was.
    void PutText(const char* key, const char* text);
    const char* Text(const char* key) const;
    const MessageParameter* Find(const char* key) const;

    Entries _entries;
    bool _structureCheck;
};

} // namespace Quintrel
