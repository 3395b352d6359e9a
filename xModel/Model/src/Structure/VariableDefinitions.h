#pragma once

#include "Structure/StructureMember.h"
#include "Types/DAParameterIndex.h"
#include "Types/Export.h"

#include <cstdint>
#include <string>

namespace XModel {

class DeviceAbstraction;

// Sets a variable of the enclosing scope from a script: a number (or
// Boolean) as a double, anything else as a string.
class XMODEL_API VariableDefinition : public StructureMember {
public:
    static constexpr std::uint32_t kKind = 23;
    explicit VariableDefinition(LibContext* context) : StructureMember(context) {}
    VariableDefinition(LibContext* context, std::string variableName, std::string script)
        : StructureMember(context), variableName_(std::move(variableName)), script_(std::move(script))
    {
    }
    void instantiate(MemberBuilder& builder, MemberInfo& context, bool force) const override;
    std::uint32_t getKind() const override { return kKind; }
    void write(ModelStream& stream) const override;
    void read(ModelStream& stream) override;

private:
    std::string variableName_;
    std::string script_;
};

// Splits N elements into segments of at most G and sets a variable to the
// description of the split: "Count:", "Enums:", "Enum:   {", "Residue:{",
// "Offset: {" and "Segment:{" entries. N or G below 1, or above
// kMaxElements, throw XModelException "scripts out of range".
class XMODEL_API DAConstraintDefinition : public StructureMember {
public:
    static constexpr std::uint32_t kKind = 27;
    static constexpr std::int32_t kMaxElements = 65536;
    explicit DAConstraintDefinition(LibContext* context) : StructureMember(context) {}
    DAConstraintDefinition(LibContext* context, std::string variableName, std::string numberScript,
                           std::string constraintScript)
        : StructureMember(context),
          variableName_(std::move(variableName)),
          numberScript_(std::move(numberScript)),
          constraintScript_(std::move(constraintScript))
    {
    }
    void instantiate(MemberBuilder& builder, MemberInfo& context, bool force) const override;
    std::uint32_t getKind() const override { return kKind; }
    void write(ModelStream& stream) const override;
    void read(ModelStream& stream) override;

    // The six entries for N elements in segments of G (both checked).
    static MDString describe(const std::string& variableName, std::int64_t n, std::int64_t g);

private:
    std::string variableName_;
    std::string numberScript_;
    std::string constraintScript_;
};

// Sets a variable to a name of the library context unique for its prefix:
// the prefix and a running number from 0.
class XMODEL_API AllocateDeviceIODefinition : public StructureMember {
public:
    static constexpr std::uint32_t kKind = 26;
    explicit AllocateDeviceIODefinition(LibContext* context) : StructureMember(context) {}
    AllocateDeviceIODefinition(LibContext* context, std::string prefix, std::string variableName)
        : StructureMember(context), prefix_(std::move(prefix)), variableName_(std::move(variableName))
    {
    }
    void instantiate(MemberBuilder& builder, MemberInfo& context, bool force) const override;
    std::uint32_t getKind() const override { return kKind; }
    void write(ModelStream& stream) const override;
    void read(ModelStream& stream) override;

private:
    std::string prefix_;
    std::string variableName_;
};

// Sets elements of a control of a device abstraction of the object being
// built: one element, or every x and/or every y for an index of -1, x
// outer and y inner. A script value sees the element as IndexX and IndexY.
class XMODEL_API DAParameterValueDefinition : public StructureMember {
public:
    static constexpr std::uint32_t kKind = 19;
    static constexpr std::uint32_t kMaskBit = 0x10;
    explicit DAParameterValueDefinition(LibContext* context) : StructureMember(context) {}
    DAParameterValueDefinition(LibContext* context, std::string daName, std::string parameterName,
                               DAParameterIndex index, std::string valueText, bool isScript)
        : StructureMember(context),
          daName_(std::move(daName)),
          parameterName_(std::move(parameterName)),
          index_(index),
          valueText_(std::move(valueText)),
          isScript_(isScript)
    {
    }
    void instantiate(MemberBuilder& builder, MemberInfo& context, bool force) const override;
    std::uint32_t getKind() const override { return kKind; }
    void write(ModelStream& stream) const override;
    void read(ModelStream& stream) override;
    virtual void applyValue(LibContext& libContext, DeviceAbstraction& da, std::uint32_t id,
                            const DAParameterIndex& index, const MemberInfo& context) const;

private:
    std::string daName_;
    std::string parameterName_;
    DAParameterIndex index_{-1, -1};
    std::string valueText_;
    bool isScript_ = false;
};

} // namespace XModel
