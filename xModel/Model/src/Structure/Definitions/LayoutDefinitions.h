#pragma once

#include "Structure/Wiring/DALayout.h"
#include "Structure/Wiring/ModelObjectPort.h"
#include "Structure/Classes/MemberBuilder.h"
#include "Structure/Definitions/StructureMember.h"
#include "Types/DAParameterIndex.h"
#include "Types/Export.h"

#include <cstdint>
#include <string>

namespace XModel {

// Members that apply only while their condition holds; nothing of its own.
class XMODEL_API IfDefinition : public StructureMember {
public:
    static constexpr std::uint32_t kKind = 2;
    explicit IfDefinition(LibContext* context) : StructureMember(context) {}
    void instantiate(MemberBuilder& builder, MemberInfo& context, bool force) const override;
    std::uint32_t getKind() const override { return kKind; }
    void write(ModelStream& stream) const override { writeMember(stream); }
    void read(ModelStream& stream) override { readMember(stream); }
};

// A named member with a port-type mask (1 audio, 2 logic, 4 signal name,
// 8 response): ports and the wire ends at ports. The name is a template.
class XMODEL_API NamedPortMember : public DefinitionBase, public PortDefinition {
public:
    explicit NamedPortMember(LibContext* context) : DefinitionBase(context) {}
    NamedPortMember(LibContext* context, std::string name, std::uint32_t portTypes)
        : DefinitionBase(context), name_(std::move(name)), portTypes_(portTypes)
    {
    }
    AnyValue getProperty(const std::string& name, const AnyValue& fallback) const override
    {
        return StructureMember::getProperty(name, fallback);
    }
    bool hasProperty(const std::string& name) const override { return StructureMember::hasProperty(name); }
    void getProperties(ValueMap& properties) const override { copyProperties(properties); }
    // The member record, then name and port-type mask.
    void write(ModelStream& stream) const override;
    void read(ModelStream& stream) override;

    const std::string& getName() const { return name_; }
    std::uint32_t getPortTypes() const { return portTypes_; }

protected:
    using PortCallback = void (MemberBuilder::*)(bool, const std::string&, const NamedPortMember&, MemberInfo&);
    // Around the members: the callback's begin and end with the expanded
    // name, unless the mask bit is set or the condition fails.
    void instantiatePort(MemberBuilder& builder, MemberInfo& context, bool force, std::uint32_t maskBit,
                         PortCallback callback) const;

private:
    std::string name_;
    std::uint32_t portTypes_ = 0;
};

// An input port of the object being built, with the parameters inside it
// attached to the port.
class XMODEL_API InputDefinition : public NamedPortMember {
public:
    static constexpr std::uint32_t kKind = 8;
    static constexpr std::uint32_t kMaskBit = 0x40;
    using NamedPortMember::NamedPortMember;
    void instantiate(MemberBuilder& builder, MemberInfo& context, bool force) const override;
    std::uint32_t getKind() const override { return kKind; }
};

class XMODEL_API OutputDefinition : public NamedPortMember {
public:
    static constexpr std::uint32_t kKind = 9;
    static constexpr std::uint32_t kMaskBit = 0x80;
    using NamedPortMember::NamedPortMember;
    void instantiate(MemberBuilder& builder, MemberInfo& context, bool force) const override;
    std::uint32_t getKind() const override { return kKind; }
};

// A signal path of the object: its type (0 "Single Path", 1 "Multi Path",
// 2 "Auto") and, as members, the wire ends along it.
class XMODEL_API LayoutDefinition : public StructureMember {
public:
    static constexpr std::uint32_t kKind = 10;
    static constexpr std::uint32_t kMaskBit = 0x100;
    explicit LayoutDefinition(LibContext* context) : StructureMember(context) {}
    LayoutDefinition(LibContext* context, std::int32_t layoutType) : StructureMember(context), type_(layoutType) {}
    void instantiate(MemberBuilder& builder, MemberInfo& context, bool force) const override;
    std::uint32_t getKind() const override { return kKind; }
    void write(ModelStream& stream) const override;
    void read(ModelStream& stream) override;
    std::int32_t getLayoutType() const { return type_; }

private:
    std::int32_t type_ = DALayout::SinglePath;
};

// A wire end of a layout at a port of the object.
class XMODEL_API PortWireEndDefinition : public NamedPortMember, public LayoutElementDefinition {
public:
    using NamedPortMember::NamedPortMember;
    std::int32_t memberKind() const override { return static_cast<std::int32_t>(getKind()); }
    std::uint32_t ordinal() const override { return getOrdinal(); }
    std::uint32_t portTypeMask() const override { return getPortTypes(); }
    // The text that names the wire end in messages.
    virtual std::string describe(const std::string& name, const DAParameterIndex& index) const = 0;
    virtual std::uint32_t maskBit() const = 0;
    // Hands the expanded name to the builder.
    void instantiate(MemberBuilder& builder, MemberInfo& context, bool force) const override;
};

class XMODEL_API FromInputDefinition : public PortWireEndDefinition {
public:
    static constexpr std::uint32_t kKind = 11;
    static constexpr std::uint32_t kMaskBit = 0x200;
    using PortWireEndDefinition::PortWireEndDefinition;
    std::uint32_t getKind() const override { return kKind; }
    std::uint32_t maskBit() const override { return kMaskBit; }
    std::string describe(const std::string& name, const DAParameterIndex& index) const override;
};

class XMODEL_API ToOutputDefinition : public PortWireEndDefinition {
public:
    static constexpr std::uint32_t kKind = 12;
    static constexpr std::uint32_t kMaskBit = 0x400;
    using PortWireEndDefinition::PortWireEndDefinition;
    std::uint32_t getKind() const override { return kKind; }
    std::uint32_t maskBit() const override { return kMaskBit; }
    std::string describe(const std::string& name, const DAParameterIndex& index) const override;
};

// A wire end of a layout at a device abstraction of the object: its name
// (a template), its port names and offsets, and the scripts that choose the
// element; an empty script takes the context's IndexX or IndexY value.
class XMODEL_API DAWireEndDefinition : public DefinitionBase, public LayoutElementDefinition {
public:
    struct Fields {
        std::string name;
        std::string inPort;
        std::string outPort;
        std::uint32_t inPortOffset = 0;
        std::uint32_t outPortOffset = 0;
        std::string xScript;
        std::string yScript;
    };

    explicit DAWireEndDefinition(LibContext* context) : DefinitionBase(context) {}
    DAWireEndDefinition(LibContext* context, Fields fields) : DefinitionBase(context), fields_(std::move(fields)) {}
    std::int32_t memberKind() const override { return static_cast<std::int32_t>(getKind()); }
    std::uint32_t ordinal() const override { return getOrdinal(); }
    std::string inPortName() const override { return fields_.inPort; }
    std::string outPortName() const override { return fields_.outPort; }
    virtual std::string describe(const std::string& name, const DAParameterIndex& index) const = 0;
    // The bit of the member mask that suppresses the kind.
    virtual std::uint32_t maskBit() const = 0;
    // Hands the expanded name and the element to the builder.
    void instantiate(MemberBuilder& builder, MemberInfo& context, bool force) const override;
    // The element the end is at: each script's number truncated towards
    // zero, or the context's index value without a script.
    DAParameterIndex elementIndex(const MemberInfo& context) const;
    const Fields& fields() const { return fields_; }

protected:
    // The member record, then the fields the kind has; the scripts from
    // stream version 11 on.
    void writeFields(ModelStream& stream, bool inPort, bool outPort) const;
    void readFields(ModelStream& stream, bool inPort, bool outPort);

private:
    Fields fields_;
};

// Through a device abstraction: in at one port, out at another.
class XMODEL_API LayoutDADefinition : public DAWireEndDefinition {
public:
    static constexpr std::uint32_t kKind = 13;
    static constexpr std::uint32_t kMaskBit = 0x800;
    using DAWireEndDefinition::DAWireEndDefinition;
    std::uint32_t getKind() const override { return kKind; }
    std::uint32_t maskBit() const override { return kMaskBit; }
    std::string describe(const std::string& name, const DAParameterIndex& index) const override;
    void write(ModelStream& stream) const override { writeFields(stream, true, true); }
    void read(ModelStream& stream) override { readFields(stream, true, true); }
};

class XMODEL_API ToDADefinition : public DAWireEndDefinition {
public:
    static constexpr std::uint32_t kKind = 14;
    static constexpr std::uint32_t kMaskBit = 0x1000;
    using DAWireEndDefinition::DAWireEndDefinition;
    std::uint32_t getKind() const override { return kKind; }
    std::uint32_t maskBit() const override { return kMaskBit; }
    std::string describe(const std::string& name, const DAParameterIndex& index) const override;
    void write(ModelStream& stream) const override { writeFields(stream, true, false); }
    void read(ModelStream& stream) override { readFields(stream, true, false); }
};

class XMODEL_API FromDADefinition : public DAWireEndDefinition {
public:
    static constexpr std::uint32_t kKind = 15;
    static constexpr std::uint32_t kMaskBit = 0x2000;
    using DAWireEndDefinition::DAWireEndDefinition;
    std::uint32_t getKind() const override { return kKind; }
    std::uint32_t maskBit() const override { return kMaskBit; }
    std::string describe(const std::string& name, const DAParameterIndex& index) const override;
    void write(ModelStream& stream) const override { writeFields(stream, false, true); }
    void read(ModelStream& stream) override { readFields(stream, false, true); }
};

} // namespace XModel
