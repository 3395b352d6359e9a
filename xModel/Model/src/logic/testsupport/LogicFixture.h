#pragma once

#include "Address/LocalObjectAddress.h"
#include "Structure/Classes/ClassRegistry.h"
#include "Structure/Configurations/ObjectManager.h"
#include "ParameterCore/ParameterBase.h"
#include "ClassReader/POParser.h"
#include "Structure/testsupport/ModelFixture.h"
#include "logic/LogicContainer.h"
#include "logic/LogicObject.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <sstream>
#include <string>
#include <vector>

namespace XModel::testsupport {

// A device whose "/Logic" box holds a logic container "C" (a stand-in
// steady clock, `nanos`), and class XML for logic classes: a class name of
// our own made by the creator of a logic type id, ports with float
// parameters of their names in [0, 1] unless the body declares them.
class LogicFixture : public ModelFixture {
public:
    // With a client side, the device reaches other devices through it. The
    // device is made once the context (a base member) stands.
    explicit LogicFixture(IClientAdapter* client = nullptr)
        : d(client != nullptr ? clientSideDevice("Dev", client) : makeDevice("Dev"))
    {
        add(d.top(), "velmor.test.Box", "Logic");
        defineClass("velmor.logic.container", "velmor.logic.container", {}, {});
        EXPECT_TRUE(manager().createObject("/Logic/C", "velmor.logic.container", {}, kAdministratorAddress));
        container = &dynamic_cast<LogicContainer&>(object("C"));
        container->setSteadyClock([this] { return nanos; });
    }

    static std::string floatParameter(const std::string& name, double min = 0, double max = 1)
    {
        return "<Parameter Name=\"" + name + "\" ClassName=\"velmor.common.float\" Min=\"" + std::to_string(min) +
               "\" Max=\"" + std::to_string(max) + "\" Default=\"" + std::to_string(min) + "\"/>";
    }

    // A class attribute of the element's type holding the value.
    static std::string attribute(const std::string& name, double value, const std::string& element = "Attribute")
    {
        std::ostringstream text;
        text << "<" << element << " Name=\"" << name << "\" "
             << (element == "ByteAttribute" ? "Min=\"-100\" Max=\"100\"" : "Min=\"-1000\" Max=\"100000\"")
             << " Default=\"" << value << "\"/>";
        return text.str();
    }

    // Reads a class `name` whose objects the creator of `typeId` makes.
    void defineClass(const std::string& name, const std::string& typeId, std::initializer_list<std::string> inputs,
                     std::initializer_list<std::string> outputs, const std::string& body = {},
                     bool portParameters = true)
    {
        std::string text = "<ProcessingObject Version=\"1\" ClassName=\"" + name + "\">";
        for (const std::string& in : inputs)
            text += "<Input Name=\"" + in + "\" Type=\"Any\"/>" + (portParameters ? floatParameter(in) : "");
        for (const std::string& out : outputs)
            text += "<Output Name=\"" + out + "\" Type=\"Any\"/>" + (portParameters ? floatParameter(out) : "");
        text += body + "</ProcessingObject>";
        CPOParser parser(&context);
        CPOClassInfo info;
        parser.parseXml(info, text);
        if (name != typeId)
            classRegistryOf(context).findCreator(typeId)->registerAs(&context, name);
    }

    ObjectManager& manager() { return d.device->getObjectManager(); }
    ModelObject& object(const std::string& name) const
    {
        ModelObject& held = d.top().findChild("Logic", kAdministratorAddress).findChild("C", kAdministratorAddress);
        return container == nullptr ? held : held.findChild(name, kAdministratorAddress);
    }
    template <class T = LogicObject> T& make(const std::string& className, const std::string& name)
    {
        EXPECT_TRUE(manager().createObject("/Logic/C/" + name, className, {}, kAdministratorAddress)) << name;
        return dynamic_cast<T&>(object(name));
    }
    bool wire(const std::string& from, const std::string& out, const std::string& to, const std::string& in)
    {
        return manager().createWire("/Logic/C/" + from, out, "/Logic/C/" + to, in, kAdministratorAddress);
    }
    bool unwire(const std::string& to, const std::string& in)
    {
        return manager().deleteWire("/Logic/C/" + to, in, kAdministratorAddress);
    }
    static ParameterBase& parameter(ModelObject& o, const std::string& name)
    {
        return o.findParameter(name, kAdministratorAddress);
    }
    static double value(ModelObject& o, const std::string& name)
    {
        return parameter(o, name).getNumber(kAdministratorAddress, {});
    }
    static void set(ModelObject& o, const std::string& name, double x)
    {
        parameter(o, name).setFromNumber(x, kAdministratorAddress, {.notify = true});
    }
    std::vector<std::string> runOrderNames() const
    {
        std::vector<std::string> names;
        for (const LogicObject* o : container->runOrder())
            names.push_back(o->getName());
        return names;
    }

    TestDevice d;
    LogicContainer* container = nullptr;
    std::int64_t nanos = 0;
};

} // namespace XModel::testsupport
