#pragma once

#include "messages/FixedOrderMessage.h"

#include <json/json.h>

#include <map>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace Quintrel {

// Body of the multi-parameter words ("get", "set", "subscribe",
// "unsubscribe", "publish"): one JSON object or an array of objects, each a
// path with value, format, type or error. Held as plain entries by object
// path.
class QNTL_API MultiSetGetWorker : public FixedOrderMessage {
public:
    // One path of the body. An empty format, type or error is none; a null
    // value is none.
    struct QNTL_API Entry {
        std::string path; // as added or received
        std::string name; // the parameter or attribute name
        std::string format;
        std::string type;
        std::string error;
        Json::Value value;
        bool isFlags = false;   // the value is written exactly as stored
        bool writeOnly = false; // added without a value

        // The fields by their parameter names ("path", "name", "value" as
        // its text, "isflags" and "writeonly" as "1", "format", "type",
        // "error"); null when the field is absent.
        const char* GetParameter(const char* key) const;
        // "value" as it is stored, or the text of another field; null when
        // absent.
        void GetJsonParameter(Json::Value& out, const char* key) const;

    private:
        mutable std::string _valueText;
    };
    using EntryList = std::vector<Entry>;
    using Entries = std::map<std::string, EntryList>;

    ~MultiSetGetWorker() override;

    std::string ToNetworkFormat(bool isRequest) const override;
    bool FromNetworkFormat(bool isRequest, const std::string& text, std::string& error) override;
    // The body (without routing header) read through a JSON tree, as
    // FromNetworkFormat reads every body but the plain requests it reads
    // directly into the same entries.
    bool FromJsonBody(bool isRequest, const std::string& body, std::string& error);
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

    // One value text per format of one path, as a request of a word whose
    // request carries values ("publish", "set"): writes into line (ending
    // with "\n") the same bytes that a message of the word with these
    // entries, added in text form with the type, would build, without making
    // the message. Returns false, line unspecified, for the shapes it leaves
    // to the message: no entry, the root path, entries of one format.
    struct FormatText {
        const std::string* format; // empty: none given
        const std::string* text;
    };
    static bool WriteValuesLine(std::string& line, const MessageForwardInfo& route, const std::string& word,
                                const std::string& path, const FormatText* values, size_t count, const char* type);

    // One entry of a reply as the message holds it: the texts null when
    // absent (never empty), the value never null.
    struct ReplyEntry {
        std::string_view name;
        const Json::Value* value;
        const char* format;
        const char* type;
        const char* error;
        bool isFlags;
        bool writeOnly;
    };
    struct PathEntry {
        std::string_view objectPath;
        ReplyEntry entry;
    };
    // The line (ending with "\n") that a reply of the word writes when it
    // holds these entries, one for each object path, the object paths
    // distinct and ascending, and no error of its own; without the message.
    static void WriteReplyLine(std::string& line, const MessageForwardInfo& route, const std::string& word,
                               std::span<const PathEntry> entries);

protected:
    explicit MultiSetGetWorker(bool structureCheck);
    MultiSetGetWorker(const MultiSetGetWorker& other);
    MultiSetGetWorker(MultiSetGetWorker&& other) noexcept;
    MultiSetGetWorker& operator=(const MultiSetGetWorker& other);
    MultiSetGetWorker& operator=(MultiSetGetWorker&& other) noexcept;

    bool CompareParams(const Entry& left, const Entry& right, const std::string& word) const;
    static bool CompareStrings(const char* left, const char* right);

private:
    enum class PlainBody { NotPlain, Read, Refused };
    // A request body of one object with a plain text path and maybe a
    // plain text format, and nothing else, read without a JSON tree;
    // NotPlain, with nothing read, for any other body.
    PlainBody ReadPlainRequest(std::string_view text, bool nameRequired, std::string& error);
    // Whether a path of the word must end in a parameter or attribute name.
    static bool NameRequired(const std::string& word, bool isRequest);
    // A received text path as the entries keep it: with a leading "/", and
    // split into object path and name; false, with the error, when a name
    // is required and there is none.
    static bool SplitReceivedPath(std::string_view received, bool nameRequired, std::string& path,
                                  std::string& objectPath, std::string& name, std::string& error);
    // The readers move the values out of the parsed tree into the entries.
    bool ReadObjectParameters(Json::Value& element, bool nameRequired, bool isRequest, std::string& error);
    // A reply of this word may carry an "error" of its own, beside its
    // entries' errors.
    bool HasOwnError() const;
    // True when the element is the message's own "error" of a reply, which
    // is kept as the message's parameter rather than as an entry.
    bool MessageLevelError(const Json::Value& element, const Json::Value& error, bool isRequest) const;
    void ReadObject(Json::Value& element, const std::string& objectPath, const char* entryPath);
    void AddEntry(const char* path, const char* objectPath, const char* name, Json::Value&& value, const char* format,
                  const char* type, const char* error, bool isFlags, bool hasValue);
    static void AddEntry(EntryList& list, const char* path, std::string_view name, Json::Value&& value,
                         const char* format, const char* type, const char* error, bool isFlags, bool hasValue);
    // The JSON form's texts of format and error, then AddEntry.
    static void AddReadEntry(EntryList& list, const char* path, std::string_view name, Json::Value&& value,
                             const Json::Value& format, const Json::Value& error, bool hasValue);
    // Appends the compact JSON text of the list's objects to body, each
    // after a comma unless it is the first (count counts them).
    void WriteEntries(std::string& body, size_t& count, const std::string& objectPath, const EntryList& list,
                      bool namesOnly) const;
    // One entry of a list that is not grouped, the same way.
    static void WriteEntry(std::string& body, size_t& count, std::string_view objectPath, const ReplyEntry& entry,
                           bool namesOnly);

    const char* Text(const char* key) const;
    const MessageParameter* Find(const char* key) const;

    Entries _entries;
    bool _structureCheck;
};

} // namespace Quintrel
