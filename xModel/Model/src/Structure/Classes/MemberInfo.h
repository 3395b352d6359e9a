#pragma once

#include "Exceptions/XModelException.h"
#include "Scripting/ScriptVariableContext.h"
#include "Types/Export.h"
#include "Values/AnyValue.h"

#include <array>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace XModel {

class ModelObject;
class ModelObjectSettings;

// The group values of the enclosing member groups: levels 0 to 3 are the
// per-channel, per-band, per-slot and loop groups; level 4 is never set by
// a group.
struct XMODEL_API MemberInfoCurrentValues {
    static constexpr int kLevels = 5;
    struct Level {
        std::string prefix;
        std::string text;
        std::string names;
        std::string firstSeparator = " ";
        std::string secondSeparator = " ";
        std::int32_t index = 0;
    };
    std::array<Level, kLevels> levels;
};

// What the callbacks of a build read and write while one object is made.
struct XMODEL_API ExpandState {
    // Member mask: a definition whose bit is set produces nothing.
    static constexpr std::uint32_t kSkipParameter = 0x1;
    static constexpr std::uint32_t kSkipDeviceAbstraction = 0x2;
    static constexpr std::uint32_t kSkipObject = 0x8;
    static constexpr std::uint32_t kSkipDAParameterValue = 0x10;
    static constexpr std::uint32_t kSkipBinding = 0x20;
    static constexpr std::uint32_t kSkipInput = 0x40;
    static constexpr std::uint32_t kSkipOutput = 0x80;
    static constexpr std::uint32_t kSkipLayout = 0x100;
    static constexpr std::uint32_t kSkipEnumeration = 0x10000;
    static constexpr std::uint32_t kSkipAttribute = 0x20000;
    static constexpr std::uint32_t kSkipAttributeValue = 0x40000;
    static constexpr std::uint32_t kSkipPropertyInstance = 0x80000;
    // Not a skip bit: abstractions named by "XModel.DAPath" are created.
    static constexpr std::uint32_t kCreateDAPath = 0x100000;

    std::uint16_t parameterIndex = 0;
    std::uint32_t daIndex = 0;
    std::string portName;
    std::vector<std::string> enumTexts;
    std::uint16_t attributeId = 0;
    bool inParameter = false;
    bool inAttribute = false;
    bool inObject = false;
    bool inDA = false;
    bool inInput = false;
    bool inOutput = false;
    const ModelObjectSettings* settings = nullptr;
    std::uint32_t memberMask = 0;
};

// The stacks of a build; each vector is a stack whose top is its back.
// Vectors, not deques: every object made at run time builds a fresh set,
// and an empty vector costs no allocation.
struct XMODEL_API ExpandStacks {
    std::vector<ModelObject*> objects;
    // The last result of each member's condition in this build.
    std::map<const void*, bool> conditions;
    std::vector<const ScriptVariableContext*> scripts;
    std::vector<std::map<std::string, AnyValue>> variables;
};

// The expansion context of one build of an object from its class: script
// variables, the stacks, the state, the enclosing groups' values and the
// four index values. A copy shares the stacks and the state, and the group
// values until it writes one (copy on write); its index values are its own.
// A context that has written no group value yet shares an empty set, so a
// copy taken before its first write does not see that write.
// Everything a build changes lives here, never in the class description,
// so several builds may use one description at once.
//
// Thread contract: a context and its copies are used by one thread at a time.
class XMODEL_API MemberInfo : public ScriptVariableContext {
public:
    enum Index { ParameterID = 0, DAID = 1, IndexX = 2, IndexY = 3 };
    using IndexValues = std::array<std::int32_t, 4>;

    MemberInfo();
    MemberInfo(const MemberInfo& other);
    MemberInfo& operator=(const MemberInfo&) = delete;
    ~MemberInfo() override;

    // The script scopes from the top down, then the variable scopes.
    bool getVariable(const std::string& name, AnyValue& value) const override;
    // Into the top variable scope; "Variable scope stack empty" without one.
    void setVariable(const std::string& name, const AnyValue& value);

    void pushObject(ModelObject* object);
    void popObject();
    ModelObject* currentObject() const;
    void pushScope(const ScriptVariableContext* scope);
    void popScope();
    void pushVariableScope();
    void popVariableScope();

    ExpandState& state() const { return *state_; }
    const ModelObjectSettings& settings() const;
    void setSettings(const ModelObjectSettings* settings);

    // The last condition result stored for the member in this build, if any.
    const bool* conditionResult(const void* member) const;
    void storeConditionResult(const void* member, bool result) const;

    const IndexValues& indexValues() const { return index_; }
    void setIndexValues(const IndexValues& values) { index_ = values; }

    void setGroupPrefix(int level, const std::string& text);
    void setGroupNames(int level, const std::string& text);
    void setGroupSeparators(int level, const std::string& first, const std::string& second);
    void setGroupIndex(int level, std::int32_t index, std::int32_t start);
    const MemberInfoCurrentValues::Level& groupLevel(int level) const;

    // The member name a template stands for under the enclosing groups.
    void expandName(std::string& out, const std::string& nameTemplate) const;
    std::string expandName(const std::string& nameTemplate) const;

private:
    MemberInfoCurrentValues::Level& writableLevel(int level);

    std::shared_ptr<MemberInfoCurrentValues> values_;
    bool ownValues_ = true;
    IndexValues index_{};
    std::shared_ptr<ExpandState> state_;
    std::shared_ptr<ExpandStacks> stacks_;
};

} // namespace XModel
