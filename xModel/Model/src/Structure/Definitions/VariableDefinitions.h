#pragma once

#include "Structure/Definitions/StructureMember.h"
#include "Structure/Wiring/DALayout.h"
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

    const std::string& getVariableName() const { return variableName_; }
    const std::string& getScript() const { return script_; }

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

    const std::string& getVariableName() const { return variableName_; }
    const std::string& getNumberScript() const { return numberScript_; }
    const std::string& getConstraintScript() const { return constraintScript_; }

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

namespace XModel {

// One enumeration text of the parameter or attribute being built, or, from
// a script, the texts its result holds between "|" marks.
class XMODEL_API EnumDefinition : public StructureMember {
public:
    static constexpr std::uint32_t kKind = 16;
    static constexpr std::uint32_t kMaskBit = 0x10000;
    explicit EnumDefinition(LibContext* context) : StructureMember(context) {}
    EnumDefinition(LibContext* context, std::string text, bool isScript)
        : StructureMember(context), text_(std::move(text)), isScript_(isScript)
    {
    }
    void instantiate(MemberBuilder& builder, MemberInfo& context, bool force) const override;
    std::uint32_t getKind() const override { return kKind; }
    void write(ModelStream& stream) const override;
    void read(ModelStream& stream) override;

private:
    std::string text_;
    bool isScript_ = false;
};

// A named value (an attribute of a parameter, or Min, Max or Default of an
// attribute) from a script: a number as a number, anything else as text.
class XMODEL_API AttributeValueDefinition : public StructureMember {
public:
    static constexpr std::uint32_t kKind = 18;
    static constexpr std::uint32_t kMaskBit = 0x40000;
    explicit AttributeValueDefinition(LibContext* context) : StructureMember(context) {}
    AttributeValueDefinition(LibContext* context, std::string valueName, std::string script)
        : StructureMember(context), valueName_(std::move(valueName)), script_(std::move(script))
    {
    }
    void instantiate(MemberBuilder& builder, MemberInfo& context, bool force) const override;
    std::uint32_t getKind() const override { return kKind; }
    void write(ModelStream& stream) const override;
    void read(ModelStream& stream) override;

private:
    std::string valueName_;
    std::string script_;
};

// Sets one index value of the context (0 ParameterID, 1 DAID, 2 IndexX,
// 3 IndexY; other targets set nothing) for the members after it: the
// script's number truncated when there is a script, else the value.
class XMODEL_API ExpandInfoMember : public StructureMember {
public:
    static constexpr std::uint32_t kKind = 21;
    explicit ExpandInfoMember(LibContext* context) : StructureMember(context) {}
    ExpandInfoMember(LibContext* context, std::int32_t value, std::uint32_t target, std::string script)
        : StructureMember(context), value_(value), target_(target), script_(std::move(script))
    {
    }
    void instantiate(MemberBuilder& builder, MemberInfo& context, bool force) const override;
    std::uint32_t getKind() const override { return kKind; }
    void write(ModelStream& stream) const override;
    void read(ModelStream& stream) override;

private:
    std::int32_t value_ = 0;
    std::uint32_t target_ = 0;
    std::string script_;
};

// The markers that push and pop a wiring layout: wire ends named
// "LayoutPush" and "LayoutPop".
class XMODEL_API LayoutMarkerDefinition : public DefinitionBase, public LayoutElementDefinition {
public:
    LayoutMarkerDefinition(LibContext* context, std::string name) : DefinitionBase(context), name_(std::move(name)) {}
    std::int32_t memberKind() const override { return static_cast<std::int32_t>(getKind()); }
    std::uint32_t ordinal() const override { return getOrdinal(); }
    void instantiate(MemberBuilder& builder, MemberInfo& context, bool force) const override;
    void write(ModelStream& stream) const override;
    void read(ModelStream& stream) override;
    virtual std::uint32_t maskBit() const = 0;

private:
    std::string name_;
};

class XMODEL_API LayoutPushDefinition : public LayoutMarkerDefinition {
public:
    static constexpr std::uint32_t kKind = 24;
    explicit LayoutPushDefinition(LibContext* context) : LayoutMarkerDefinition(context, "LayoutPush") {}
    std::uint32_t getKind() const override { return kKind; }
    std::uint32_t maskBit() const override { return 0x4000; }
};

class XMODEL_API LayoutPopDefinition : public LayoutMarkerDefinition {
public:
    static constexpr std::uint32_t kKind = 25;
    explicit LayoutPopDefinition(LibContext* context) : LayoutMarkerDefinition(context, "LayoutPop") {}
    std::uint32_t getKind() const override { return kKind; }
    std::uint32_t maskBit() const override { return 0x8000; }
};

} // namespace XModel
