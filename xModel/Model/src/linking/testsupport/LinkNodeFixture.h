/*
 * Gives link node tests a device on which objects, parameters and nodes are made as a test asks
 * for them. The helpers build on each other: gain and node create their parameters through
 * floatParameter, and parameterLink starts from node. Everything hangs below the root object of
 * the one device, and values are read and set with the administrator address. ChangeCounter is a
 * separate listener that records what the device reports.
 */
#pragma once

#include "Context/LibContext.h"
#include "Structure/Parameters/Parameter.h"
#include "Structure/testsupport/Definitions.h"
#include "linking/LinkNodes.h"
#include "linking/testsupport/LinkTestDevice.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace XModel::testsupport {

// A device "devA" with a fake message link and the objects /A, /B, /C, each
// holding a float "Gain" in [0, 10] (step 0.5), and a text "/T/Name".
struct LinkNodeFixture : ::testing::Test {
    // Members are destroyed in reverse order, so the device goes before the definitions its
    // parameters point to, and the context goes last.
    std::unique_ptr<LibContext> context = testsupport::makeContext();
    std::unique_ptr<ParameterDefinition<float>> plain =
        registered(*makeDefinition(DefinitionFields<float>{.min = 0.0f, .max = 10.0f, .defaultValue = 0.0f,
                                                           .step = 0.5f, .law = "velmor.common.float"}), *context);
    std::unique_ptr<ParameterDefinition<MString>> text =
        registered(*makeDefinition(DefinitionFields<MString>{.law = "velmor.common.string"}), *context);
    testsupport::LinkTestDevice device{context.get(), 1, "velmor.test.Box", "devA"};

    // Shuts down in the destructor's body, while every member is still alive.
    ~LinkNodeFixture() override { device.shutdown(); }

    ModelObject& top() { return device.getRootObject(); }
    ModelObject& object(ModelObject& parent, const std::string& name)
    {
        // Handed to the parent by plain pointer; nothing here deletes it.
        auto* o = new ModelObject(0, "velmor.test.Box", name);
        parent.addChild(o);
        return *o;
    }
    ParameterBase& floatParameter(ModelObject& owner, std::uint16_t index, const std::string& name, double value = 0)
    {
        // The unique_ptr holds the parameter until addParameter has returned, so a throw before
        // that frees it.
        auto p = std::make_unique<Parameter<float>>(plain.get(), index, &owner);
        p->setName(name);
        owner.addParameter(p.get(), name);
        ParameterBase& made = *p.release();
        made.setFromNumber(value, kAdministratorAddress, {.force = true});
        return made;
    }
    // Finds or makes: the first call for a name creates the object and its "Gain", later calls
    // return the same parameter.
    ParameterBase& gain(const std::string& objectName)
    {
        ModelObject* o = top().findChild(objectName, true, kAdministratorAddress);
        if (o == nullptr)
            o = &object(top(), objectName);
        if (ParameterBase* p = o->findParameter("Gain", true, kAdministratorAddress))
            return *p;
        return floatParameter(*o, 0, "Gain");
    }
    static double number(ParameterBase& p) { return p.getNumber(kAdministratorAddress, {}); }
    // Asks for notify, unlike the starting value in floatParameter, which is set with force.
    static void set(ParameterBase& p, double v) { p.setFromNumber(v, kAdministratorAddress, {.notify = true}); }

    // A switched-on node of the class, its "Enable" on, its members added
    // with enable and stored-value parameters of its own.
    template <class Node> Node& node(const std::string& name)
    {
        auto* n = new Node(0, Node::kNodeTypeId, name);
        top().addChild(n);
        // 10 is the top of the definition's range, 0 to 10.
        floatParameter(*n, 0, "Enable", 10);
        return *n;
    }
    POLinkParameter& parameterLink(const std::string& name, std::int32_t mode, const std::vector<std::string>& paths)
    {
        POLinkParameter& n = node<POLinkParameter>(name);
        n.setBusinessLogicEnabled(true);
        n.setMode(mode);
        std::uint16_t index = 1;
        for (std::size_t i = 0; i < paths.size(); ++i) {
            // Names count from 1 and indices go on from "Enable" at 0: the first path gets indices
            // 1 and 2, the second 3 and 4.
            ParameterBase& enable = floatParameter(n, index++, "EnableParam" + std::to_string(i + 1), 10);
            ParameterBase& stored = floatParameter(n, index++, "StoredValue" + std::to_string(i + 1));
            // A refused path marks the test as failed, but the loop goes on and the node is still
            // returned.
            EXPECT_TRUE(n.addMember(paths[i], &enable, &stored));
        }
        return n;
    }
};

// Counts, per parameter, the changes its device reports, and notes the
// objects they are reported for in order.
struct ChangeCounter : DeviceListener {
    // Keyed by address, so two parameters named "Gain" are counted apart.
    std::map<const ParameterBase*, int> changes;
    std::vector<std::string> objects;
    void onDeviceParameterChanged(Device&, ModelObject& object, ParameterBase& parameter, bool changed,
                                  const GlobalAddress&) override
    {
        // A report without a change is neither counted nor listed.
        if (!changed)
            return;
        ++changes[&parameter];
        objects.push_back(object.getName());
    }
    void onDeviceNameChanged(Device&, const std::string&, const std::string&) override {}
    void onDeviceTimeZoneChanged(Device&, const std::string&) override {}
    void onDeviceDestroyed(Device&) override {}
};

} // namespace XModel::testsupport
