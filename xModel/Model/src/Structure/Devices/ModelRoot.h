#pragma once

#include "Structure/Commands/ExecCommand.h"
#include "Structure/Devices/DesignCost.h"
#include "Structure/Object/ListenerRegistry.h"
#include "Structure/Object/ModelObject.h"
#include "Types/Export.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace XModel {

class Device;

// The root of a model tree (object id 0): the table of every object of the
// tree by id, the source of fresh ids, the tree's listener registry and the
// "safemode" command of the top object. It answers every access question in
// its own favour and hands the events that reach the top to its device.
//
// Ids are dense and reused: a removed id is the next one handed out. Ids
// from outside (a stream, a renumbering) are taken only below kMaxObjectId,
// so one absurd id cannot make the table ask for billions of entries.
//
// Thread contract: as the tree, one thread at a time under the device's lock.
class XMODEL_API ModelRoot : public ModelObject {
public:
    static constexpr std::uint32_t kMaxObjectId = 1u << 20;
    // The most objects a tree holds below its root: one for each id under
    // kMaxObjectId but the root's.
    static constexpr std::uint32_t kMaxObjects = kMaxObjectId - 1;

    // "safemode": sets the safe mode of the whole device to "off",
    // "synchronizing" or "on".
    class XMODEL_API ExecSafeMode : public ExecCommand {
    public:
        explicit ExecSafeMode(ModelRoot* owner);
        bool execute(const std::vector<AnyValue>& arguments, AnyValue& result, const GlobalAddress& address) override;
    };

    ModelRoot(std::string classId, const std::string& name);
    ~ModelRoot() override;

    ListenerRegistry& listeners() { return registry_; }
    Device* getDevice() const { return device_; }
    ExecSafeMode& safeModeCommand() { return safeMode_; }

    std::uint32_t nextFreeObjectId();
    std::size_t objectTableSize() const { return objects_.size(); }
    // The objects of the tree below the root.
    std::size_t objectCount() const { return objects_.size() - freeEntries_ - 1; }
    // How many objects class builds may make the tree hold: kMaxObjects,
    // unless lowered (tests meet the limit with a small tree).
    std::uint32_t objectLimit() const { return objectLimit_; }
    void setObjectLimit(std::uint32_t limit) { objectLimit_ = limit < kMaxObjects ? limit : kMaxObjects; }
    // What the tree weighs, the root's own members included: what
    // costOfTree answers for the root, kept as objects join and leave the
    // tree and their members come and go, so that a class build weighs the
    // tree without a walk of it.
    const DesignCost& treeCost() const { return treeCost_; }
    ModelObject& getObjectAt(const LocalObjectAddress& object, const GlobalAddress& caller) const;
    ParameterBase& getParameterAt(const LocalObjectAddress& member, const GlobalAddress& caller) const;
    // The same by the two ids, inline: the host's every get and set comes
    // this way. The object's access is asked once (the administrator passes
    // every check unasked), not again by the parameter's look-up, which
    // would ask the same object the same question. What is not found, and
    // the root's own id, take the long way, which throws what it always
    // threw.
    ParameterBase& parameterAt(std::uint32_t objectId, std::uint16_t parameterId, const GlobalAddress& caller) const
    {
        if (objectId != 0 && objectId < objects_.size()) {
            const ModelObject* object = objects_[objectId];
            if (object != nullptr && (caller.session.isAdministrator() || object->hasAccess(caller, kRead))) {
                const std::vector<ParameterBase*>& parameters = object->getParameters();
                if (parameterId < parameters.size() && parameters[parameterId] != nullptr)
                    return *parameters[parameterId];
            }
        }
        return parameterAtTheLongWay(objectId, parameterId, caller);
    }
    AttributeBase& getAttributeAt(const LocalObjectAddress& member, const GlobalAddress& caller) const;
    // The top object, id 1.
    ModelObject& getRootObject() const;

    // Passes run at most, numbered from 0.
    static constexpr unsigned kMaxCreationCompletePasses = 10;
    // Runs creation-complete passes until one in which no object asks for
    // another, and at most kMaxCreationCompletePasses; answers how many ran.
    unsigned runCreationCompletePasses();
    // One pass over the subtree: every object but the one to skip is told;
    // one that asks for nothing more has its abstractions told too. True
    // when any object asked for another pass.
    bool notifyModelCreationComplete(const ModelObject* skip, ModelObject& object, unsigned pass);

    ModelObject* getParent() const override { return nullptr; }
    ModelRoot* getRoot() const override;
    LibContext* getLibContext() const override;
    std::uint32_t getAccessRights(const GlobalAddress&) const override { return 0xFFFFFFFF; }
    bool hasAccess(const GlobalAddress&, int) const override { return true; }
    void onParameterChanged(ParameterBase& parameter, bool changed, const GlobalAddress& address) override;
    void parameterAboutToChange(ParameterBase& parameter, AnyValue& value, const GlobalAddress& address) override;
    void onObjectIdChanged(std::uint32_t oldId, std::uint32_t newId) override;
    void onObjectAdded(ModelObject* object) override;
    void onObjectRemoved(std::uint32_t id) override;
    ModelObject& getChild(std::uint32_t id, const GlobalAddress& address) const override;
    bool hasChild(std::uint32_t id, const GlobalAddress& address) const override;
    using ModelObject::hasChild;
    bool overrideParameterSet(ParameterBase& parameter, AnyValue& value, bool& changed,
                              const GlobalAddress& address) override;
    bool childOverrideParameterSet(ModelObject& object, ParameterBase& parameter, AnyValue& value, bool& changed,
                                   const GlobalAddress& address) override;
    void overrideParameterGet(ParameterBase& parameter, AnyValue& value, const GlobalAddress& address) override;
    bool childOverrideParameterGet(ModelObject& object, ParameterBase& parameter, AnyValue& value,
                                   const GlobalAddress& address) override;
    void onCommandExecuted(ExecCommand& command, const std::vector<AnyValue>& arguments, AnyValue& result,
                           const GlobalAddress& address) override;
    void childCommandExecuted(ModelObject& object, ExecCommand& command, const std::vector<AnyValue>& arguments,
                              AnyValue& result, const GlobalAddress& address) override;
    void childEventRaised(ModelObject& object, const AnyValue& a, const AnyValue& b, const AnyValue& c) override;
    void childParameterChanged(ModelObject& object, ParameterBase& parameter, bool changed,
                               const GlobalAddress& address) override;
    void childAttributeChanged(ModelObject& object, AttributeBase& attribute, const GlobalAddress& address) override;
    void childParameterAttributeChanged(ModelObject& object, ParameterBase& parameter, std::uint16_t attributeId,
                                        const GlobalAddress& address) override;
    void childObjectNotification(ModelObject& object, const AnyValue& a, const AnyValue& b) override;
    void childParameterAboutToChange(ModelObject& object, ParameterBase& parameter, AnyValue& value,
                                     const GlobalAddress& address) override;
    bool childRefreshSensor(ModelObject&, ParameterBase&) override { return false; }
    // Straight to the device's hook.
    void childDAValueChanged(const AnyValue& a, const AnyValue& b, const AnyValue& c,
                             DAParameterBase& control) override;
    // Every object of the tree but the root, parents first; true when all
    // answered true.
    bool factoryReset(const std::string& level, std::string& message) override;

protected:
    void setDevice(Device* device) { device_ = device; }
    void resetSearchStart() { searchStart_ = 0; }

private:
    // The tree's objects keep its weight current.
    friend class ModelObject;
    void recount(const DesignCost& removed, const DesignCost& added);

    ParameterBase& parameterAtTheLongWay(std::uint32_t objectId, std::uint16_t parameterId,
                                         const GlobalAddress& caller) const;

    std::vector<ModelObject*> objects_;
    std::uint32_t searchStart_ = 0;
    std::uint32_t freeEntries_ = 0;
    std::uint32_t objectLimit_ = kMaxObjects;
    DesignCost treeCost_;
    Device* device_ = nullptr;
    ListenerRegistry registry_;
    ExecSafeMode safeMode_;
};

} // namespace XModel
