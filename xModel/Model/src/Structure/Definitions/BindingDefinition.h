#pragma once

#include "Structure/Definitions/StructureMember.h"
#include "Types/DAParameterIndex.h"
#include "Types/Export.h"

#include <cstdint>
#include <string>

namespace XModel {

// A binding of a class: ties the parameter named by a template to a
// control of the device abstraction named by a template, at an element
// offset from the enclosing groups' IndexX and IndexY.
class XMODEL_API BindingDefinition : public StructureMember {
public:
    static constexpr std::uint32_t kKind = 7;
    static constexpr std::uint32_t kMaskBit = 0x20;

    explicit BindingDefinition(LibContext* context) : StructureMember(context) {}
    BindingDefinition(LibContext* context, std::string parameterName, std::string daName, std::string daParameterName,
                      std::uint32_t flags, DAParameterIndex elementIndex, std::string script, std::string resolve)
        : StructureMember(context),
          parameterName_(std::move(parameterName)),
          daName_(std::move(daName)),
          daParameterName_(std::move(daParameterName)),
          flags_(flags),
          elementIndex_(elementIndex),
          script_(std::move(script)),
          resolve(std::move(resolve))
    {
    }

    void instantiate(MemberBuilder& builder, MemberInfo& context, bool force) const override;
    std::uint32_t getKind() const override { return kKind; }
    void write(ModelStream& stream) const override;
    void read(ModelStream& stream) override;

    const std::string& getDAParameterName() const { return daParameterName_; }
    std::uint32_t getFlags() const { return flags_; }
    const std::string& getScript() const { return script_; }

private:
    std::string parameterName_;
    std::string daName_;
    std::string daParameterName_;
    std::uint32_t flags_ = 0x2;
    DAParameterIndex elementIndex_;
    std::string script_;

public:
    // Names of expansion variables the binding captures, separated by
    // blanks or commas.
    std::string resolve;
};

} // namespace XModel
