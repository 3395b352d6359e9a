/*
 * Sets up a device with one child object that holds four boolean and two text parameters, and
 * reads them back as plain values. The constructor registers the two definitions with the context
 * first, because the parameters are built on them. The context hands out the device lock for
 * responses and the readers take the same lock, so a read waits for a response that holds it.
 */
#pragma once

#include "Address/LocalObjectAddress.h"
#include "Structure/Devices/Device.h"
#include "Context/LibContext.h"
#include "Structure/Object/ModelObject.h"
#include "Structure/Parameters/Parameter.h"
#include "Structure/testsupport/Definitions.h"

#include <memory>
#include <mutex>
#include <string>

namespace ryntest {

// A device whose VoIP processing object has the state parameters the VoIP
// abstraction sets, with the device's lock as the context's response lock.
struct VoipModel {
    std::unique_ptr<XModel::LibContext> context = XModel::testsupport::makeContext();
    XModel::Device device{context.get(), 7, "velmor.test.Box", "dev"};
    std::unique_ptr<XModel::ParameterDefinition<XModel::MString>> textDefinition;
    std::unique_ptr<XModel::ParameterDefinition<bool>> boolDefinition;
    XModel::ModelObject* po = nullptr;
    std::recursive_mutex deviceLock;

    VoipModel()
    {
        using namespace XModel;
        context->initialize();
        // The lambda keeps this, which stays valid for the struct's life because the mutex member
        // makes it neither copyable nor movable.
        context->responseLockProvider = [this](const XModel::DeviceAbstraction&) { return &deviceLock; };
        textDefinition = testsupport::registered(
            *testsupport::makeDefinition(testsupport::DefinitionFields<MString>{.law = "velmor.common.string",
                                                                                .name = "text"}),
            *context);
        boolDefinition = testsupport::registered(
            *testsupport::makeDefinition(
                testsupport::DefinitionFields<bool>{.min = false, .max = true, .defaultValue = false, .step = false,
                                                    .law = "velmor.common.boolean", .name = "flag"}),
            *context);
        po = new ModelObject(0, "velmor.test.Box", "voip");
        device.getRootObject().addChild(po);
        // Ids run on across both loops: the flags get 0 to 3, Caller ID 4 and Dial String 5.
        std::uint32_t id = 0;
        for (const char* name : {"Off Hook", "Ringing", "Answering", "Ending"}) {
            auto* p = new Parameter<bool>(boolDefinition.get(), id++, po);
            p->setName(name);
            po->addParameter(p, name);
        }
        for (const char* name : {"Caller ID", "Dial String"}) {
            auto* p = new Parameter<MString>(textDefinition.get(), id++, po);
            p->setName(name);
            po->addParameter(p, name);
        }
    }

    // Read under the device lock: responses write them on their own thread.
    std::string poText(const char* name)
    {
        std::lock_guard<std::recursive_mutex> lock(deviceLock);
        // The lookup result is dereferenced at once, so name must be one of the six added in the
        // constructor. The returned string is built before the lock is released.
        return po->findParameter(name, false, XModel::kAdministratorAddress)
            ->getAnyValue(XModel::kAdministratorAddress, {})
            .toString();
    }
    bool poBool(const char* name)
    {
        std::lock_guard<std::recursive_mutex> lock(deviceLock);
        return po->findParameter(name, false, XModel::kAdministratorAddress)
                   ->getNumber(XModel::kAdministratorAddress, {}) != 0;
    }
};

} // namespace ryntest
