/*
 * Stores the values an object is built from in keyed maps and moves them to and from the model
 * stream. A parameter entry is itself a map of fields, and its main value is just one of those
 * fields, so value and field accessors work on the same entry. Settings of children are not held
 * here; such requests go to the parent source. Writing and reading must follow the same order
 * field by field, because apart from counts the record carries nothing that marks where a part
 * begins.
 */
#include "Structure/Object/ModelObjectSettings.h"

#include "Exceptions/XModelException.h"
#include "Stream/ModelStream.h"
#include "Values/ValueMap.h"

namespace XModel {

void ModelObjectSettings::setParameterValue(const std::string& name, const AnyValue& value,
                                            const std::string& typeName)
{
    // Creates the entry or reuses it; fields set earlier under other names stay, while the value
    // and type name are replaced.
    ParameterEntry& entry = parameterValues_[MemberKey::named(name)];
    entry.fields[MemberKey::named({})] = value;
    entry.typeName = typeName;
}

// May create an entry that has a field but no value and an empty type name. hasParameterValue then
// answers true although getParameterValue answers false.
void ModelObjectSettings::setParameterField(const std::string& name, const std::string& field, const AnyValue& value)
{
    parameterValues_[MemberKey::named(name)].fields[MemberKey::named(field)] = value;
}

bool ModelObjectSettings::getParameterValue(const std::string& name, AnyValue& value, std::string& typeName) const
{
    const auto entry = parameterValues_.find(MemberKey::named(name));
    if (entry == parameterValues_.end())
        return false;
    // Copied before the value is looked for, so typeName can change even when the result is false.
    typeName = entry->second.typeName;
    const auto field = entry->second.fields.find(MemberKey::named({}));
    if (field == entry->second.fields.end())
        return false;
    value = field->second;
    return true;
}

bool ModelObjectSettings::getParameterField(const std::string& name, const std::string& fieldName,
                                            AnyValue& value) const
{
    const auto entry = parameterValues_.find(MemberKey::named(name));
    if (entry == parameterValues_.end())
        return false;
    const auto field = entry->second.fields.find(MemberKey::named(fieldName));
    if (field == entry->second.fields.end())
        return false;
    value = field->second;
    return true;
}

// Tests for the entry, not for its value, so one created through setParameterField alone also
// counts.
bool ModelObjectSettings::hasParameterValue(const std::string& name) const
{
    return parameterValues_.count(MemberKey::named(name)) != 0;
}

void ModelObjectSettings::setAttributeValue(const std::string& name, const AnyValue& value)
{
    attributeValues_[MemberKey::named(name)] = value;
}

bool ModelObjectSettings::getAttributeValue(const std::string& name, AnyValue& value) const
{
    const auto found = attributeValues_.find(MemberKey::named(name));
    if (found == attributeValues_.end())
        return false;
    value = found->second;
    return true;
}

void ModelObjectSettings::setDASettings(const std::string& binding, const ValueMap& settings)
{
    // Replaces the whole map for the binding; earlier settings are not combined with the new ones.
    daSettings_[MemberKey::named(binding)] = settings;
}

const ValueMap& ModelObjectSettings::getDASettings(const std::string& binding) const
{
    // Shared by all unknown bindings, so the reference returned for them stays valid.
    static const ValueMap empty;
    const auto found = daSettings_.find(MemberKey::named(binding));
    return found == daSettings_.end() ? empty : found->second;
}

void ModelObjectSettings::addProperties(const ValueMap& properties)
{
    for (const auto& [name, value] : properties)
        properties_.emplace(name, value);
}

// An existing key wins as a whole. If this object holds only a field "unit" for "Gain" and the
// other holds a value for it, that value is not taken over, because insert does not look inside
// the entry. The parent source is not merged either.
void ModelObjectSettings::merge(const ModelObjectSettings& other)
{
    for (const auto& entry : other.parameterValues_)
        parameterValues_.insert(entry);
    for (const auto& entry : other.attributeValues_)
        attributeValues_.insert(entry);
    for (const auto& entry : other.daSettings_)
        daSettings_.insert(entry);
    addProperties(other.properties_);
}

bool ModelObjectSettings::hasChildSettings(const std::string& name) const
{
    // The parent is a plain pointer that this object does not own, so it has to stay alive for as
    // long as it is set here.
    return parent_ != nullptr && parent_->hasChildSettings(name);
}

const ModelObjectSettings& ModelObjectSettings::getChildSettings(const std::string& name) const
{
    if (parent_ == nullptr)
        throw XModelException("Settings not found");
    return parent_->getChildSettings(name);
}

// ---- model stream ---------------------------------------------------------

namespace {

// Writes all three members for both kinds of key, so readKey can read them back in this order
// without first knowing the kind.
void writeKey(ModelStream& stream, const MemberKey& key)
{
    stream.writeUInt32(key.id);
    stream.writeString(key.name);
    stream.writeUInt8(key.isNamed ? 1 : 0);
}

MemberKey readKey(ModelStream& stream)
{
    MemberKey key;
    key.id = stream.readUInt32();
    stream.readString(key.name);
    key.isNamed = stream.readUInt8() != 0;
    return key;
}

void writeKeyedValues(ModelStream& stream, const std::map<MemberKey, AnyValue>& values)
{
    // The count goes first because the pairs have no end mark; readKeyedValues relies on it to
    // know when to stop.
    stream.writeUInt32(static_cast<std::uint32_t>(values.size()));
    for (const auto& [key, value] : values) {
        writeKey(stream, key);
        value.write(stream);
    }
}

// Storage grows only with entries read, never from a count.
std::map<MemberKey, AnyValue> readKeyedValues(ModelStream& stream)
{
    std::map<MemberKey, AnyValue> values;
    const std::uint32_t count = stream.readUInt32();
    for (std::uint32_t i = 0; i < count; ++i) {
        const MemberKey key = readKey(stream);
        AnyValue value;
        value.read(stream);
        // Should a key occur twice in the record, the later value wins.
        values[key] = std::move(value);
    }
    return values;
}

} // namespace

void ModelObjectSettings::write(ModelStream& stream) const
{
    stream.writeUInt32(static_cast<std::uint32_t>(parameterValues_.size()));
    for (const auto& [key, entry] : parameterValues_) {
        writeKey(stream, key);
        writeKeyedValues(stream, entry.fields);
        // The type name exists only from version 19 on. The test must match the one in read, or
        // everything after this entry would be read from the wrong position.
        if (stream.getVersion(0) >= 19)
            stream.writeString(entry.typeName);
    }
    writeKeyedValues(stream, attributeValues_);
    stream.writeUInt32(static_cast<std::uint32_t>(daSettings_.size()));
    for (const auto& [key, map] : daSettings_) {
        writeKey(stream, key);
        writeValueMap(stream, map);
    }
    writeValueMap(stream, properties_);
    stream.writeUInt32(static_cast<std::uint32_t>(userRights_.size()));
    // Four items per user, in the order read expects: name, effective, granted, revoked.
    for (const auto& [user, rights] : userRights_) {
        stream.writeString(user);
        stream.writeUInt32(rights.effective);
        stream.writeUInt32(rights.granted);
        stream.writeUInt32(rights.revoked);
    }
}

// Collects everything in local maps first, so an exception in the middle of the record leaves the
// present settings as they were. The parent source is not part of the record and stays set.
void ModelObjectSettings::read(ModelStream& stream)
{
    std::map<MemberKey, ParameterEntry> parameters;
    const std::uint32_t parameterCount = stream.readUInt32();
    for (std::uint32_t i = 0; i < parameterCount; ++i) {
        const MemberKey key = readKey(stream);
        ParameterEntry entry;
        entry.fields = readKeyedValues(stream);
        // Records before version 19 name no type: their values were texts.
        if (stream.getVersion(0) >= 19)
            stream.readString(entry.typeName);
        else
            entry.typeName = "string";
        parameters[key] = std::move(entry);
    }
    std::map<MemberKey, AnyValue> attributes = readKeyedValues(stream);
    std::map<MemberKey, ValueMap> da;
    const std::uint32_t daCount = stream.readUInt32();
    for (std::uint32_t i = 0; i < daCount; ++i) {
        const MemberKey key = readKey(stream);
        readValueMap(stream, da[key]);
    }
    ValueMap properties;
    readValueMap(stream, properties);
    std::map<std::string, RightsEntry> rights;
    const std::uint32_t rightsCount = stream.readUInt32();
    for (std::uint32_t i = 0; i < rightsCount; ++i) {
        std::string user;
        stream.readString(user);
        RightsEntry entry;
        entry.effective = stream.readUInt32();
        entry.granted = stream.readUInt32();
        entry.revoked = stream.readUInt32();
        rights[user] = entry;
    }
    // Reached only after the last item has been read; from here on the maps are just moved into
    // place.
    parameterValues_ = std::move(parameters);
    attributeValues_ = std::move(attributes);
    daSettings_ = std::move(da);
    properties_ = std::move(properties);
    userRights_ = std::move(rights);
}

} // namespace XModel
