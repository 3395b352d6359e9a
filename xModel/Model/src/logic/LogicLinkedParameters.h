#pragma once

#include "Address/LocalObjectAddress.h"
#include "Link/IClientEventHandler.h"
#include "Link/ModelPath.h"
#include "Log/Log.h"
#include "logic/LogicObject.h"

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace XModel {

class Device;
class IClientAdapter;
class ModelRoot;
class ParameterClient;

// A point of the logic graph tied to a parameter of the model (the linked
// parameter, named by the attribute "LinkedParameterPath"), on this device
// or, through the client side of the message link, on another one. With
// its input unwired the object follows the parameter: each change goes
// into "in" and asks for a pass. With its input wired the object drives the
// parameter with the value of each pass, and changes of the parameter are
// not taken.
//
// The object writes the parameter as its own address and passes over the
// changes that carry it, so its writes never come back into its input. A
// local owner that is re-created or taken out of the tree (itself or any
// ancestor) is let go before it is destroyed; the object links again when
// an object on the path is added and initialized.
//
// Thread contract: none of its own. Everything, the client side's events
// and the tree's notifications included, runs under the device's lock.
class XMODEL_API LinkedParameterLogic : public LogicObject, public IClientEventHandler {
public:
    using LogicObject::LogicObject;
    ~LinkedParameterLogic() override;

    void initialize(CreationContext* creation, MemberInfo& info, const ModelObjectSettings& settings) override;
    // Sets the link up until that succeeds; never asks for another pass.
    bool onModelCreationComplete(unsigned pass) override;

    void OnSubscribeResponse(const std::string& path, std::int32_t format, const ValueWithMembers& value) override;
    void OnPublish(const std::string& path, std::int32_t format, const ValueWithMembers& value) override;
    void OnClose(const std::string& device) override;
    void OnDeviceDiscovery(const std::string& device, bool added) override;
    void OnDeviceDiscoveryService(bool available) override;

    // Finds the local parameter and listens to its owner; false, with one
    // error line, when the path names no parameter.
    bool resolveLinkedParameter();
    // resolveLinkedParameter, then the listeners on the tree that keep the
    // link across re-creation, removal and renames.
    bool linkLocalParameter();
    // After `owner` was renamed from `oldPath`: the path follows it. False
    // when the old path does not lead to the linked path.
    bool followOwnerRename(const std::string& oldPath, ModelObject& owner);

    const ModelPath& linkedPath() const { return linkedPath_; }
    ParameterBase* linkedParameter() const { return linkedParameter_; }
    ModelObject* linkedOwner() const { return linkedOwner_; }
    bool linkDone() const { return linkDone_; }
    // 0 no subscription, 1 requested, 2 answered.
    std::int32_t remoteState() const { return remoteState_; }
    const InternalAddress& ownAddress() const { return ownAddress_; }

protected:
    virtual const char* logChannel() const = 0;
    // The value format subscribed on the other device.
    virtual std::int32_t remoteFormat() const = 0;
    // A change of the local parameter that the object did not make.
    virtual void linkedParameterChanged(ParameterBase& parameter, bool changed) = 0;
    // A value of the remote parameter; `published` for a publication
    // rather than the subscription's answer.
    virtual void remoteValue(const ValueWithMembers& value, bool published) = 0;
    virtual void remoteDiscovered() {}
    virtual void remoteClosed() {}

    // The linked path with its device part ("//B/Gain").
    std::string remotePathText() const { return linkedPath_.toString(); }
    // A pass's value into the linked parameter: `local` writes it on this
    // device at every pass; another device is sent it in the subscribed
    // format only when it differs from `lastSent`.
    template <class T, class Local> void drive(T value, T& lastSent, Local&& local);

    std::shared_ptr<Log::Writer> log_;
    LogicContainer* container_ = nullptr;
    IClientAdapter* clientAdapter_ = nullptr;
    std::shared_ptr<ParameterClient> parameterClient_;

private:
    void onLinkedParameterChanged(ParameterBase& parameter, bool changed, const GlobalAddress& address);
    // An object of the device's tree was added: it may hold the linked
    // parameter. (Not the tree's own onObjectAdded, which it would hide.)
    void onObjectArrived(ModelObject& added);
    // The owner, or an object above it, is about to go.
    void onObjectGoing(ModelObject& going);
    void dropOwner();
    bool remoteAnswerApplies(const std::string& path, std::int32_t format) const;

    bool linkDone_ = false;
    ModelPath linkedPath_;
    InternalAddress ownAddress_{1, this};
    ModelObject* linkedOwner_ = nullptr;
    ParameterBase* linkedParameter_ = nullptr;
    std::int32_t remoteState_ = 0;
    // Where the listeners went, so that they can be taken back when this
    // object goes; and whether the adapter holds this object as a handler.
    ModelRoot* listenedRoot_ = nullptr;
    Device* device_ = nullptr;
    bool handlerAdded_ = false;
};

// Follows or drives a parameter by its normalized position, 0 to 1. The
// binary and the continuous objects behave alike; their class files give
// the ports other types and laws.
class XMODEL_API LogicLinkedValueObject : public LinkedParameterLogic {
public:
    using LinkedParameterLogic::LinkedParameterLogic;

    int execute() override;
    void inputLinkChanged(const std::string& inputPort, bool linked) override { inputWired_ = linked; }

    // Takes a position of the linked parameter into "in" and asks for a pass.
    void receiveLinkedValue(double x);
    bool inputWired() const { return inputWired_; }

protected:
    std::int32_t remoteFormat() const override { return 1; }
    void linkedParameterChanged(ParameterBase& parameter, bool changed) override;
    void remoteValue(const ValueWithMembers& value, bool published) override;

private:
    bool inputWired_ = false;
    double lastSent_ = -1.0;
};

class XMODEL_API LogicBinaryObject final : public LogicLinkedValueObject {
public:
    using LogicLinkedValueObject::LogicLinkedValueObject;

protected:
    const char* logChannel() const override { return "LogicBinary"; }
};

class XMODEL_API LogicContinuousObject final : public LogicLinkedValueObject {
public:
    using LogicLinkedValueObject::LogicLinkedValueObject;

protected:
    const char* logChannel() const override { return "LogicContinuous"; }
};

// Follows or drives a parameter by a state index, 0 to "States" - 1, as one
// input and output ("in", "out" at s / (States - 1)) or one port per state
// ("DiscreteInput", "DiscreteOutput"), and names each state from the
// parameter's enum texts (the ".enums" of a remote one) in the ports'
// ":NameIn" and ":NameOut" parameters.
class XMODEL_API LogicMultistateObject final : public LinkedParameterLogic {
public:
    using LinkedParameterLogic::LinkedParameterLogic;

    void initialize(CreationContext* creation, MemberInfo& info, const ModelObjectSettings& settings) override;
    int execute() override;
    void inputLinkChanged(const std::string& inputPort, bool linked) override;
    void OnGetResponse(const std::string& path, std::int32_t format, const ValueWithMembers& value) override;

    void receiveLinkedState(std::int32_t s);
    std::int32_t computeState();
    void setStateOutputs(std::int32_t s);
    void publishStateNames();

    std::int32_t stateCount() const { return stateCount_; }
    const std::vector<std::string>& stateNames() const { return stateNames_; }

protected:
    const char* logChannel() const override { return "LogicMultistate"; }
    std::int32_t remoteFormat() const override { return 2; }
    void linkedParameterChanged(ParameterBase& parameter, bool changed) override;
    void remoteValue(const ValueWithMembers& value, bool published) override;
    void remoteDiscovered() override;
    void remoteClosed() override { enumsClient_.reset(); }

private:
    // Sets each port's parameter to 1.0 at index s and 0.0 elsewhere.
    void oneHot(const std::vector<ModelObjectPort>& ports, std::int32_t s);
    void nameStates(const std::vector<ModelObjectPort>& ports, const char* suffix);
    double statePosition(std::int32_t s) const;

    std::set<std::string> wiredInputs_;
    bool discreteInput_ = false;
    bool discreteOutput_ = false;
    std::int32_t stateCount_ = 0;
    std::vector<std::string> stateNames_;
    std::shared_ptr<ParameterClient> enumsClient_;
    std::int32_t lastSent_ = -1;
};

} // namespace XModel
