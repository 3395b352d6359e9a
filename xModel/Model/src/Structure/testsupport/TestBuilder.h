/*
 * Turns the member-building callbacks overridden here into an immediate XModelException whose
 * message says what kind of member arrived and, where one is passed, its name. There is no state
 * and no order of calls: the first callback reached ends the build. Since the overrides stay
 * virtual, a test can derive from the struct and replace just the callbacks its member needs, and
 * the rest still throw.
 */
#pragma once

#include "Exceptions/XModelException.h"
#include "Structure/Classes/MemberBuilder.h"

#include <string>

namespace XModel::testsupport {

// A builder for members that need none of its callbacks: each call fails
// the build, so a test notices a member that reached one.
struct TestBuilder : MemberBuilder {
    // Must return a reference, and throwing means no device abstraction has to exist for it.
    DeviceAbstraction& deviceAbstraction(const std::string& name, const MemberInfo&) override
    {
        throw XModelException("unexpected device abstraction " + name);
    }
    // Gives the same message as deviceAbstraction, so the text alone does not tell which of the
    // two was reached.
    void onDeviceAbstraction(bool, std::uint32_t, const std::string& name, const DeviceAbstractionDefinition&,
                             MemberInfo&) override
    {
        throw XModelException("unexpected device abstraction " + name);
    }
    void onObject(bool, const std::string& name, const ModelObjectDefinition&, MemberInfo&) override
    {
        throw XModelException("unexpected object " + name);
    }
    // Two strings arrive, but only the first, the name, goes into the message.
    void onBinding(const std::string& name, const std::string&, const DAParameterIndex&, const BindingDefinition&,
                   MemberInfo&) override
    {
        throw XModelException("unexpected binding " + name);
    }
    void onParameter(bool, std::uint16_t, const std::string& name, const ParameterDefinitionBase&,
                     MemberInfo&) override
    {
        throw XModelException("unexpected parameter " + name);
    }
    void onAttribute(bool, std::uint16_t, const std::string& name, const AttributeDefinitionBase&,
                     MemberInfo&) override
    {
        throw XModelException("unexpected attribute " + name);
    }
    void onInput(bool, const std::string& name, const NamedPortMember&, MemberInfo&) override
    {
        throw XModelException("unexpected input " + name);
    }
    void onOutput(bool, const std::string& name, const NamedPortMember&, MemberInfo&) override
    {
        throw XModelException("unexpected output " + name);
    }
    // The one callback here that gets neither a name nor a text, so its message is fixed.
    void onLayout(bool, const LayoutDefinition&, MemberInfo&) override
    {
        throw XModelException("unexpected layout");
    }
    void onPortWireEnd(const std::string& name, const LayoutElementDefinition&, MemberInfo&) override
    {
        throw XModelException("unexpected wire end " + name);
    }
    // Shares its wording with onPortWireEnd; a test that matches on the message cannot tell the
    // two kinds of wire end apart.
    void onDAWireEnd(const std::string& name, const DAWireEndDefinition&, const DAParameterIndex&,
                     MemberInfo&) override
    {
        throw XModelException("unexpected wire end " + name);
    }
    void onPropertyInstance(const std::string& name, const AnyValue&, const PropertyInstanceDefinitionBase&,
                            MemberInfo&) override
    {
        throw XModelException("unexpected property " + name);
    }
    // There is no member name here, so the enumeration text itself identifies the call.
    void onEnumText(const std::string& text, MemberInfo&) override
    {
        throw XModelException("unexpected enumeration text " + text);
    }
    void onValueText(const std::string& name, const std::string&, MemberInfo&) override
    {
        throw XModelException("unexpected value " + name);
    }
    // Text and number values report alike, and the value itself is left out of the message.
    void onValueNumber(const std::string& name, double, MemberInfo&) override
    {
        throw XModelException("unexpected value " + name);
    }
    void onAlias(const std::string& name, const std::string&, MemberInfo&) override
    {
        throw XModelException("unexpected alias of " + name);
    }
};

} // namespace XModel::testsupport
