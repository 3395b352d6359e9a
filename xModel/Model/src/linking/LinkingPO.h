#pragma once

#include "Structure/Object/ModelObject.h"
#include "Types/Export.h"
#include "linking/LinkingManager.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace XModel {

class IPresetStorage;
class LibContext;
class ModelRoot;

// The name a group parameter's node takes: "/" becomes "."; a "." or "%"
// of the path is written "%2E" or "%25" first, so two paths never share a
// node name ("/A.B/C" and "/A/B.C" stay apart).
XMODEL_API std::string parameterNodeName(const std::string& path);

// The object "Linking" under a device's top object: it owns the linking
// storage and the linking manager, mirrors the records as a tree of nodes
// below its children "Parameter" and "Object" (the link nodes among them do
// the linking), turns edits of that tree into commands, hands its manager
// to the commands while its business logic is on, and keeps the stored
// records valid when objects of the device are removed, built or renamed.
//
// Thread contract: none of its own; everything reaches it under the
// device's lock.
class XMODEL_API LinkingPO : public ModelObject {
public:
    static constexpr const char* kTypeId = "velmor.common.LinkingPO";

    explicit LinkingPO(const std::string& className);
    LinkingPO(std::uint32_t id, const std::string& className, const std::string& name);
    ~LinkingPO() override;

    // The creators of the object and of its tree's link nodes.
    static void registerCreator(LibContext* context);

    void setStorageFolder(const std::string& folder) { storageFolder_ = folder; }
    const std::string& storageFolder() const { return storageFolder_; }
    // Null before the first completion and after a prune.
    LinkingManager* linkingManager() const { return manager_.get(); }
    // The manager while business logic is on, else null: the editing
    // commands and the sync document go to it.
    LinkingManager* activeManager() const { return businessLogicEnabled_ ? manager_.get() : nullptr; }
    IPresetStorage* storage() const { return storage_.get(); }
    bool isLinkingEnabled() const { return businessLogicEnabled_; }
    // The node of a group parameter, by its "Name".
    ModelObject* findParameterNode(const std::string& group, const std::string& path) const;

    // ModelObject
    void onModelPruningBegin() override;
    void setBusinessLogicEnabled(bool on) override;
    void broadcast(const AnyValue& a, const AnyValue& b) override;
    void tick(std::uint32_t milliseconds) override;
    void childParameterChanged(ModelObject& object, ParameterBase& parameter, bool changed,
                               const GlobalAddress& address) override;
    bool factoryReset(const std::string& level, std::string& message) override;
    bool onModelCreationComplete(unsigned pass) override;

    // The node tree, as the manager keeps it in step with the records; each
    // answers false when a node it needs is missing.
    bool clearNodes();
    bool addGroupNode(LinkGroup& group);
    bool removeGroupNode(const std::string& group);
    bool renameGroupNode(const std::string& group, const std::string& newName);
    bool setParameterNodeLink(const std::string& group, const std::string& link, const std::string& path);
    bool addParameterNode(LinkGroup& group, LinkGroupParameter& parameter);
    bool clearParameterNodeLink(const std::string& group, const std::string& link, const std::string& path);
    bool removeParameterNode(const std::string& group, const std::string& path);
    bool addObjectLinkNode(ObjectLink& link);
    bool addParameterLinkNode(LinkGroup& group, ParameterLink& link);
    bool removeObjectLinkNode(const std::string& link);
    bool removeParameterLinkNode(LinkGroup& group, const std::string& link);
    bool renameObjectLinkNode(const std::string& link, const std::string& newName);
    bool renameParameterLinkNode(LinkGroup& group, const std::string& link, const std::string& newName);
    bool setObjectLinkEnabled(const std::string& link, bool enabled);
    bool setParameterLinkEnabled(const std::string& group, const std::string& link, bool enabled);
    bool setObjectLinkType(const std::string& link, std::uint32_t type);
    bool setParameterLinkType(const std::string& group, const std::string& link, std::uint32_t type);
    bool setParameterNodeEnabled(const std::string& group, const std::string& link, const std::string& path,
                                 bool enabled);

private:
    ModelObject& container(const char* name) const;
    ModelObject* groupNode(const std::string& group) const;
    ModelObject& createChildNode(const std::string& typeId, const std::string& name, ModelObject& parent);
    ModelObject& createLinkNode(const std::string& typeId, LinkBase& record, ModelObject& parent);
    void createParameterNode(LinkGroup& group, LinkGroupParameter& parameter, ModelObject& parameters);
    void refreshLinkLists(LinkGroup& group, ModelObject& node, const std::string& replacement);
    void removeNode(ModelObject& parent, ModelObject& child);
    void renameNode(ModelObject& parent, const std::string& oldName, const std::string& newName);
    void storePending();

    std::unique_ptr<IPresetStorage> storage_;
    std::unique_ptr<LinkingManager> manager_;
    std::string storageFolder_;
    bool businessLogicEnabled_ = false;
    bool updatingTree_ = false;
    ModelRoot* listenedRoot_ = nullptr;
};

} // namespace XModel
