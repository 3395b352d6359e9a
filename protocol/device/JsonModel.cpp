/*
 * Turns a device descriptor into a live JSON tree and serves it by path. Each constructor that
 * reads text goes through Load, which parses the document, expands its arrays and only then builds
 * the preset part on the finished tree. Path-based calls resolve their node with Find, and the
 * result is a pointer into the tree itself, so a write through it changes the document directly.
 * Attribute writes and restored nodes are reported to the subscription handler when one is set.
 * Event records bypass the tree and go to a text file of their own.
 */
#include "device/JsonModel.h"

#include "messages/AtomicFile.h"
#include "device/PresetsImpl.h"
#include "device/ValueText.h"
#include "messages/JsonMembers.h"
#include "services/ISubscriptionService.h"

#include <cctype>
#include <string_view>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <fstream>
#include <sstream>

namespace Quintrel {

namespace {

struct FlagName {
    const char* name;
    int bit;
};

// Names are matched exactly, case included. Every bit here is nonzero, which lets FlagBit use 0
// for "unknown name".
constexpr FlagName kFlagNames[] = {
    {"nsub", JsonModel::FLAG_NSUB}, {"nsyn", JsonModel::FLAG_NSYN},     {"nvo", JsonModel::FLAG_NVO},
    {"nsip", JsonModel::FLAG_NSIP}, {"uni", JsonModel::FLAG_UNI},       {"std", JsonModel::FLAG_STD},
    {"met", JsonModel::FLAG_MET},   {"dis", JsonModel::FLAG_DIS},       {"atomic", JsonModel::FLAG_ATOMIC},
    {"lock", JsonModel::FLAG_LOCK}, {"poll", JsonModel::FLAG_POLL},
};

int FlagBit(std::string_view name)
{
    for (const auto& flag : kFlagNames)
        if (name == flag.name)
            return flag.bit;
    return 0;
}

// The text of an attribute that should hold a text; anything else (a list,
// an object) reads as the empty text rather than raising.
std::string AttributeText(const Json::Value* value)
{
    std::string text;
    if (value == nullptr || !ValueText::TextForm(*value, text))
        text.clear();
    return text;
}

// Stream writes through this, and SaveToFile through Stream, so a change of the indentation also
// changes the layout of saved descriptors. The builder hands over a raw pointer that the caller
// owns, hence the unique_ptr.
std::unique_ptr<Json::StreamWriter> DescriptorWriter()
{
    Json::StreamWriterBuilder builder;
    builder["indentation"] = "    ";
    return std::unique_ptr<Json::StreamWriter>(builder.newStreamWriter());
}

} // namespace

JsonModel::JsonModel(std::istream& descriptor)
{
    Load(descriptor, "QN6001E JsonModel error");
}

JsonModel::JsonModel(const std::string& documentText)
{
    std::istringstream in(documentText);
    Load(in, "QN6000E JsonModel error");
}

// The two reading constructors differ only in the code they pass for the log. On a parse failure
// the root is null and _presets stays empty, which the preset methods test before they forward a
// request.
void JsonModel::Load(std::istream& in, const char* errorCode)
{
    SetLogModuleName("JMOD");
    Json::CharReaderBuilder builder;
    std::string errors;
    Json::Value document;
    bool parsed = false;
    // The reader reports most syntax errors through its return value but raises on some input,
    // such as nesting beyond its depth limit. Both ways end in the same log line, so a constructor
    // does not throw for a bad descriptor.
    try {
        parsed = Json::parseFromStream(builder, in, &document, &errors);
    } catch (const std::exception& e) {
        errors = e.what();
    }
    if (!parsed) {
        _root = Json::Value();
        LogError(*this, errorCode, errors);
        return;
    }
    _root = std::move(document);
    CreateJsonTree(_root);
    // The preset part keeps the address of _root and of this store. It may therefore only be used
    // with this object, which is why copying builds a new one instead of sharing the pointer.
    _presets = std::make_shared<PresetsImpl>(&_root, this);
}

// The change counter is not copied: a new copy starts at 0 whatever the count of its source. The
// handler and the file steps are plain pointers, so the copy uses the same objects as the source.
JsonModel::JsonModel(const JsonModel& other)
    : IStorage(other)
    , QuintrelLoggable(other)
    , _root(other._root)
    , _subscriptionService(other._subscriptionService)
    , _presetRoot(other._presetRoot)
    , _eventLogPath(other._eventLogPath)
    , _steps(other._steps)
{
    if (other._presets)
        _presets = std::make_shared<PresetsImpl>(*other._presets, &_root, this);
}

JsonModel& JsonModel::operator=(const JsonModel& other)
{
    // Declared before the self-assignment test, so assigning a store to itself counts as a change
    // too. The count goes up in the destructor, after the last member is assigned, so a reader
    // that sees the new number does not see it ahead of the change.
    const CountChange counted{_changes};
    if (this == &other)
        return *this;
    QuintrelLoggable::operator=(other);
    _root = other._root;
    _subscriptionService = other._subscriptionService;
    _presetRoot = other._presetRoot;
    _eventLogPath = other._eventLogPath;
    _steps = other._steps;
    // The old preset part is dropped even when the other store has none. Otherwise this store
    // would keep recalled presets that belong to the replaced document.
    _presets.reset();
    if (other._presets)
        _presets = std::make_shared<PresetsImpl>(*other._presets, &_root, this);
    return *this;
}

JsonModel::~JsonModel() = default;

// Array expansion. Elements are added while the walk runs; their names sort
// after ".kind", so the walk reaches them later and expands the arrays of the
// prototype inside every element. The prototype itself stays unexpanded.
bool JsonModel::CreateJsonTree(Json::Value& node)
{
    if (!(node.isObject() || node.isArray()) || node.empty())
        return true;
    if (node.isArray()) {
        for (Json::ArrayIndex i = 0; i < node.size(); ++i)
            CreateJsonTree(node[i]);
        return true;
    }
    for (auto it = node.begin(); it != node.end(); ++it) {
        const std::string name = it.name();
        if (name == ".kind" && it->isString() && it->asString() == "array") {
            const Json::Value* size = FindJsonMember(node, ".size");
            if (size == nullptr) {
                LogWarning(*this, "QN6002W Missing .prototype or .size member");
                // False ends the walk of this node only. The callers ignore the result, so sibling
                // nodes are still expanded, while the members of this one that sort after ".kind"
                // are left as written.
                return false;
            }
            // A size that is no 32-bit integer, or a ".static" that is no
            // boolean, is refused like a missing size: the array stays as
            // written and the load goes on.
            if (!size->isInt()) {
                LogWarning(*this, "QN6018W Array .size or .static unreadable", ValueText::Compact(*size));
                return false;
            }
            const int count = size->asInt();
            // The non-const lookup adds a null ".static" to an array that has none, and that
            // member then shows in the written document. Adding members during the walk is
            // possible because the object is an ordered map, whose iterators survive insertion.
            Json::Value& isStatic = node[".static"];
            if (!isStatic.isNull() && !isStatic.isBool()) {
                LogWarning(*this, "QN6018W Array .size or .static unreadable", ValueText::Compact(isStatic));
                return false;
            }
            const bool keep = isStatic.isBool() && isStatic.asBool();
            const Json::Value* prototype = FindJsonMember(node, ".prototype");
            // Elements are named from "1", not "0". With ".size" 3, ".static" true and an element
            // "2" in the descriptor, "1" and "3" are copied from the prototype and "2" is kept;
            // without ".static" all three are overwritten. A size of 0 or less adds nothing.
            for (int i = 1; i <= count && prototype != nullptr; ++i) {
                const std::string element = std::to_string(i);
                if (keep && node.isMember(element))
                    continue;
                Json::Value copy = *prototype;
                node[element] = std::move(copy);
                prototype = FindJsonMember(node, ".prototype");
            }
        }
        if (name != ".prototype")
            CreateJsonTree(*it);
    }
    return true;
}

// Resolves only the first count components, so a caller can ask for the parent by passing one less
// than the size. With a count of 0 the result is the root.
Json::Value* JsonModel::Find(const StorePath::Components& components, size_t count)
{
    Json::Value* current = &_root;
    for (size_t i = 0; i < count && i < components.size(); ++i) {
        const std::string_view name = components[i];
        // A path that runs on below a number, a text or a list names nothing.
        if (!current->isObject())
            return nullptr;
        const Json::Value* member = current->find(name.data(), name.data() + name.size());
        if (member == nullptr)
            return nullptr;
        current = const_cast<Json::Value*>(member);
        // An attribute ends the path: whatever follows it is ignored, so "/a/.flags/x" gives the
        // same node as "/a/.flags".
        if (!name.empty() && name.front() == '.')
            break;
    }
    return current;
}

Json::Value* JsonModel::Find(std::string_view path)
{
    const StorePath::Components components = StorePath::Split(path);
    return Find(components, components.size());
}

// A path that names nothing yields a reference to the shared null member, so the caller can read
// the result without a null check.
const Json::Value& JsonModel::valueForPath(const std::string& path)
{
    const Json::Value* node = Find(path);
    return node != nullptr ? *node : _nullValue;
}

JsonModel::Type JsonModel::getKind(const Json::Value& node)
{
    if (!node.isObject())
        return node.isString() ? TEXT : NONE;
    return KindOf(FindJsonMember(node, ".kind"));
}

JsonModel::Type JsonModel::KindOf(const Json::Value* kind)
{
    if (kind == nullptr || !kind->isString())
        return NONE;
    const char* begin = nullptr;
    const char* end = nullptr;
    kind->getString(&begin, &end);
    const std::string_view text(begin, static_cast<size_t>(end - begin));
    if (text == "obj")
        return OBJECT;
    if (text == "param")
        return PARAM;
    if (text == "array")
        return ARRAY;
    return NONE;
}

// A list node is taken as the flag list itself, so a path that ends in ".flags" gives the same
// bits as the object holding it.
int JsonModel::GetFlagInt(const Json::Value& node)
{
    const Json::Value* flags = nullptr;
    if (node.isObject())
        flags = FindJsonMember(node, ".flags");
    else if (node.isArray())
        flags = &node;
    return FlagBits(flags);
}

// Combines the bits of the listed names: ["nsub", "lock"] gives 0x001 | 0x200 = 0x201. An unknown
// name is logged and adds nothing, and the rest of the list still counts. A non-empty object is
// logged as well, while a bare text or number gives 0 without a log line.
int JsonModel::FlagBits(const Json::Value* flags)
{
    if (flags == nullptr || flags->isNull())
        return 0;
    if (flags->isObject()) {
        if (!flags->empty())
            LogError(*this, "QN6003E .flags: unknown flag:", ValueText::Compact(*flags));
        return 0;
    }
    if (!flags->isArray())
        return 0;
    int bits = 0;
    std::string name;
    for (const Json::Value& entry : *flags) {
        int bit = 0;
        if (entry.isString()) {
            // The usual form, read in place.
            const char* begin = nullptr;
            const char* end = nullptr;
            entry.getString(&begin, &end);
            bit = FlagBit(std::string_view(begin, static_cast<size_t>(end - begin)));
            if (bit != 0) {
                bits |= bit;
                continue;
            }
            name.assign(begin, end);
        } else if (ValueText::TextForm(entry, name))
            bit = FlagBit(name);
        else
            name = ValueText::Compact(entry);
        if (bit == 0)
            LogError(*this, "QN6003E .flags: unknown flag:", name);
        bits |= bit;
    }
    return bits;
}

double JsonModel::stod(const std::string& text)
{
    return ValueText::ToDouble(text);
}

std::ostream& JsonModel::Stream(std::ostream& os)
{
    DescriptorWriter()->write(_root, &os);
    os << '\n';
    os.flush();
    return os;
}

// The whole text is built in memory before the file is touched. A failed write is both logged and
// handed back through error.
bool JsonModel::SaveToFile(const std::string& path, std::string& error)
{
    std::ostringstream text;
    Stream(text);
    if (!AtomicFile::Write(path, text.str(), error, *_steps)) {
        LogError(*this, "QN6020E Descriptor write failed", error);
        return false;
    }
    return true;
}

// The handler is not owned. It must outlive this store and the copies made from it, or be replaced
// first; null turns the reports off.
void JsonModel::SetStorageEventHandler(ISubscriptionService* handler)
{
    _subscriptionService = handler;
}

std::string JsonModel::GetStatusString(int status)
{
    return StatusText(status);
}

// Copies the node with its entire subtree into result. A number, text or list is copied as well
// but still returns false, so false alone does not mean that the path is missing.
bool JsonModel::GetAttributesForPath(const char* path, Json::Value& result)
{
    const Json::Value* node = path != nullptr ? Find(path) : nullptr;
    result = node != nullptr ? *node : Json::Value();
    return result.isObject() && !result.empty();
}

// The format is judged before the path, so a bad format on a bad path gives INVALID_FORMAT. A null
// format skips that check.
IStorage::STATUS JsonModel::VerifyPath(const char* path, const char* format)
{
    if (format != nullptr) {
        std::string lower(format);
        for (char& c : lower)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        // Only "default" is accepted in any case; the other names must match exactly, so "DEFAULT"
        // passes and "Norm" does not.
        if (lower != "default") {
            const std::string_view f(format);
            if (f != "norm" && f != "number" && f != "string" && f != "variant")
                return INVALID_FORMAT;
        }
    }
    const Json::Value* node = path != nullptr ? Find(path) : nullptr;
    if (node == nullptr || IsNullOrEmptyJson(*node))
        return INVALID_PATH;

    const int flags = GetFlagInt(*node);
    const Json::Value* access = node->isObject() ? FindJsonMember(*node, ".access") : nullptr;
    // The order of these tests decides the status when several apply. "c" and "wo" win over the
    // flags, and the flags win over "ro" and "rw": a "ro" parameter flagged both "nsub" and "lock"
    // gives PATH_NO_SUBSCRIBE. An unknown access text is reported only when neither flag is set.
    if (access != nullptr) {
        const std::string text = AttributeText(access);
        if (text == "c")
            return PATH_CONSTANT;
        if (text == "wo")
            return PATH_WRITEONLY;
        if (flags & FLAG_NSUB)
            return PATH_NO_SUBSCRIBE;
        if (flags & FLAG_LOCK)
            return PATH_LOCKED;
        if (text == "ro")
            return PATH_READONLY;
        if (text == "rw")
            return PATH_READWRITE;
        return INVALID_ACCESS;
    }
    if (flags & FLAG_NSUB)
        return PATH_NO_SUBSCRIBE;
    if (flags & FLAG_LOCK)
        return PATH_LOCKED;
    return PATH_READWRITE;
}

// Attribute write: attributes are changed, never added, and only on a
// parameter that declares itself ".dynamic"; clients never change them.
IStorage::STATUS JsonModel::ProcessAttribute(const char* path, const char* format, const char* value,
                                             bool fromClient)
{
    const StorePath::Components components = StorePath::Split(path);
    const std::string_view attribute = components.empty() ? std::string_view() : components.back();
    // The level is tested here so that the parent path is not joined into a text when nobody will
    // see it.
    if (LogLevel() >= 5) {
        LogDetail(*this, "QN6004I ProcessAttribute fullPath", path);
        LogDetail(*this, "QN6005I ProcessAttribute parentPath",
                  StorePath::ToText(components, components.empty() ? 0 : components.size() - 1));
        LogDetail(*this, "QN6006I ProcessAttribute attribute", attribute);
    }
    if (attribute.empty() || attribute.front() != '.')
        return INVALID_PATH;
    // Tested before any lookup, so a client gets the same answer whether or not the attribute
    // exists.
    if (fromClient)
        return ATTRIBUTE_DISABLED;
    // ".dynamic" is what permits the other writes, so it cannot be switched through this way
    // itself.
    if (attribute == ".dynamic")
        return ATTRIBUTE_DISABLED;

    // The attribute test above has ruled out an empty component list, so the subtraction cannot
    // wrap around.
    Json::Value* parent = Find(components, components.size() - 1);
    if (parent == nullptr || IsNullOrEmptyJson(*parent) || !parent->isObject())
        return INVALID_PATH;
    // Reading ".dynamic" leaves a null member on a parent that has none, as
    // the document has always shown after such a write.
    const Json::Value& dynamic = (*parent)[".dynamic"];
    if (!(dynamic.isBool() && dynamic.asBool()))
        return ATTRIBUTE_DISABLED;
    const Json::Value* existing = parent->find(attribute.data(), attribute.data() + attribute.size());
    if (existing == nullptr)
        return INVALID_PATH;

    const char* text = value != nullptr ? value : "";
    Json::Value newValue;
    // The attribute name picks the stored JSON type: these three become integers, ".static" a
    // boolean that is true only for "true" in any case, and the rest texts. A new ".size" adds or
    // removes no elements here.
    if (attribute == ".max" || attribute == ".min" || attribute == ".size") {
        newValue = Json::Value(ValueText::ToInt(text));
    } else if (attribute == ".static") {
        std::string lower(text);
        for (char& c : lower)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        newValue = Json::Value(lower == "true");
    } else {
        newValue = Json::Value(text);
    }
    // The document is changed before the presets and the handler are told, so a listener that
    // reads the store back finds the new value.
    try {
        *const_cast<Json::Value*>(existing) = std::move(newValue);
        if (_presets)
            _presets->ValueChanged(path, format, text);
        if (_subscriptionService != nullptr) {
            _subscriptionService->ValueChanged(path, format, text, true);
            LogDetail(*this, "QN6007I ProcessAttribute _subscriptionService->ValueChanged");
        }
    } catch (const std::exception& e) {
        LogError(*this, "QN6008E Attibute value Json exception:", e.what());
        return VALUE_OUT_OF_RANGE;
    }
    return PATH_OK;
}

// The node is put back whole, attributes included. Without a handler the work ends there; a path
// that no longer resolves is left alone.
void JsonModel::RestoreNode(const std::string& path, const Json::Value& before)
{
    Json::Value* node = Find(path);
    if (node == nullptr)
        return;
    *node = before;
    if (_subscriptionService == nullptr)
        return;
    try {
        if (node->isObject()) {
            // Reports the value a reader would now see: ".value", or ".default" when there is
            // none, or an empty text when both are missing. A list or object goes out as compact
            // JSON.
            const Json::Value* value = FindJsonMember(*node, ".value");
            if (value == nullptr)
                value = FindJsonMember(*node, ".default");
            std::string text;
            if (value != nullptr && !ValueText::TextForm(*value, text))
                text = ValueText::Compact(*value);
            const std::string type = node->isMember(".type") ? AttributeText(FindJsonMember(*node, ".type"))
                                                             : std::string("string");
            // A write-only or locked parameter is restored without a report, so its value does not
            // reach the handler.
            const bool silent = AttributeText(FindJsonMember(*node, ".access")) == "wo" ||
                                (GetFlagInt(*node) & FLAG_LOCK) != 0;
            if (!silent)
                _subscriptionService->ValueChanged(path.c_str(), "variant", text.c_str(), type.c_str(), true);
        } else {
            std::string text;
            if (!ValueText::TextForm(*node, text))
                text = ValueText::Compact(*node);
            _subscriptionService->ValueChanged(path.c_str(), "variant", text.c_str(), true);
        }
    } catch (const std::exception& e) {
        // The handler already failed once in this recall; the document is
        // back in its old state either way.
        LogError(*this, "QN6021E Restored value not reported", e.what());
    }
}

// Only the one member is set: an existing child of that name is replaced, not merged. Arrays
// inside the added object are not expanded here, unlike those read by Load. The call counts as a
// change even when it returns early.
void JsonModel::AddObjectToPath(const char* path, const char* name, const std::string& json)
{
    const CountChange counted{_changes};
    if (path == nullptr || name == nullptr)
        return;
    Json::CharReaderBuilder builder;
    std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    Json::Value parsed;
    std::string errors;
    bool ok = false;
    try {
        ok = reader->parse(json.data(), json.data() + json.size(), &parsed, &errors);
    } catch (const std::exception&) {
        ok = false;
    }
    // What the reader built before an error is kept; nothing at all becomes
    // an empty object.
    if (!ok && parsed.isNull())
        parsed = Json::Value(Json::objectValue);

    Json::Value* node = Find(path);
    if (node == nullptr)
        return;
    // A null target is allowed because setting a member turns it into an object. On a number, text
    // or list the same member access would raise, so those are refused and logged.
    if (!node->isObject() && !node->isNull()) {
        LogError(*this, "QN6019E AddObjectToPath target is not an object", path);
        return;
    }
    (*node)[name] = std::move(parsed);
}

// Without a preset part, after a failed load, this returns false and leaves result untouched, yet
// the call is still counted. RecallPreset and AddPreset behave the same way.
bool JsonModel::StorePreset(const std::string& baseFolder, const PresetRequest& request, std::string& result)
{
    const CountChange counted{_changes};
    return _presets ? _presets->StorePreset(baseFolder, request, result) : false;
}

bool JsonModel::RecallPreset(const std::string& baseFolder, const PresetRequest& request, std::string& result)
{
    const CountChange counted{_changes};
    return _presets ? _presets->RecallPreset(baseFolder, request, result) : false;
}

bool JsonModel::AddPreset(const std::string& baseFolder, const PresetRequest& request, std::string& result)
{
    const CountChange counted{_changes};
    return _presets ? _presets->AddPreset(baseFolder, request, result) : false;
}

void JsonModel::SetPresetRoot(const std::string& folder)
{
    _presetRoot = folder;
}

bool JsonModel::StoreEvent(const std::string& event)
{
    const int fd = ::open(_eventLogPath.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    struct stat st {};
    // The size before the write is the point to cut back to. It is -1 when it cannot be read, and
    // then no cut is tried.
    const off_t before = ::fstat(fd, &st) == 0 ? st.st_size : -1;
    const std::string line = event + '\n';
    const char* data = line.data();
    size_t left = line.size();
    bool ok = true;
    while (left > 0) {
        // One write may take only part of the line: if 6 of 10 bytes go out, the loop continues
        // with the other 4. An interrupted call wrote nothing and is simply repeated.
        const ssize_t n = ::write(fd, data, left);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            ok = false;
            break;
        }
        data += n;
        left -= static_cast<size_t>(n);
    }
    // A record cut short by a full disk would run into the next one; take it
    // back so the file keeps whole lines only.
    if (!ok && before >= 0)
        (void)::ftruncate(fd, before);
    // Some file systems report a failed write only at close, so its result counts too.
    if (::close(fd) != 0)
        ok = false;
    if (!ok)
        return false;
    LogSummary(*this, "QN6017I Log event stored", event);
    return true;
}

// The mark and priority are ignored: every line comes back, oldest first. Rows are appended to
// what the caller's list already holds. A missing file, as before the first stored event, returns
// false rather than an empty list.
bool JsonModel::RetrieveEvents(int64_t /*mark*/, uint32_t /*priority*/, std::vector<std::string>& rows)
{
    std::ifstream in(_eventLogPath, std::ios::binary);
    if (!in.is_open())
        return false;
    std::string line;
    while (std::getline(in, line))
        rows.push_back(line);
    return true;
}

} // namespace Quintrel
