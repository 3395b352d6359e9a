/*
 * Implements the part of a parameter that does not depend on its value type: its own name, its
 * instance flags, attributes by name or stream, the common part of its record and its descriptor
 * texts. Attribute changes first ask the owner for write access, then alter the state, then tell
 * the owner. The descriptor functions draw on the virtual getters, such as getAttribute and
 * getProperties, and return whether their field applies; the two collectors reach them through
 * kDescriptorFields.
 */
#include "ParameterCore/ParameterBase.h"

#include "Exceptions/ModelExceptions.h"
#include "Laws/LawNumbers.h"
#include "ParameterCore/ParameterArena.h"

#include <json/json.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <sstream>
#include <stdexcept>

namespace XModel {

namespace {

// The compact one-line form descriptors carry, without a trailing newline.
std::string compactJson(const Json::Value& value)
{
    // One writer and stream per thread: making a writer costs more than
    // writing the few elements of a descriptor text.
    thread_local const std::unique_ptr<Json::StreamWriter> writer = [] {
        Json::StreamWriterBuilder builder;
        builder["indentation"] = "";
        return std::unique_ptr<Json::StreamWriter>(builder.newStreamWriter());
    }();
    // The stream outlives the call, so its text and its state flags are both reset before each
    // use; otherwise the last descriptor's text would still be in it.
    thread_local std::ostringstream out;
    out.str(std::string());
    out.clear();
    writer->write(value, &out);
    std::string text = out.str();
    if (!text.empty() && text.back() == '\n')
        text.pop_back();
    return text;
}

std::string jsonArrayOf(const std::vector<std::string>& items)
{
    Json::Value array(Json::arrayValue);
    for (const std::string& item : items)
        array.append(item);
    return compactJson(array);
}

// The pointer leads into the map, so it holds only until that entry is erased or the map is
// cleared.
const AnyValue* findProperty(const ValueMap& properties, const char* name)
{
    const auto it = properties.find(name);
    return it == properties.end() ? nullptr : &it->second;
}

// Rounds to three decimals, halves upwards: 0.3336 becomes floor(334.1) / 1000 = 0.334. A position
// just outside the range comes back to its end, as 1.0004 gives 1.0 and -0.0004 gives 0.0, so
// describeScale still accepts it.
double roundedPosition(double position)
{
    return std::floor(position * 1000.0 + 0.5) / 1000.0;
}

bool isBlank(char c)
{
    return lawnumbers::isBlank(c);
}

} // namespace

// Both collectors emit fields in the order of these rows, so a new row has to go in at its sorted
// place. The members are virtual, so a call through a row reaches a derived class's override.
const DescriptorField kDescriptorFields[14] = {
    {".access", &ParameterBase::describeAccess},   {".class", &ParameterBase::describeClass},
    {".default", &ParameterBase::describeDefault}, {".enabled", &ParameterBase::describeEnabled},
    {".enums", &ParameterBase::describeEnums},     {".flags", &ParameterBase::describeFlags},
    {".kind", &ParameterBase::describeKind},       {".max", &ParameterBase::describeMax},
    {".metadata", &ParameterBase::describeMetadata}, {".min", &ParameterBase::describeMin},
    {".name", &ParameterBase::describeName},       {".scale", &ParameterBase::describeScale},
    {".scope", &ParameterBase::describeScope},     {".type", &ParameterBase::describeType},
};

ParameterBase::ParameterBase(std::uint16_t id, ParameterOwner* owner, std::uint16_t instanceFlags)
    : owner_(owner), id_(id), instanceFlags_(instanceFlags)
{
}

ParameterBase::~ParameterBase() { dropName(); }

// Only a heap copy is deleted; arena room goes with the arena. Without an own name the word is 0,
// its mark bit is clear, and delete[] on null does nothing.
void ParameterBase::dropName()
{
    if ((name_ & kNameInArena) == 0)
        delete[] reinterpret_cast<char*>(name_);
    name_ = 0;
}

void ParameterBase::storeName(std::string_view name)
{
    const IParameterDefinitionBase* definition = getDefinition();
    // From here on nameView falls back to the definition's text, and writeCommon puts a name flag
    // of 0.
    if (definition && name == definition->getExpandedName()) {
        dropName();
        return;
    }
    ParameterArena* arena = owner_ != nullptr ? owner_->nameRoom() : nullptr;
    // Arena room is taken at an even address, so that the low bit is free
    // to mark it. The copy is made before the old name goes, which the
    // text may be a view of.
    if (name.size() > std::numeric_limits<std::uint32_t>::max())
        throw std::length_error("parameter name too long");
    // The block is the four length bytes followed by the characters, with no terminator: "Gain"
    // takes 4 + 4 = 8 bytes. An empty name that differs from the definition's still gets a block,
    // so hasOwnName is true for it.
    const std::size_t size = kNameLengthSize + name.size();
    // When the allocation throws, the old name is still in place, because nothing has been dropped
    // yet.
    char* block = arena != nullptr ? static_cast<char*>(arena->allocate(size, 2)) : new char[size];
    const auto length = static_cast<std::uint32_t>(name.size());
    // Copied bytewise because arena room is aligned to 2 only, which is less than a 32-bit integer
    // may need. ownNameView reads it back the same way.
    std::memcpy(block, &length, sizeof length);
    std::memcpy(block + kNameLengthSize, name.data(), name.size());
    dropName();
    name_ = reinterpret_cast<std::uintptr_t>(block) | (arena != nullptr ? kNameInArena : 0);
}

// Counts heap and arena names alike: an own name "Gain" gives 8, a name taken from the definition
// 0.
std::size_t ParameterBase::nameFootprint() const
{
    return name_ != 0 ? kNameLengthSize + ownNameView().size() : 0;
}

// The view is taken from the string the definition returns by reference, not from a temporary, so
// it stays valid after the return.
std::string_view ParameterBase::definitionName() const
{
    const IParameterDefinitionBase* definition = getDefinition();
    return definition ? std::string_view(definition->getExpandedName()) : std::string_view();
}

std::string ParameterBase::getName() const
{
    return std::string(nameView());
}

std::string ParameterBase::getPath() const
{
    std::string path;
    pathInto(path);
    return path;
}

void ParameterBase::pathInto(std::string& path) const
{
    // The name is appended from where it is kept, not through a copy of it
    // (every change record carries the path).
    owner_->pathInto(path);
    appendPathStep(path, nameView());
}

// The owner's part is put first; a null from it means the room ran out and is passed on without
// trying the name.
char* ParameterBase::putPath(char* out, const char* limit) const
{
    char* end = owner_->putPath(out, limit);
    return end != nullptr ? putPathStep(out, end, limit, nameView()) : nullptr;
}

LocalObjectAddress ParameterBase::getAddress() const
{
    return LocalObjectAddress(owner_->getLocalAddress(), id_);
}

// Callers check this before they compare old and new state, so an address without write access
// gets the exception even when nothing would change.
void ParameterBase::requireAttributeAccess(const GlobalAddress& address) const
{
    if (!owner_->hasAccess(address, ParameterOwner::kWrite))
        throw SecurityException("User cannot change attribute");
}

// Setting the state it already has tells the owner nothing. Unlike changeInstanceFlags, a change
// of this flag does not constrain the value again.
void ParameterBase::setEnabled(bool enabled, const GlobalAddress& address)
{
    requireAttributeAccess(address);
    if (isEnabled() == enabled)
        return;
    instanceFlags_ = enabled ? (instanceFlags_ | InstanceFlag::Enabled)
                             : static_cast<std::uint16_t>(instanceFlags_ & ~InstanceFlag::Enabled);
    owner_->parameterAttributeChanged(*this, ParameterAttribute::InstanceFlags, address);
}

void ParameterBase::changeInstanceFlags(std::uint16_t flags, const GlobalAddress& address)
{
    requireAttributeAccess(address);
    if (flags == instanceFlags_)
        return;
    // The new flags are stored before the value is constrained, so that useMinOut and useMaxOut
    // already answer by them. The owner hears last, when flags and value agree.
    instanceFlags_ = flags;
    reconstrain(address);
    owner_->parameterAttributeChanged(*this, ParameterAttribute::InstanceFlags, address);
}

// Flags 0x0005 with bits 0x0002 become 0x0007; bits that are all set already end in
// changeInstanceFlags as no change.
void ParameterBase::setInstanceFlags(std::uint16_t bits, const GlobalAddress& address)
{
    changeInstanceFlags(static_cast<std::uint16_t>(instanceFlags_ | bits), address);
}

void ParameterBase::clearInstanceFlags(std::uint16_t bits, const GlobalAddress& address)
{
    // The complement is computed as an int, so the cast brings the result back to 16 bits: 0x0007
    // without 0x0002 gives 0x0005.
    changeInstanceFlags(static_cast<std::uint16_t>(instanceFlags_ & ~bits), address);
}

bool ParameterBase::requestSensorUpdate()
{
    return owner_->requestSensorUpdate(*this);
}

void ParameterBase::getAttributeNames(std::vector<std::string>& names)
{
    names.clear();
    for (const AttributeNameRow& row : kParameterAttributeNames)
        names.emplace_back(row.name);
}

namespace {

// The match is exact, including case. An unknown name throws here, before the caller has read or
// changed anything.
std::uint16_t attributeIdOf(const std::string& name)
{
    for (const AttributeNameRow& row : kParameterAttributeNames)
        if (name == row.name)
            return row.id;
    throw BadAttributeException(name);
}

} // namespace

AnyValue ParameterBase::getAttributeByName(const std::string& name)
{
    return getAttribute(attributeIdOf(name));
}

// Setting "Default" by name also sets the current value, which setAttribute with the same id is
// not asked to do here. The default goes first, so if it is refused with an exception the value
// stays as it was. The second set is not forced, so a disabled or read-only parameter of an active
// owner may keep its value.
void ParameterBase::setAttributeByName(const std::string& name, const AnyValue& value, const GlobalAddress& address)
{
    const std::uint16_t id = attributeIdOf(name);
    setAttribute(id, value, address);
    if (id == ParameterAttribute::Default)
        setFromAnyValue(value, address, {.notify = true});
}

void ParameterBase::writeAttribute(ModelStream& stream, std::uint16_t id)
{
    getAttribute(id).write(stream);
}

void ParameterBase::readAttribute(ModelStream& stream, std::uint16_t id, const GlobalAddress& address)
{
    AnyValue value;
    // The value is taken off the stream before setAttribute checks access or type, so the stream
    // already stands behind it if that throws.
    value.read(stream);
    setAttribute(id, value, address);
}

// The base class knows no fixed layout, so it declines and leaves the entry to be written field by
// field.
unsigned char* ParameterBase::putEntry(unsigned char*, std::size_t, std::uint32_t) const { return nullptr; }

// The base version does one slot, this parameter's own, and ignores the rest of the run, so a
// caller goes on from the next slot after a result of 1. `out` moves only when the entry was put.
std::size_t ParameterBase::putEntries(const ParameterBase* const*, std::size_t, unsigned char*& out, std::size_t room,
                                      std::uint32_t version) const
{
    unsigned char* end = putEntry(out, room, version);
    if (end == nullptr)
        return 0;
    out = end;
    return 1;
}

// The layout depends on the stream's version and has to match readCommon byte for byte. Without an
// own name, version 17 takes 1 + 2 = 3 bytes, version 16 takes 1 + 1 + 2 = 4, and version 15 takes
// 4 + 16 = 20.
void ParameterBase::writeCommon(ModelStream& stream) const
{
    const std::uint32_t version = stream.getVersion(0);
    stream.writeUInt8(name_ != 0 ? 1 : 0);
    if (name_ != 0)
        stream.writeMString(MString(std::string(ownNameView())));
    // What older streams carried, written empty so that they read back.
    if (version < 17)
        stream.writeUInt8(0);
    stream.writeUInt16(instanceFlags_);
    if (version >= 2 && version <= 15)
        for (int i = 0; i < 4; ++i)
            stream.writeUInt32(0);
}

// Restores state directly: no access check, no new constraint and no word to the owner. A record
// without a name leaves the present name as it is.
void ParameterBase::readCommon(ModelStream& stream)
{
    const std::uint32_t version = stream.getVersion(0);
    if (stream.readUInt8() != 0) {
        MString name;
        stream.readMString(name);
        storeName(name);
    }
    // Older streams may hold a second text here. It is read only to bring the stream to the
    // instance flags, then dropped.
    if (version < 17 && stream.readUInt8() != 0) {
        MString dropped;
        stream.readMString(dropped);
    }
    instanceFlags_ = stream.readUInt16();
    if (version >= 2 && version <= 15)
        for (int i = 0; i < 4; ++i)
            stream.readUInt32();
}

// Each row is tested against the mask of its own kind, so one bit value may stand in both the
// definition flags and the instance flags. A row names the set or the clear state; where the table
// has null for that state, nothing is added. Names are appended to what the caller's list holds.
void ParameterBase::appendFlagNames(std::vector<std::string>& names, int form, std::uint32_t flagMask,
                                    std::uint16_t instanceMask)
{
    const std::uint32_t flags = getFlags(true);
    for (const FlagNameRow& row : kFlagNameRows) {
        const std::uint32_t mask = row.instanceFlag ? instanceMask : flagMask;
        if ((row.bit & mask) == 0)
            continue;
        const bool set = ((row.instanceFlag ? instanceFlags_ : flags) & row.bit) != 0;
        const char* name = form == 0 ? (set ? row.longSet : row.longClear) : (set ? row.shortSet : row.shortClear);
        if (name)
            names.emplace_back(name);
    }
}

std::string ParameterBase::getFlagNamesJson()
{
    std::vector<std::string> names;
    // The mask leaves out bits 5 to 7 (0xE0) of the flags and selects all 16 instance flags.
    appendFlagNames(names, 1, 0xFFFFFF1F, 0xFFFF);
    return jsonArrayOf(names);
}

bool ParameterBase::describeAccess(std::string& out)
{
    // The first match wins: const hides read-only, and a parameter both read-only and write-only
    // reads "ro".
    out = isConst() ? "c" : isReadOnly() ? "ro" : isWriteOnly() ? "wo" : "rw";
    return true;
}

bool ParameterBase::describeClass(std::string& out)
{
    out = getClassName();
    return true;
}

bool ParameterBase::describeDefaultValue(AnyValue& out)
{
    out = getAttribute(ParameterAttribute::Default);
    return true;
}

bool ParameterBase::describeDefault(std::string& out)
{
    out = getAttribute(ParameterAttribute::Default).toString(kDescriptorFormat);
    return true;
}

bool ParameterBase::describeEnabled(std::string& out)
{
    out = isEnabled() ? "true" : "false";
    return true;
}

// Lists only the texts the limits allow, so the first one belongs to the minimum and not to index
// 0. With four texts, limits 1 and 2 give the second and third; limits 1 and 10 stop at the end of
// the list and give the last three. When no text is left, the output is an empty array and the
// result false.
bool ParameterBase::describeEnums(std::string& out)
{
    std::vector<std::string> texts;
    const EnumList& list = getEnumList();
    const AnyValue min = getAttribute(ParameterAttribute::Min);
    if (!list.empty() && min.isNumeric()) {
        const ControlLawBase& law = getControlLawBase();
        // Saturating keeps a limit beyond the 64-bit range at the end of that range, so the loop's
        // comparisons still hold.
        const auto lo = lawnumbers::truncSaturating<std::int64_t>(law.anyValueToDouble(min));
        const auto hi = lawnumbers::truncSaturating<std::int64_t>(
            law.anyValueToDouble(getAttribute(ParameterAttribute::Max)));
        // A negative minimum names no text.
        for (std::int64_t i = lo; i >= 0 && i < static_cast<std::int64_t>(list.size()) && i <= hi; ++i)
            texts.push_back(list[static_cast<std::size_t>(i)]);
    }
    out = jsonArrayOf(texts);
    return !texts.empty();
}

bool ParameterBase::describeFlags(std::string& out)
{
    std::vector<std::string> names;
    appendFlagNames(names, 1, 0xFFFFFF1F, 0xFFFF);
    out = jsonArrayOf(names);
    return !names.empty();
}

bool ParameterBase::describeKind(std::string& out)
{
    out = "param";
    return true;
}

bool ParameterBase::describeLimit(std::uint16_t id, std::string& out)
{
    const AnyValue limit = getAttribute(id);
    out = limit.isNumeric() ? limit.toString(kDescriptorFormat) : std::string();
    return limit.isNumeric();
}

// On false the output still holds the non-numeric attribute, unlike describeMax, which empties its
// text; use it only on true.
bool ParameterBase::describeMaxValue(AnyValue& out)
{
    out = getAttribute(ParameterAttribute::Max);
    return out.isNumeric();
}

bool ParameterBase::describeMax(std::string& out)
{
    return describeLimit(ParameterAttribute::Max, out);
}

bool ParameterBase::describeMinValue(AnyValue& out)
{
    out = getAttribute(ParameterAttribute::Min);
    return out.isNumeric();
}

bool ParameterBase::describeMin(std::string& out)
{
    return describeLimit(ParameterAttribute::Min, out);
}

bool ParameterBase::describeMetadata(std::string& out)
{
    ValueMap properties;
    getProperties(properties);
    Json::Value object(Json::objectValue);
    // These two properties are left to describeScope and describeName. If nothing else is there,
    // the text is an empty object and the field does not apply.
    for (const auto& [name, value] : properties)
        if (name != ".scope" && name != ".name")
            object[name] = value.toString(kDescriptorFormat);
    out = compactJson(object);
    return !object.empty();
}

// Gives the ".name" property, not the name nameView returns; without that property the field does
// not apply.
bool ParameterBase::describeName(std::string& out)
{
    ValueMap properties;
    getProperties(properties);
    const AnyValue* name = findProperty(properties, ".name");
    out = name ? name->toString(kDescriptorFormat) : std::string();
    return name != nullptr;
}

bool ParameterBase::describeScope(std::string& out)
{
    ValueMap properties;
    getProperties(properties);
    const AnyValue* scope = findProperty(properties, ".scope");
    // The nearest scope wins: the parameter's own, then its owner's, then each parent's up to the
    // root. `scope` points into `properties`, so the map is cleared only while `scope` is null,
    // and the lookup is made afresh at each step.
    for (const ParameterOwner* object = owner_; !scope && object; object = object->getParentOwner()) {
        properties.clear();
        object->getProperties(properties);
        scope = findProperty(properties, ".scope");
    }
    out = scope ? scope->toString(kDescriptorFormat) : std::string();
    return scope != nullptr;
}

bool ParameterBase::describeType(std::string& out)
{
    // Indexed by getType, so the entries must follow the numbering of the value types.
    static const char* const kTypeNames[kValueTypeCount] = {
        "integer", "integer", "integer", "integer", "integer", "integer", "float",  "float",
        "block",   "string",  "integer", "integer", "boolean", "dstring", "null",
    };
    const unsigned type = getType();
    // Enum texts take precedence over the value type's name, but the result still depends on the
    // type being a known one.
    if (!getEnumList().empty())
        out = "enum";
    else
        out = type < kValueTypeCount ? kTypeNames[type] : "";
    return type < kValueTypeCount;
}

// Builds one flat array in which each position is followed by its text. Marks come from the
// "XModel.ScaleMarks" property, else from the default marks, else from the two limits. A parameter
// with enum texts or a non-numeric minimum gets an empty array and false.
bool ParameterBase::describeScale(std::string& out)
{
    Json::Value array(Json::arrayValue);
    const AnyValue min = getAttribute(ParameterAttribute::Min);
    auto append = [&](const std::string& text) {
        const double position = roundedPosition(normalizedOf(valueFromString(text)));
        // Marks outside the range are left out together with their text, which keeps the pairs
        // whole; a NaN position fails both comparisons and is left out too.
        if (position >= 0.0 && position <= 1.0) {
            array.append(position);
            array.append(text);
        }
    };
    if (getEnumList().empty() && min.isNumeric()) {
        ValueMap properties;
        getProperties(properties);
        const std::vector<AnyValue>& marks = getDefaultScaleMarks();
        if (const AnyValue* property = findProperty(properties, "XModel.ScaleMarks")) {
            // Tokens end at a comma; blanks before a token are skipped,
            // blanks before its comma stay in it.
            const std::string text = property->toString(kDescriptorFormat);
            // "0, 5 ,10" gives the tokens "0", "5 " and "10". A comma at the very end adds no
            // token, but two commas in a row pass an empty one to append.
            std::size_t at = 0;
            while (true) {
                while (at < text.size() && isBlank(text[at]))
                    ++at;
                if (at >= text.size())
                    break;
                const std::size_t comma = text.find(',', at);
                const std::size_t end = comma == std::string::npos ? text.size() : comma;
                append(text.substr(at, end - at));
                at = comma == std::string::npos ? text.size() : comma + 1;
            }
        } else if (!marks.empty()) {
            for (const AnyValue& mark : marks)
                append(mark.toString(kDescriptorFormat));
        } else {
            const ControlLawStringFormat& format = getControlLawBase().numberFormat();
            // The limits are the ends of the scale by definition, so their positions are put as 0
            // and 1 without being computed.
            array.append(0.0);
            array.append(formatAnyValue(min, format));
            array.append(1.0);
            array.append(formatAnyValue(getAttribute(ParameterAttribute::Max), format));
        }
    }
    out = compactJson(array);
    return !array.empty();
}

// The two lists grow together, so entries added here share an index offset from their starting
// sizes. Neither list is cleared, and a field that does not apply leaves no gap.
void ParameterBase::collectDescriptorTexts(std::vector<std::string>& suffixes, std::vector<std::string>& texts)
{
    for (const DescriptorField& field : kDescriptorFields) {
        if (std::strcmp(field.suffix, ".scope") == 0)
            continue;
        std::string text;
        if ((this->*field.text)(text)) {
            suffixes.emplace_back(field.suffix);
            texts.push_back(std::move(text));
        }
    }
}

void ParameterBase::collectDescriptorValues(std::vector<std::string>& suffixes, std::vector<AnyValue>& values)
{
    for (const DescriptorField& field : kDescriptorFields) {
        const std::string suffix = field.suffix;
        if (suffix == ".scope")
            continue;
        AnyValue value;
        if (suffix == ".default") {
            // The result is not looked at: a default is listed whatever describeDefaultValue
            // returns.
            describeDefaultValue(value);
            suffixes.push_back(suffix);
            values.push_back(value);
            continue;
        }
        // When the limit is not numeric, control falls through to the text function below, which
        // normally declines as well, so the suffix is left out.
        if ((suffix == ".min" && describeMinValue(value)) || (suffix == ".max" && describeMaxValue(value))) {
            suffixes.push_back(suffix);
            values.push_back(value);
            continue;
        }
        std::string text;
        if ((this->*field.text)(text)) {
            suffixes.push_back(suffix);
            // The remaining fields stay texts even where they look typed: ".enabled" arrives as
            // the string "true" or "false", not as a boolean.
            values.emplace_back(MString(text));
        }
    }
}

} // namespace XModel
