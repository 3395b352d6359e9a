#pragma once

#include "Types/Export.h"
#include "Values/AnyValue.h"

#include <cstdint>
#include <map>
#include <string>

namespace XModel {

class ModelObjectSettings;
class ModelStream;

// A member named or numbered. Named keys sort before numbered ones, named
// keys by name, numbered keys by id.
struct XMODEL_API MemberKey {
    static MemberKey named(std::string name) { return MemberKey{0, std::move(name), true}; }

    std::uint32_t id = 0;
    std::string name;
    bool isNamed = true;

    bool operator<(const MemberKey& other) const
    {
        if (isNamed != other.isNamed)
            return isNamed;
        return isNamed ? name < other.name : id < other.id;
    }
};

// The rights of one session: effective, granted and revoked bits (1 read,
// 2 write).
struct RightsEntry {
    std::uint32_t effective = 0;
    std::uint32_t granted = 0;
    std::uint32_t revoked = 0;
    bool operator==(const RightsEntry&) const = default;
};

// Where the settings of named child instances come from.
class XMODEL_API ModelObjectSettingsParent {
public:
    virtual bool hasChildSettings(const std::string& name) const = 0;
    // BadObjectException with the name when there is no such child.
    virtual const ModelObjectSettings& getChildSettings(const std::string& name) const = 0;

protected:
    ~ModelObjectSettingsParent() = default;
};

// The values an object is built or re-created with: parameter values and
// fields, attribute values, device-abstraction settings, properties and
// user rights, and the source of its children's settings.
class XMODEL_API ModelObjectSettings {
public:
    struct ParameterEntry {
        std::map<MemberKey, AnyValue> fields;
        std::string typeName;
    };

    ModelObjectSettings() = default;
    ModelObjectSettings(const ModelObjectSettings&) = default;
    ModelObjectSettings& operator=(const ModelObjectSettings&) = default;
    virtual ~ModelObjectSettings() = default;

    // The value is the field with the empty name.
    void setParameterValue(const std::string& name, const AnyValue& value, const std::string& typeName);
    void setParameterField(const std::string& name, const std::string& field, const AnyValue& value);
    // With an entry the type name is copied out; the answer is whether the
    // entry holds a value. Without an entry nothing is copied.
    bool getParameterValue(const std::string& name, AnyValue& value, std::string& typeName) const;
    bool getParameterField(const std::string& name, const std::string& field, AnyValue& value) const;
    bool hasParameterValue(const std::string& name) const;

    void setAttributeValue(const std::string& name, const AnyValue& value);
    bool getAttributeValue(const std::string& name, AnyValue& value) const;

    void setDASettings(const std::string& binding, const ValueMap& settings);
    const ValueMap& getDASettings(const std::string& binding) const;

    // Replaces.
    void setProperty(const std::string& name, const AnyValue& value) { properties_[name] = value; }
    // Keeps values already present.
    void addProperties(const ValueMap& properties);
    const ValueMap& getProperties() const { return properties_; }

    // Copies in every entry whose key is not held yet; user rights are not
    // merged.
    void merge(const ModelObjectSettings& other);

    void setUserRights(const std::string& user, const RightsEntry& rights) { userRights_[user] = rights; }
    const std::map<std::string, RightsEntry>& getUserRights() const { return userRights_; }

    void setParent(const ModelObjectSettingsParent* parent) { parent_ = parent; }
    const ModelObjectSettingsParent* getParent() const { return parent_; }
    bool hasChildSettings(const std::string& name) const;
    // XModelException "Settings not found" without a parent.
    const ModelObjectSettings& getChildSettings(const std::string& name) const;

    const std::map<MemberKey, ParameterEntry>& getParameterValues() const { return parameterValues_; }
    const std::map<MemberKey, AnyValue>& getAttributeValues() const { return attributeValues_; }
    const std::map<MemberKey, ValueMap>& getAllDASettings() const { return daSettings_; }

    // The settings on their own in the model stream: parameter entries
    // (key, field map, type name), attribute values, abstraction settings,
    // properties and user rights, each map in key order. Reading replaces
    // the five maps, and only once the whole record was read.
    void write(ModelStream& stream) const;
    void read(ModelStream& stream);

private:
    std::map<MemberKey, ParameterEntry> parameterValues_;
    std::map<MemberKey, AnyValue> attributeValues_;
    std::map<MemberKey, ValueMap> daSettings_;
    ValueMap properties_;
    std::map<std::string, RightsEntry> userRights_;
    const ModelObjectSettingsParent* parent_ = nullptr;
};

} // namespace XModel
