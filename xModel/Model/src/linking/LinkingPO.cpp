/*
 * Mirrors the link records of a device as a tree of nodes and turns edits of those nodes into
 * commands for a LinkingManager. Completing the model opens the storage once, creates the manager,
 * lets it reload and starts listening for objects that come, go or change names. From then on
 * control runs both ways: parameter edits arrive in childParameterChanged and go to the manager,
 * while the add, remove, rename and set methods write records into the nodes. updatingTree_ is
 * raised while nodes are built, removed or renamed, so that the resulting object events do not
 * start a revalidation. The manager uses the storage, so it is stored and released first.
 */
#include "linking/LinkingPO.h"

#include "Address/LocalObjectAddress.h"
#include "Storage/PresetStorage.h"
#include "Structure/Classes/ClassRegistry.h"
#include "Context/LibContext.h"
#include "Structure/Classes/MemberInfo.h"
#include "Structure/Object/ModelObjectSettings.h"
#include "Structure/Devices/ModelRoot.h"
#include "ParameterCore/ParameterBase.h"
#include "linking/LinkNodes.h"

namespace XModel {
namespace {

const char* const kGroupNodeType = "velmor.linking.ParameterGroupNode";
// Used in two places that must agree: createParameterNode builds nodes of this type, and
// childParameterChanged recognises an edited parameter node by the same id.
const char* const kParameterNodeType = "velmor.linking.ParameterNode";

// The tree's own writes tell nobody, so they never come back as commands.
void setNumber(ModelObject& node, const char* name, double x)
{
    node.findParameter(name, kAdministratorAddress).setFromNumber(x, kAdministratorAddress, {.force = true});
}

void setText(ModelObject& node, const char* name, const std::string& text)
{
    node.findParameter(name, kAdministratorAddress).setFromString(text, kAdministratorAddress, {.force = true});
}

// The enumeration text of a choice, the plain text of a text.
std::string textOf(ModelObject& node, const char* name)
{
    return node.findParameter(name, kAdministratorAddress).toString(kAdministratorAddress, {}, {});
}

// "none" comes first, so it has index 0 and the list is never empty. A group with links A and B
// gives none, A, B.
std::vector<std::string> linkChoices(const LinkGroup& group)
{
    std::vector<std::string> choices{"none"};
    for (const auto& [name, link] : group.links())
        choices.push_back(name);
    return choices;
}

// Attribute 4 receives the index of the last choice: three choices give 2. The subtraction is
// unsigned, so the list must hold at least one entry; linkChoices ensures that with "none".
void setChoices(ParameterBase& link, const std::vector<std::string>& choices)
{
    link.setAttribute(4, AnyValue(static_cast<unsigned int>(choices.size() - 1)), kAdministratorAddress);
    link.setEnumList(choices);
}

// The group decides the node class, not the single link, so all links of one group get the same
// kind of node.
const char* linkNodeType(const LinkGroup& group)
{
    return group.isUnidirectional() ? POLinkUnidirectional::kNodeTypeId : POLinkParameter::kNodeTypeId;
}

// Marks the object's own changes of its tree for the time they take, so
// the device events they raise are not taken for edits of the device.
class TreeUpdate {
public:
    // The former value is remembered instead of assuming false, so scopes can nest: an inner one
    // ending inside an outer one leaves the flag true, and the outer one then puts false back.
    explicit TreeUpdate(bool& flag) : flag_(flag), before_(flag) { flag_ = true; }
    ~TreeUpdate() { flag_ = before_; }
    TreeUpdate(const TreeUpdate&) = delete;
    TreeUpdate& operator=(const TreeUpdate&) = delete;

private:
    bool& flag_;
    bool before_;
};

} // namespace

// Turns a path into a node name without '/', in such a way that different paths never share a
// name. "In/Ch.1/50%" becomes "In.Ch%2E1.50%25". The percent sign has to be escaped as well,
// otherwise the paths "a.b" and "a%2Eb" would both become "a%2Eb".
std::string parameterNodeName(const std::string& path)
{
    std::string name;
    name.reserve(path.size());
    for (char c : path) {
        if (c == '/')
            name += '.';
        else if (c == '.')
            name += "%2E";
        else if (c == '%')
            name += "%25";
        else
            name += c;
    }
    return name;
}

LinkingPO::LinkingPO(const std::string& className) : ModelObject(className) {}

LinkingPO::LinkingPO(std::uint32_t id, const std::string& className, const std::string& name)
    : ModelObject(id, className, name)
{
}

LinkingPO::~LinkingPO()
{
    // The listeners capture this object, so they go before anything they use is released. The root
    // is known here only when completion has run.
    if (listenedRoot_ != nullptr)
        listenedRoot_->listeners().removeKey(this);
    // The order matters: pending edits need both the manager and the storage, and the manager
    // holds a plain pointer to the storage, so it must be gone before the storage is.
    storePending();
    manager_.reset();
    storage_.reset();
}

void LinkingPO::registerCreator(LibContext* context)
{
    new ModelObjectCreator<LinkingPO>(context, kTypeId);
    // The node classes the object builds its tree from, once for the
    // context: devices of one context complete their designs on threads of
    // their own, and the registry they share is only read then.
    new ModelObjectCreator<POLinkParameter>(context, POLinkParameter::kNodeTypeId);
    new ModelObjectCreator<POLinkUnidirectional>(context, POLinkUnidirectional::kNodeTypeId);
    new ModelObjectCreator<POLinkObject>(context, POLinkObject::kNodeTypeId);
}

// Forces a store without adding any tick time. Does nothing when there is no manager, so it can be
// called at every point where a manager is about to go.
void LinkingPO::storePending()
{
    // Edits younger than the flush interval would be lost with the manager.
    if (manager_)
        manager_->tick(0, true);
}

// ---- the model object side ------------------------------------------------

bool LinkingPO::onModelCreationComplete(unsigned pass)
{
    // All the work belongs to pass 0; later passes leave the manager and the listeners as they
    // are.
    if (pass != 0)
        return false;
    // The storage outlives the manager: pruning drops the manager alone, so a later completion
    // finds the same storage, and a memory storage still holds its records. A storage folder that
    // has been set wins over the memory property, which counts only when its text is exactly
    // "true".
    if (!storage_) {
        const std::string memory =
            getProperty("XModel.Linking.UseMemoryStorageAsDefault", AnyValue("false")).toString();
        if (memory == "true" && storageFolder_.empty())
            storage_ = std::make_unique<PresetStorageMemory>();
        else
            storage_ = std::make_unique<PresetStorageFile>(storageFolder_, "Linking");
    }
    // A manager from an earlier completion must store its edits first, since the new one reads its
    // records back from the same storage.
    storePending();
    manager_ = std::make_unique<LinkingManager>(getRoot(), this, storage_.get());
    manager_->reload();

    ModelRoot* root = getRoot();
    ModelObject& top = root->getRootObject();
    // Changes are watched below "Audio" when the device has such a child, otherwise below the
    // whole root object. In the second case the watched part can include this object's own tree,
    // which makes the updatingTree_ test in the listeners necessary.
    ModelObject* audio = top.findChild("Audio", true, kAdministratorAddress);
    ModelObject& watched = audio != nullptr ? *audio : top;
    ListenerRegistry& listeners = root->listeners();
    listeners.add<ObjectEvent::ObjectRemoved>(watched, this, [this](std::uint32_t) {
        if (manager_ && !updatingTree_)
            manager_->revalidate();
    });
    listeners.add<ObjectEvent::ObjectAdded>(watched, this, [this](ModelObject*) {
        if (manager_ && !updatingTree_)
            manager_->revalidate();
    });
    // The event brings the object under its new name together with its old path, and the manager
    // needs both to find the affected records. A null object carries no new name and is passed
    // over.
    listeners.add<ObjectEvent::ObjectRenamed>(watched, this, [this](ModelObject* object, const MString& oldPath) {
        if (manager_ && !updatingTree_ && object != nullptr)
            manager_->objectNameChanged(*object, oldPath);
    });
    // Remembered for the destructor, which has to remove the listeners from the same root they
    // were added to.
    listenedRoot_ = root;
    return false;
}

void LinkingPO::setBusinessLogicEnabled(bool on)
{
    if (manager_)
        manager_->setEnabled(on);
    businessLogicEnabled_ = on;
}

// Edits are stored before the manager goes. The storage is kept for the next completion.
void LinkingPO::onModelPruningBegin()
{
    storePending();
    manager_.reset();
    businessLogicEnabled_ = false;
}

void LinkingPO::tick(std::uint32_t milliseconds)
{
    ModelObject::tick(milliseconds);
    if (LinkingManager* m = activeManager())
        m->tick(milliseconds, false);
}

// The first value is taken as the new path and the second as the old one, matching the argument
// order of renamePaths. The base class gets the broadcast in every case, even when the manager is
// skipped.
void LinkingPO::broadcast(const AnyValue& a, const AnyValue& b)
{
    if (manager_ && !updatingTree_)
        manager_->renamePaths(a.toString(), b.toString());
    ModelObject::broadcast(a, b);
}

// Answers false when no manager is active, so the caller can tell that nothing was reset.
bool LinkingPO::factoryReset(const std::string& level, std::string&)
{
    LinkingManager* m = activeManager();
    return m != nullptr && m->factoryReset(level);
}

// Translates an edit of a node into the manager command for it. The class id of the node tells
// which kind of record is meant, and the parameter name tells which command. Writes that left the
// value unchanged, and parameters other than the four named below, end here without reaching the
// manager.
void LinkingPO::childParameterChanged(ModelObject& object, ParameterBase& parameter, bool changed,
                                      const GlobalAddress& address)
{
    ModelObject::childParameterChanged(object, parameter, changed, address);
    LinkingManager* m = activeManager();
    if (m == nullptr || !changed)
        return;
    const std::string name = parameter.getName();
    if (name != "Type" && name != "Enable" && name != "Link" && name != "StoredValue")
        return;
    const std::string classId = object.getClassId();
    const double value = parameter.getNumber(kAdministratorAddress, {});
    // Links and parameters sit two levels below their group, as in "Parameter"/G/"Links"/L: the
    // parent of L is "Links" and the parent of that is G. With either level absent the group name
    // is empty.
    const auto groupOf = [&object]() -> std::string {
        return object.hasParent() && object.getParent()->hasParent() ? object.getParent()->getParent()->getName()
                                                                      : std::string();
    };
    if (classId == POLinkParameter::kNodeTypeId || classId == POLinkUnidirectional::kNodeTypeId) {
        if (name == "Type")
            m->changeParameterLinkType(groupOf(), object.getName(), static_cast<std::uint32_t>(value));
        else if (name == "Enable")
            m->enableParameterLink(groupOf(), object.getName(), value != 0);
    } else if (classId == kParameterNodeType) {
        // The path is read from the "Name" text because the node's own name is the escaped form
        // made by parameterNodeName. When "Link" itself was edited, its text is already the new
        // choice, and "none" takes the parameter out of its link.
        const std::string link = textOf(object, "Link");
        const std::string path = textOf(object, "Name");
        if (name == "Link")
            m->addLinkParameter(groupOf(), link, path, false);
        else if (name == "Enable")
            m->enableLinkParameter(groupOf(), link, path, value != 0);
        else if (name == "StoredValue")
            m->setStoredValue(groupOf(), link, path, static_cast<float>(value));
    } else if (classId == POLinkObject::kNodeTypeId) {
        // Object links lie directly below "Object", so their name alone identifies them and no
        // group is looked up.
        if (name == "Type")
            m->changeObjectLinkType(object.getName(), static_cast<std::uint32_t>(value));
        else if (name == "Enable")
            m->enableObjectLink(object.getName(), value != 0);
    }
}

// ---- the node tree --------------------------------------------------------

ModelObject& LinkingPO::container(const char* name) const { return findChild(name, kAdministratorAddress); }

// Answers null when the group has no node; the callers turn that into false or null.
ModelObject* LinkingPO::groupNode(const std::string& group) const
{
    return container("Parameter").findChild(group, true, kAdministratorAddress);
}

ModelObject& LinkingPO::createChildNode(const std::string& typeId, const std::string& name, ModelObject& parent)
{
    // Built nodes are announced to the watched object too: no revalidation
    // (and no store) for each of them.
    TreeUpdate update(updatingTree_);
    // Owned here until addChild takes it over. The reference made next stays usable after
    // release() has emptied the pointer, because the object itself does not move. The node is
    // attached to its parent before it is initialized and its business logic is switched on.
    std::unique_ptr<ModelObject> made =
        classRegistryOf(*getLibContext()).createObject(typeId, name, std::string(), true);
    ModelObject& node = *made;
    parent.addChild(made.release());
    MemberInfo info;
    ModelObjectSettings settings;
    node.initialize(nullptr, info, settings);
    node.setBusinessLogicEnabled(true);
    return node;
}

// Builds the node for a parameter link or an object link alike and ties the record to it, then
// copies the record's type and enabled state into the node.
ModelObject& LinkingPO::createLinkNode(const std::string& typeId, LinkBase& record, ModelObject& parent)
{
    ModelObject& node = createChildNode(typeId, record.name(), parent);
    record.setNode(&node);
    setNumber(node, "Type", static_cast<double>(static_cast<std::uint32_t>(record.type())));
    setNumber(node, "Enable", record.isEnabled() ? 1.0 : 0.0);
    return node;
}

// A parameter without a link shows "none". The choices come from the group's record, so its links
// must be complete before this is called.
void LinkingPO::createParameterNode(LinkGroup& group, LinkGroupParameter& parameter, ModelObject& parameters)
{
    ModelObject& node = createChildNode(kParameterNodeType, parameterNodeName(parameter.path), parameters);
    setText(node, "Name", parameter.path);
    // The choices have to be there before the next line selects one of them by its text.
    setChoices(node.findParameter("Link", kAdministratorAddress), linkChoices(group));
    setText(node, "Link", parameter.link != nullptr ? parameter.link->name() : std::string("none"));
    setNumber(node, "Enable", parameter.enabled ? 1.0 : 0.0);
    setNumber(node, "ReadOnly", parameter.readOnly ? 1.0 : 0.0);
    setNumber(node, "StoredValue", static_cast<double>(parameter.offset));
    // The record keeps direct pointers to these two parameters. They belong to the node, so they
    // may be used only while the node exists.
    parameter.enableParameter = &node.findParameter("Enable", kAdministratorAddress);
    parameter.storedValueParameter = &node.findParameter("StoredValue", kAdministratorAddress);
}

// Compares the full path in each node's "Name" text, so no escaping is involved. Answers null when
// either the group node or a matching parameter is absent.
ModelObject* LinkingPO::findParameterNode(const std::string& group, const std::string& path) const
{
    ModelObject* node = groupNode(group);
    if (node == nullptr)
        return nullptr;
    for (ModelObject* child : node->findChild("Parameters", kAdministratorAddress).getChildren())
        if (textOf(*child, "Name") == path)
            return child;
    return nullptr;
}

// Gives every parameter node of the group the present list of links and restores its selection.
// The group's record must already hold the change, because both the list and the test for a
// vanished link come from it. A selection that is no longer a link becomes the replacement, or
// "none" when the replacement is empty.
void LinkingPO::refreshLinkLists(LinkGroup& group, ModelObject& node, const std::string& replacement)
{
    const std::vector<std::string> choices = linkChoices(group);
    for (ModelObject* child : node.findChild("Parameters", kAdministratorAddress).getChildren()) {
        // Read as text before the list is replaced, since positions shift: with none, A, B a node
        // on B stands at 2, but once A is removed B stands at 1, and a kept number would point
        // past the end.
        const std::string current = textOf(*child, "Link");
        setChoices(child->findParameter("Link", kAdministratorAddress), choices);
        if (group.findLink(current) != nullptr || current == "none")
            setText(*child, "Link", current);
        else
            setText(*child, "Link", replacement.empty() ? std::string("none") : replacement);
    }
}

void LinkingPO::removeNode(ModelObject& parent, ModelObject& child)
{
    TreeUpdate update(updatingTree_);
    parent.removeChild(child.getObjectId(), true);
}

void LinkingPO::renameNode(ModelObject& parent, const std::string& oldName, const std::string& newName)
{
    TreeUpdate update(updatingTree_);
    parent.renameChild(oldName, newName, true);
}

// Empties both containers but keeps the containers themselves, which later additions look up
// again.
bool LinkingPO::clearNodes()
{
    TreeUpdate update(updatingTree_);
    container("Parameter").removeAllChildren(true);
    container("Object").removeAllChildren(true);
    return true;
}

// Builds the whole subtree of a group from its record, links and parameters included. An existing
// node of that name is left untouched and the answer is false.
bool LinkingPO::addGroupNode(LinkGroup& group)
{
    ModelObject& parameter = container("Parameter");
    if (parameter.hasChild(group.name(), kAdministratorAddress))
        return false;
    ModelObject& node = createChildNode(kGroupNodeType, group.name(), parameter);
    ModelObject& links = node.findChild("Links", kAdministratorAddress);
    for (auto& [name, link] : group.links())
        createLinkNode(linkNodeType(group), *link, links);
    ModelObject& parameters = node.findChild("Parameters", kAdministratorAddress);
    for (auto& [path, p] : group.parameters())
        createParameterNode(group, *p, parameters);
    return true;
}

bool LinkingPO::removeGroupNode(const std::string& group)
{
    ModelObject* node = groupNode(group);
    if (node == nullptr)
        return false;
    removeNode(container("Parameter"), *node);
    return true;
}

// Refuses a name already in use, which includes renaming a group to its present name.
bool LinkingPO::renameGroupNode(const std::string& group, const std::string& newName)
{
    ModelObject& parameter = container("Parameter");
    if (parameter.hasChild(newName, kAdministratorAddress) || !parameter.hasChild(group, kAdministratorAddress))
        return false;
    renameNode(parameter, group, newName);
    return true;
}

// Changes the selection alone. The list it is chosen from is the one last set by
// createParameterNode or refreshLinkLists.
bool LinkingPO::setParameterNodeLink(const std::string& group, const std::string& link, const std::string& path)
{
    ModelObject* node = findParameterNode(group, path);
    if (node == nullptr)
        return false;
    setText(*node, "Link", link);
    return true;
}

bool LinkingPO::addParameterNode(LinkGroup& group, LinkGroupParameter& parameter)
{
    ModelObject* node = groupNode(group.name());
    if (node == nullptr)
        return false;
    createParameterNode(group, parameter, node->findChild("Parameters", kAdministratorAddress));
    return true;
}

// The link name is not needed: a parameter node holds a single link selection, so group and path
// are enough.
bool LinkingPO::clearParameterNodeLink(const std::string& group, const std::string&, const std::string& path)
{
    ModelObject* node = findParameterNode(group, path);
    if (node == nullptr)
        return false;
    setText(*node, "Link", "none");
    return true;
}

// Looks the node up by its escaped name, "A.B" for the path "A/B", and removes it only when its
// "Name" text confirms the path.
bool LinkingPO::removeParameterNode(const std::string& group, const std::string& path)
{
    ModelObject* node = groupNode(group);
    if (node == nullptr)
        return false;
    ModelObject& parameters = node->findChild("Parameters", kAdministratorAddress);
    ModelObject* child = parameters.findChild(parameterNodeName(path), true, kAdministratorAddress);
    if (child == nullptr || textOf(*child, "Name") != path)
        return false;
    removeNode(parameters, *child);
    return true;
}

bool LinkingPO::addObjectLinkNode(ObjectLink& link)
{
    ModelObject& object = container("Object");
    if (object.hasChild(link.name(), kAdministratorAddress))
        return false;
    createLinkNode(POLinkObject::kNodeTypeId, link, object);
    return true;
}

// The link must already be in the group's record, otherwise the refreshed lists would not offer
// it. Parameters keep their selections.
bool LinkingPO::addParameterLinkNode(LinkGroup& group, ParameterLink& link)
{
    ModelObject* node = groupNode(group.name());
    if (node == nullptr)
        return false;
    ModelObject& links = node->findChild("Links", kAdministratorAddress);
    if (links.hasChild(link.name(), kAdministratorAddress))
        return false;
    createLinkNode(linkNodeType(group), link, links);
    refreshLinkLists(group, *node, std::string());
    return true;
}

bool LinkingPO::removeObjectLinkNode(const std::string& link)
{
    ModelObject& object = container("Object");
    ModelObject* node = object.findChild(link, true, kAdministratorAddress);
    if (node == nullptr)
        return false;
    // The node gets its pruning call while it is still in the tree; after the removal it must no
    // longer be touched.
    node->onModelPruningBegin();
    removeNode(object, *node);
    return true;
}

bool LinkingPO::removeParameterLinkNode(LinkGroup& group, const std::string& link)
{
    ModelObject* node = groupNode(group.name());
    if (node == nullptr)
        return false;
    ModelObject& links = node->findChild("Links", kAdministratorAddress);
    ModelObject* linkNode = links.findChild(link, true, kAdministratorAddress);
    if (linkNode == nullptr)
        return false;
    linkNode->onModelPruningBegin();
    removeNode(links, *linkNode);
    // Parameters that had selected the removed link fall back to "none". This works only when the
    // link has already left the group's record; if it were still there, they would keep it.
    refreshLinkLists(group, *node, std::string());
    return true;
}

bool LinkingPO::renameObjectLinkNode(const std::string& link, const std::string& newName)
{
    ModelObject& object = container("Object");
    if (!object.hasChild(link, kAdministratorAddress) || object.hasChild(newName, kAdministratorAddress))
        return false;
    renameNode(object, link, newName);
    return true;
}

// Expects the record to carry the new name already. When "Low" becomes "Bass", nodes showing "Low"
// no longer find their link and are set to "Bass", while nodes on "High" keep their selection.
bool LinkingPO::renameParameterLinkNode(LinkGroup& group, const std::string& link, const std::string& newName)
{
    ModelObject* node = groupNode(group.name());
    if (node == nullptr)
        return false;
    ModelObject& links = node->findChild("Links", kAdministratorAddress);
    if (!links.hasChild(link, kAdministratorAddress) || links.hasChild(newName, kAdministratorAddress))
        return false;
    renameNode(links, link, newName);
    refreshLinkLists(group, *node, newName);
    return true;
}

// Writes the node alone; the record and its stored text are not touched here. The other setters
// below work the same way.
bool LinkingPO::setObjectLinkEnabled(const std::string& link, bool enabled)
{
    ModelObject* node = container("Object").findChild(link, true, kAdministratorAddress);
    if (node == nullptr)
        return false;
    setNumber(*node, "Enable", enabled ? 1.0 : 0.0);
    return true;
}

bool LinkingPO::setParameterLinkEnabled(const std::string& group, const std::string& link, bool enabled)
{
    ModelObject* g = groupNode(group);
    // A missing group and a missing link both end as a null node, so one test covers the two.
    ModelObject* node = g == nullptr ? nullptr : g->findChild("Links", kAdministratorAddress).findChild(link, true, kAdministratorAddress);
    if (node == nullptr)
        return false;
    setNumber(*node, "Enable", enabled ? 1.0 : 0.0);
    return true;
}

bool LinkingPO::setObjectLinkType(const std::string& link, std::uint32_t type)
{
    ModelObject* node = container("Object").findChild(link, true, kAdministratorAddress);
    if (node == nullptr)
        return false;
    setNumber(*node, "Type", static_cast<double>(type));
    return true;
}

bool LinkingPO::setParameterLinkType(const std::string& group, const std::string& link, std::uint32_t type)
{
    ModelObject* g = groupNode(group);
    ModelObject* node = g == nullptr ? nullptr : g->findChild("Links", kAdministratorAddress).findChild(link, true, kAdministratorAddress);
    if (node == nullptr)
        return false;
    setNumber(*node, "Type", static_cast<double>(type));
    return true;
}

// The link name is ignored here too, as the path identifies the node within its group.
bool LinkingPO::setParameterNodeEnabled(const std::string& group, const std::string&, const std::string& path,
                                        bool enabled)
{
    ModelObject* node = findParameterNode(group, path);
    if (node == nullptr)
        return false;
    setNumber(*node, "Enable", enabled ? 1.0 : 0.0);
    return true;
}

} // namespace XModel
