#pragma once

#include "discovery/IStorage.h"
#include "device/StorePath.h"
#include "messages/AtomicFile.h"
#include "messages/QntlExport.h"
#include "messages/QuintrelLoggable.h"

#include <json/json.h>

#include <atomic>
#include <istream>
#include <memory>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

namespace Quintrel {

class ContainerFormatValue;
class FormatValuePair;
class PresetsImpl;

// The parameter store of a device: one JSON document (the device descriptor)
// in memory, served through IStorage.
//
// Members whose names begin with "." are attributes of the object that holds
// them (".kind", ".type", ".value", ".access", ".flags", ...); every other
// member is a child node. Presets live below "/Presets" of the same document,
// event records in a text file.
//
// The store takes no lock: one caller at a time (in the running system the
// engine's thread). Outside input never raises out of it: a malformed path,
// value or descriptor gives a status, an empty result or a log line.
class QNTL_API JsonModel : public IStorage, public QuintrelLoggable {
public:
    // Kind of a node, from its ".kind" attribute.
    enum Type {
        NONE = 0,   // no kind: not an object, or no known ".kind"
        OBJECT = 1, // ".kind" "obj": a group of child nodes
        PARAM = 2,  // ".kind" "param": one value with its attributes
        TEXT = 3,   // a member whose value is a JSON string
        ARRAY = 4,  // ".kind" "array": numbered elements made from a template
    };

    // Flag bits of ".flags".
    enum Flag : int {
        FLAG_NSUB = 0x001,
        FLAG_NSYN = 0x002,
        FLAG_NVO = 0x004,
        FLAG_NSIP = 0x008,
        FLAG_UNI = 0x010,
        FLAG_STD = 0x020,
        FLAG_MET = 0x040,
        FLAG_DIS = 0x080,
        FLAG_ATOMIC = 0x100,
        FLAG_LOCK = 0x200,
        FLAG_POLL = 0x400,
    };

    // Reads one JSON document from the stream (the descriptor file). A stream
    // without a document leaves a store whose every path fails to resolve.
    explicit JsonModel(std::istream& descriptor);
    // The same from a text that holds the document itself (not a file name).
    explicit JsonModel(const std::string& documentText);

    // A copy holds its own document and its own preset part (with the
    // recalled presets copied), bound to the copy. The change handler is
    // shared. Moves copy, so no preset part is ever left bound to a moved-from
    // document.
    JsonModel(const JsonModel& other);
    JsonModel& operator=(const JsonModel& other);
    // Virtual: the store is a base too (the tests' stores derive from it).
    virtual ~JsonModel();

    Json::Value& GetRoot() { return _root; }
    const Json::Value& GetRoot() const { return _root; }

    // IStorage
    std::ostream& Stream(std::ostream& os) override;
    void SetStorageEventHandler(ISubscriptionService* handler) override;
    STATUS GetValueForPath(const char* path, const char* format, std::string& result) override;
    STATUS GetValueForPath(const char* path, const char* format, Json::Value& result) override;
    bool GetAttributesForPath(const char* path, Json::Value& result) override;
    STATUS SetValueForPath(const char* path, const char* format, const char* value, bool fromClient) override;
    void AddObjectToPath(const char* path, const char* name, const std::string& json) override;
    std::string GetStatusString(int status) override;
    bool StorePreset(const std::string& baseFolder, const PresetRequest& request, std::string& result) override;
    bool RecallPreset(const std::string& baseFolder, const PresetRequest& request, std::string& result) override;
    bool AddPreset(const std::string& baseFolder, const PresetRequest& request, std::string& result) override;
    void GetObjectsParameters(ObjectParamContainer& container, bool recursive) override;
    // Answers only for a store of this very class: one derived from it may
    // answer gets its own way.
    bool GetSingleParameters(std::span<const SingleGet> gets) override;
    void SetObjectsParameters(ObjectParamContainer& container) override;
    STATUS VerifyPath(const char* path, const char* format) override;
    std::vector<std::string> GetDescriptorForPath(const char* path, unsigned int recursive) override;
    bool StoreEvent(const std::string& event) override;
    bool RetrieveEvents(int64_t mark, uint32_t priority, std::vector<std::string>& rows) override;
    // Counts every set, added object, preset stored, recalled or added and
    // every assignment, once the change is made (whether or not it took).
    // A change made through GetRoot() is not counted.
    std::optional<std::uint64_t> ChangeCount() override { return _changes.load(std::memory_order_acquire); }

    // Writes the document (as Stream does) to a file, replacing it whole
    // through a temporary file; false with the reason when it failed.
    bool SaveToFile(const std::string& path, std::string& error);
    // The steps by which the descriptor and the preset files are written; a
    // test puts steps in their place that stop where it chooses.
    void UseFileSteps(FileSteps& steps) { _steps = &steps; }

    // The folder that preset files are confined to; the base folders of
    // preset requests are taken relative to it. Empty (the default) is the
    // working folder.
    void SetPresetRoot(const std::string& folder);
    const std::string& GetPresetRoot() const { return _presetRoot; }

    // The event record file; "event.log" in the working folder by default.
    void SetEventLogPath(const std::string& path) { _eventLogPath = path; }
    const std::string& GetEventLogPath() const { return _eventLogPath; }

private:
    friend class JsonModelTestAccess;
    friend class PresetsImpl;

    enum class Format { NORM, NUMBER, STRING, VARIANT };

    void Load(std::istream& in, const char* errorCode);

    // Path resolution: the node the path names, or null when it names none
    // (also for a path that runs through a number, a text or a list).
    Json::Value* Find(const StorePath::Components& components, size_t count);
    Json::Value* Find(std::string_view path);
    const Json::Value& valueForPath(const std::string& path);

    // The members of an object node that a walk and a get read: its kind and
    // the attributes of its value, found in one pass over its "." members.
    struct NodeAttributes {
        explicit NodeAttributes(const Json::Value& node);
        Type Kind() const;
        const Json::Value* kind = nullptr;
        const Json::Value* access = nullptr;
        const Json::Value* def = nullptr;
        const Json::Value* value = nullptr;
        const Json::Value* type = nullptr;
        const Json::Value* flags = nullptr;
    };

    static Type getKind(const Json::Value& node);
    // The kind a ".kind" member names (null: none).
    static Type KindOf(const Json::Value* kind);
    int GetFlagInt(const Json::Value& node);
    // The bits of a ".flags" member (or of a list node itself); null gives 0.
    int FlagBits(const Json::Value* flags);
    bool isNoSub(const Json::Value& node) { return (GetFlagInt(node) & FLAG_NSUB) != 0; }
    static double stod(const std::string& text);
    bool CreateJsonTree(Json::Value& node);

    // Puts a node back as it was before a failed recall changed it, and tells
    // the change handler of the value it holds again.
    void RestoreNode(const std::string& path, const Json::Value& before);

    STATUS ProcessAttribute(const char* path, const char* format, const char* value, bool fromClient);

    // Formats: the canonical name of a format text (the part before any "("),
    // or false for a text outside the format list.
    static bool ParseFormat(const char* text, bool forGet, Format& format, const char*& name);

    // Typed conversions, in place on value; the parameter supplies the
    // attributes.
    STATUS ProcessIntegerGet(const Json::Value& param, Format format, Json::Value& value);
    STATUS ProcessFloatGet(const Json::Value& param, Format format, Json::Value& value);
    // The number of input in a number format (not the text one), into
    // value; value is left as it was when the input has no number.
    STATUS ProcessNumberGet(const Json::Value& param, Format format, const Json::Value& input, Json::Value& value);
    STATUS ProcessBooleanGet(Format format, Json::Value& value);
    STATUS ProcessEnumGet(const Json::Value& param, Format format, Json::Value& value, const Json::Value* input);
    STATUS ProcessStringGet(Format format, Json::Value& value);
    STATUS ProcessBlockGet(Format format, Json::Value& value);
    STATUS ProcessIntegerSet(const Json::Value& param, Format format, Json::Value& value);
    STATUS ProcessFloatSet(const Json::Value& param, Format format, Json::Value& value);
    STATUS ProcessBooleanSet(Format format, Json::Value& value);
    STATUS ProcessEnumSet(const Json::Value& param, Format format, Json::Value& value, const Json::Value* entry,
                          bool fromClient);
    STATUS ProcessFlagsSet(const Json::Value& param, Format format, Json::Value& value, const Json::Value* entry,
                           bool fromClient);
    STATUS ProcessStringSet(const Json::Value& param, Format format, Json::Value& value);
    STATUS ProcessBlockSet(const Json::Value& param, Format format, Json::Value& value);

    STATUS ListGet(const Json::Value& param, const char* listName, double lower, Format format, Json::Value& value,
                   const Json::Value* input);
    STATUS ListSet(const Json::Value& param, const char* listName, double lower, Format format, Json::Value& value,
                   const Json::Value* entry, bool fromClient);
    STATUS SetListEntry(const char* path, const char* formatName, const char* value, bool fromClient,
                        const StorePath::Components& components);

    // The typed get of a node already found (null: none).
    // `flags`, when given, receives what the flag bits of a node read are
    // taken from (its ".flags" member, the node itself for a list, or null),
    // found in the same pass over the node's members as the value.
    STATUS GetValueForNode(const Json::Value* node, Format format, Json::Value& result,
                           const Json::Value** flags = nullptr);
    // The same for an object node with members, whose attributes are
    // already read.
    STATUS GetValueForNode(const Json::Value& node, const NodeAttributes& attributes, Format format,
                           Json::Value& result, const Json::Value** flags);

    // Listings and the multi get and set.
    //
    // One child of a subtree listing. When the walk reached the child by
    // plain member names, `node` and `parentNode` are what its path and its
    // parent's path resolve to, and the path is `parentPath` joined with
    // `member` (left unjoined: most callers need only the two parts);
    // otherwise `path` holds the path and the rest is empty.
    struct ListedChild {
        std::string path;
        const Json::Value* node = nullptr;
        // The attributes of node, read on the way.
        const NodeAttributes* attributes = nullptr;
        const Json::Value* parentNode = nullptr;
        std::string_view parentPath;
        std::string_view member;
    };
    // The nodes of the entries that the recursion appended to the lists the
    // request named, by entry index of each list (null where the node is not
    // known).
    using FilledNodes = std::unordered_map<const void*, std::vector<const Json::Value*>>;

    std::vector<std::string> GetImmediateChildren(const std::string& path);
    std::vector<std::string> GetChildren(const std::string& path);
    template <typename Visit>
    void WalkChildren(const Json::Value& node, const std::string& path, bool plain, Visit& visit);
    // Appends the subtrees below the entries of the requested object paths
    // (ascending, as the container lists them) that name "/" or a path.
    void FillRecursively(ObjectParamContainer& container, const std::vector<std::string>& requested,
                         FilledNodes& filled);
    // Reads the values of every pair of the entry below objectPath; node,
    // when known, is the one node every name of the entry resolves to, and
    // attributes, when given, are that object node's.
    void AnswerEntry(ContainerFormatValue& entry, const std::string& objectPath, const Json::Value* node,
                     const NodeAttributes* attributes = nullptr);
    // Reads the values of the pairs from node, an object node when
    // attributes are given (they are then its attributes).
    void AnswerPairs(std::span<FormatValuePair> pairs, const Json::Value& node, const NodeAttributes* attributes);
    void RecordOutcome(FormatValuePair& pair, const std::string& path, STATUS status, bool scaleException);
    void RecordOutcome(FormatValuePair& pair, const Json::Value* node, bool listMember, STATUS status,
                       bool scaleException);
    void RecordOutcome(FormatValuePair& pair, const Json::Value* node, int flagBits, bool listMember, STATUS status,
                       bool scaleException);

    Json::Value _nullValue;
    Json::Value _root;
    std::shared_ptr<PresetsImpl> _presets;
    ISubscriptionService* _subscriptionService = nullptr;
    std::string _presetRoot;
    std::string _eventLogPath = "event.log";
    FileSteps* _steps = &FileSteps::Standard();
    std::atomic<std::uint64_t> _changes{0};

    // Counts a change when it goes out of scope, after the change is made.
    struct CountChange {
        std::atomic<std::uint64_t>& changes;
        ~CountChange() { changes.fetch_add(1, std::memory_order_release); }
    };
};

} // namespace Quintrel
