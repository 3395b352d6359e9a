#pragma once

#include "Storage/PresetStorage.h"
#include "Types/Export.h"
#include "linking/LinkRecords.h"

#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace XModel {

class LinkingPO;
class ModelObject;
class ModelRoot;

// Keeps the link records of one device in memory and in the linking
// storage ("Parameter"/<group>/".metadata" for a group, "Parameter"/<group>/
// <link> for its parameter links, "Object"//<link> for object links), and
// keeps both in step with the node tree. The stored texts are the reference:
// repairs edit them and reload everything from them. Changed records are
// stored at most once per flush interval of tick time, all of them as one
// batch of the storage (one sync for all), and at once, in the same batch
// as the change, when anything is deleted or renamed: a delete or rename is
// on the disk when it answers, and a stop at any moment leaves the records
// as before it or after it. A record that does not load (its text cannot be
// read, is no record, or its place names no record the storage can keep) is
// named on the "Linking" channel and left as it is: the others load, and
// nothing is stored over it.
//
// Thread contract: none of its own; every call comes under the device's lock.
class XMODEL_API LinkingManager {
public:
    using RecordVisitor = std::function<bool(LinkBase& record, bool& changed, const std::string* first,
                                             const std::string* second)>;

    static constexpr std::uint32_t kFlushInterval = 5000;
    // The reason of every command refused while linking is switched off.
    static constexpr const char* kNotActive = "linking not active";

    LinkingManager(ModelRoot* root, LinkingPO* tree, IPresetStorage* storage);
    ~LinkingManager();

    void tick(std::uint32_t milliseconds, bool force);
    void setEnabled(bool enabled);
    bool isEnabled() const { return enabled_; }
    bool reload();
    bool clearStorage();
    bool forEachStoredRecord(const RecordVisitor& visitor, bool& changed, const std::string* first,
                             const std::string* second);
    void revalidate();
    void objectNameChanged(ModelObject& object, const std::string& oldPath);
    void renamePaths(const std::string& newPath, const std::string& oldPath);
    bool factoryReset(const std::string& level);
    // Every changed record stored, as one batch with the given changes
    // first; false, the records still changed, when the storage refused.
    bool storeChanged(std::vector<IPresetStorage::Change> changes = {});
    bool setStoredValue(const std::string& group, const std::string& link, const std::string& path, float value);

    const std::map<std::string, std::unique_ptr<LinkGroup>>& groups() const { return groups_; }
    const std::map<std::string, std::unique_ptr<ObjectLink>>& objectLinks() const { return objectLinks_; }

    // The editing commands, as the host gives them. Each answers whether it
    // did what it says; names are compared byte for byte.
    bool createGroup(const std::string& group, bool unidirectional, const std::vector<std::string>& paths);
    bool deleteGroup(const std::string& group);
    bool renameGroup(const std::string& group, const std::string& newName);
    bool addGroupParameter(const std::string& group, const std::string& path);
    bool removeGroupParameter(const std::string& group, const std::string& path);

    bool createParameterLink(const std::string& group, const std::string& link, std::uint32_t mode,
                             const std::vector<std::string>& paths);
    bool deleteParameterLink(const std::string& group, const std::string& link);
    bool renameParameterLink(const std::string& group, const std::string& link, const std::string& newName);
    bool enableLinkParameter(const std::string& group, const std::string& link, const std::string& path, bool enable);
    bool enableParameterLink(const std::string& group, const std::string& link, bool enable);
    // "none" as the link takes the parameter out of any link.
    bool addLinkParameter(const std::string& group, const std::string& link, const std::string& path, bool readOnly);
    bool removeLinkParameter(const std::string& group, const std::string& link, const std::string& path);
    bool changeParameterLinkType(const std::string& group, const std::string& link, std::uint32_t mode);

    bool createObjectLink(const std::string& link, std::uint32_t type, const std::vector<std::string>& paths);
    bool deleteObjectLink(const std::string& link);
    bool renameObjectLink(const std::string& link, const std::string& newName);
    bool enableObjectLink(const std::string& link, bool enable);
    bool addLinkObject(const std::string& link, const std::string& path);
    bool removeLinkObject(const std::string& link, const std::string& path);
    bool changeObjectLinkType(const std::string& link, std::uint32_t type);

    // The whole linking as one sync document.
    bool serialize(std::string& out);
    // All or nothing: when a text is refused or the storage fails part-way,
    // the former records are stored and live as before (a storage failure
    // is logged on "Linking"). Stored records that did not load at the last
    // reload are replaced even when they cannot be read, and are not
    // restored.
    bool deserialize(const std::string& text);

    bool addMemberToNode(ParameterLink& link, LinkGroupParameter& parameter);
    bool removeMemberFromNode(ParameterLink& link, LinkGroupParameter& parameter);
    bool applyLinkMode(ParameterLink& link);
    bool addObjectToNode(ObjectLink& link, const std::string& path);
    bool hasObjectLinkNode(ObjectLink& link) const;

    // Why the last command refused ("no link group A", "link mode 9 not
    // allowed in link group A", ...), for the host; empty when no command
    // has refused since the last take. Taking it clears it.
    std::string takeRefusal();

private:
    // Keeps the first reason since the last take and answers false.
    bool refuse(const std::string& reason);
    bool refuseGroup(const std::string& group);
    bool refuseLink(const std::string& group, const std::string& link);
    bool refuseObjectLink(const std::string& link);
    LinkGroup* findGroup(const std::string& name) const;
    ParameterLink* findLink(const std::string& group, const std::string& link) const;
    ObjectLink* findObjectLink(const std::string& name) const;
    bool visitStoredRecord(LinkBase& record, const std::string& category, const std::string& folder,
                           const std::string& name, const RecordVisitor& visitor, bool& changed,
                           const std::string* first, const std::string* second);
    bool reloadRecords();
    bool loadGroup(const std::string& folder, const std::list<std::string>& entries);
    // Keeps a stored record that did not load from being stored over, and
    // names it; answers false.
    bool notLoaded(const std::string& block, const std::string& why);
    // Refuses a name whose place holds a record that did not load.
    bool placeHeld(const std::string& category, const std::string& folder, const std::string& name);
    bool buildTree();
    bool releaseFromLink(LinkGroupParameter& parameter);
    void repairWith(const RecordVisitor& visitor, const std::string* first, const std::string* second);

    std::map<std::string, std::unique_ptr<LinkGroup>> groups_;
    std::map<std::string, std::unique_ptr<ObjectLink>> objectLinks_;
    std::uint32_t flushInterval_ = kFlushInterval;
    std::uint32_t elapsed_ = 0;
    ModelRoot* root_;
    IPresetStorage* storage_;
    LinkingPO* tree_;
    bool enabled_ = true;
    // Whether the last reload took every stored record.
    bool loaded_ = false;
    // The places of the stored records that did not load at the last
    // reload ("Parameter/G" for a whole group).
    std::set<std::string> unread_;
    // The removals of a batch the storage refused, for the next one.
    std::vector<IPresetStorage::Change> pendingRemovals_;
    std::string refusal_;
};

} // namespace XModel
