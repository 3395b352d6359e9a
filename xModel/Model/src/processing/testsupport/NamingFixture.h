#pragma once

#include "Laws/PlatformControlLaws.h"
#include "Log/testsupport/LogCapture.h"
#include "Context/LibContext.h"
#include "Structure/Configurations/ObjectManager.h"
#include "ParameterCore/ParameterBase.h"
#include "ClassReader/POParser.h"
#include "Structure/testsupport/ModelFixture.h"
#include "processing/PO_SignalNaming.h"
#include "processing/ProcessingObjectCreators.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace XModel::testsupport {

// A device with an "/Audio" box whose objects a signal-naming object
// "/Logic/SN" names, and class XML for them: input port In<k> carries the
// name-in parameter NameIn<k>, output Out<k> the name-out parameter
// NameOut<k> and, when asked for, the override parameter Ovr<k>; the
// class "velmor.test.Stage" has In1 and Out1 with Ovr1.
class NamingFixture : public ModelFixture {
public:
    using Properties = std::vector<std::pair<std::string, std::string>>;

    // With a client side, the device reaches other devices through it.
    explicit NamingFixture(IClientAdapter* client = nullptr)
        : d(client != nullptr ? clientSideDevice("Dev", client) : makeDevice("Dev"))
    {
        zorva::registerControlLaws(&context.controlLawRegistry());
        registerProcessingObjectCreators(&context);
        add(d.top(), "velmor.test.Box", "Audio");
        add(d.top(), "velmor.test.Box", "Logic");
        defineClass(PO_SignalNaming::kTypeId, "<StringAttribute Name=\"Container\" Default=\"/Audio\"/>");
        // A one-in one-out stage whose output name comes through its
        // override pattern.
        defineClass("velmor.test.Stage", input(1) + output(1, true));
    }

    // Stages X and Y each feeding the other, with the override "$" on both.
    void feedbackLoop()
    {
        make("X", "velmor.test.Stage");
        make("Y", "velmor.test.Stage");
        EXPECT_TRUE(wire("X", "Out1", "Y", "In1"));
        EXPECT_TRUE(wire("Y", "Out1", "X", "In1"));
        build();
        set("X", "Ovr1", "$");
        set("Y", "Ovr1", "$");
    }

    static std::string properties(const Properties& list)
    {
        std::string text;
        for (const auto& [name, value] : list)
            text += "<Property Name=\"" + name + "\">" + value + "</Property>";
        return text;
    }
    static std::string parameter(const std::string& name, const std::string& law)
    {
        return "<Parameter Name=\"" + name + "\" ClassName=\"" + law + "\"/>";
    }
    // A number in [0, 9], with one enumeration text per entry given.
    static std::string number(const std::string& name, const std::vector<std::string>& enums = {})
    {
        std::string text = "<Parameter Name=\"" + name + "\" ClassName=\"velmor.common.number\" Min=\"0\" Max=\"9\" Default=\"0\">";
        for (const std::string& e : enums)
            text += "<Enum>" + e + "</Enum>";
        return text + "</Parameter>";
    }
    // Input In<k> with its name-in parameter; `extra` goes inside the port.
    static std::string input(int k, const Properties& list = {}, const std::string& extra = {},
                             const std::string& type = "Audio")
    {
        const std::string n = std::to_string(k);
        return "<Input Name=\"In" + n + "\" Type=\"" + type + "\">" + parameter("NameIn" + n, "velmor.ctrlaw.signame") +
               extra + properties(list) + "</Input>";
    }
    static std::string output(int k, bool withOverride, const Properties& list = {},
                              const std::string& type = "Audio")
    {
        const std::string n = std::to_string(k);
        return "<Output Name=\"Out" + n + "\" Type=\"" + type + "\">" +
               parameter("NameOut" + n, "velmor.ctrlaw.signame") +
               (withOverride ? parameter("Ovr" + n, "velmor.ctrlaw.signame.override") : std::string()) +
               properties(list) + "</Output>";
    }

    void defineClass(const std::string& className, const std::string& body)
    {
        CPOParser parser(&context);
        CPOClassInfo info;
        parser.parseXml(info, "<ProcessingObject Version=\"1\" ClassName=\"" + className + "\">" + body +
                                  "</ProcessingObject>");
    }

    ObjectManager& manager() { return d.device->getObjectManager(); }
    ModelObject& make(const std::string& name, const std::string& className)
    {
        EXPECT_TRUE(manager().createObject("/Audio/" + name, className, {}, kAdministratorAddress)) << name;
        return *d.top().findObjectByPath("Audio/" + name, kAdministratorAddress);
    }
    PO_SignalNaming& naming()
    {
        if (sn == nullptr) {
            EXPECT_TRUE(manager().createObject("/Logic/SN", PO_SignalNaming::kTypeId, {}, kAdministratorAddress));
            sn = &dynamic_cast<PO_SignalNaming&>(*d.top().findObjectByPath("Logic/SN", kAdministratorAddress));
        }
        return *sn;
    }
    // The design is complete: the graph is built and every name set.
    PO_SignalNaming& build()
    {
        PO_SignalNaming& object = naming();
        d.device->runCreationCompletePasses();
        object.setBusinessLogicEnabled(true);
        return object;
    }
    bool wire(const std::string& from, const std::string& out, const std::string& to, const std::string& in)
    {
        return manager().createWire("/Audio/" + from, out, "/Audio/" + to, in, kAdministratorAddress);
    }
    ModelObject& object(const std::string& name) const
    {
        return *d.top().findObjectByPath("Audio/" + name, kAdministratorAddress);
    }
    ParameterBase& p(const std::string& objectName, const std::string& name) const
    {
        return object(objectName).findParameter(name, kAdministratorAddress);
    }
    std::string text(const std::string& objectName, const std::string& name) const
    {
        return p(objectName, name).toString(kAdministratorAddress, ControlLawStringFormat(), {});
    }
    void set(const std::string& objectName, const std::string& name, const std::string& value) const
    {
        p(objectName, name).setFromString(value, kAdministratorAddress, {.notify = true});
    }
    std::size_t logged(const std::string& line) const
    {
        std::size_t n = 0;
        for (const LoggedLine& l : log.snapshot())
            n += l.text == line ? 1 : 0;
        return n;
    }
    bool loggedStart(const std::string& start) const
    {
        for (const LoggedLine& l : log.snapshot())
            if (l.text.rfind(start, 0) == 0)
                return true;
        return false;
    }

    LogCapture log;
    TestDevice d;
    PO_SignalNaming* sn = nullptr;
};

} // namespace XModel::testsupport
