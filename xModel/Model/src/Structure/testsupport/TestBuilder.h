#pragma once

#include "Exceptions/XModelException.h"
#include "Structure/MemberBuilder.h"

#include <string>

namespace XModel::testsupport {

// A builder for members that need none of its callbacks: each call fails
// the build, so a test notices a member that reached one.
struct TestBuilder : MemberBuilder {
    DeviceAbstraction& deviceAbstraction(const std::string& name, const MemberInfo&) override
    {
        throw XModelException("unexpected device abstraction " + name);
    }
    void onDeviceAbstraction(bool, std::uint32_t, const std::string& name, const DeviceAbstractionDefinition&,
                             MemberInfo&) override
    {
        throw XModelException("unexpected device abstraction " + name);
    }
    void onObject(bool, const std::string& name, const ModelObjectDefinition&, MemberInfo&) override
    {
        throw XModelException("unexpected object " + name);
    }
    void onBinding(const std::string& name, const std::string&, const DAParameterIndex&, const BindingDefinition&,
                   MemberInfo&) override
    {
        throw XModelException("unexpected binding " + name);
    }
};

} // namespace XModel::testsupport
