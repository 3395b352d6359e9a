/*
 * Connects the preset manager to the model tree. First initialize() copies two attributes and puts
 * listeners on the root object; pass 0 of onModelCreationComplete() then renews the version, makes
 * the storage if there is none and starts a fresh manager. After that, commands, ticks and tree
 * changes go in to the manager, and its reports come back as parameter writes and group objects. A
 * prune drops only the manager, so the code here checks it for null while storage, listeners and
 * commands wait for the next creation.
 */
#include "Presets/PresetsPO.h"

#include "Address/LocalObjectAddress.h"
#include "Attributes/AttributeBase.h"
#include "Structure/Classes/ClassRegistry.h"
#include "Context/LibContext.h"
#include "Structure/Object/ModelObjectSettings.h"
#include "Structure/Devices/ModelRoot.h"
#include "ParameterCore/ParameterBase.h"
#include "Presets/PresetExecCommands.h"
#include "Storage/PresetStorage.h"
#include "Structure/Classes/MemberInfo.h"

#include <sys/random.h>

#include <random>

namespace XModel {
namespace {

std::uint32_t randomSeed()
{
    std::uint32_t seed = 0;
    // getrandom returns the number of bytes it filled, or -1; anything but the full four falls
    // back to random_device.
    if (::getrandom(&seed, sizeof seed, 0) != static_cast<ssize_t>(sizeof seed))
        seed = std::random_device{}();
    return seed;
}

std::uint32_t attributeValue(const ModelObject& object, const std::string& name)
{
    AttributeBase* attribute = object.findAttribute(name, false);
    return attribute->getValue().as<unsigned int>();
}

} // namespace

std::string randomVersionText()
{
    // One engine per thread needs no lock, and the seed is drawn at a thread's first call only.
    thread_local std::mt19937 engine(randomSeed());
    std::uniform_int_distribution<int> digit(0, 15);
    std::uniform_int_distribution<int> variant(8, 11);
    static const char* const kHex = "0123456789abcdef";
    std::string text;
    text.reserve(36);
    for (int i = 0; i < 36; ++i) {
        // The hyphens split the text 8-4-4-4-12. Index 14 holds the version digit, and index 19
        // draws from 8 to 11, so it is 8, 9, a or b.
        if (i == 8 || i == 13 || i == 18 || i == 23)
            text += '-';
        else if (i == 14)
            text += '4';
        else if (i == 19)
            text += kHex[variant(engine)];
        else
            text += kHex[digit(engine)];
    }
    return text;
}

PresetsPO::PresetsPO(const std::string& className) : ModelObject(className) { makeCommands(); }

PresetsPO::PresetsPO(std::uint32_t id, const std::string& className, const std::string& name)
    : ModelObject(id, className, name)
{
    makeCommands();
}

PresetsPO::~PresetsPO()
{
    // The listeners capture this object, so they have to leave the root's tables before it dies.
    // The manager goes before the storage because it works on a plain pointer to it.
    if (listenedRoot_ != nullptr)
        listenedRoot_->listeners().removeKey(this);
    commands_.clear();
    manager_.reset();
    storage_.reset();
}

void PresetsPO::makeCommands()
{
    // Each command keeps a pointer to this object rather than to a manager, so the same commands
    // work again with the manager made after a prune.
    commands_.push_back(std::make_unique<PresetRecallExecCommand>(this));
    commands_.push_back(std::make_unique<PresetStoreExecCommand>(this));
    commands_.push_back(std::make_unique<PresetAddExecCommand>(this));
    commands_.push_back(std::make_unique<PresetDeleteExecCommand>(this));
    commands_.push_back(std::make_unique<PresetRenameExecCommand>(this));
    commands_.push_back(std::make_unique<PresetSendExecCommand>(this));
    commands_.push_back(std::make_unique<PresetReceiveExecCommand>(this));
    for (const auto& command : commands_)
        addExecCommand(command.get());
}

void PresetsPO::registerCreator(LibContext* context) { new ModelObjectCreator<PresetsPO>(context, kTypeId); }

void PresetsPO::setStorageFolders(const std::string& folder, const std::string& readOnlyFolder)
{
    // The folders are read only when the storage is made, so they must be set before the first
    // model creation; a later call leaves the existing storage as it is.
    storageFolder_ = folder;
    readOnlyFolder_ = readOnlyFolder;
}

bool PresetsPO::propertyIsSet(const std::string& name) const
{
    // A property that is not set reads as "false", and no text but exactly "true" counts as set.
    return getProperty(name, AnyValue(MString("false"))).toString(StringFormat::valueText()) == "true";
}

bool PresetsPO::mayWrite(const GlobalAddress& address) const { return hasAccess(address, 2); }

// Listener side ------------------------------------------------------------

ModelObject* PresetsPO::holderOf(const std::string& type, const std::string& group) const
{
    // "Local" and "System" share one holder, so a recalled system preset replaces the local name
    // shown there. A scene has a holder for each group. Other types have none, and the two setters
    // below then drop the report without an error.
    if (type == "Local" || type == "System")
        return &findChild("Local", kAdministratorAddress);
    if (type == "Speaker")
        return &findChild("Speaker", kAdministratorAddress);
    if (type == "Scene")
        return &findChild("Scene", kAdministratorAddress).findChild(group, kAdministratorAddress);
    return nullptr;
}

void PresetsPO::setLastRecalled(const std::string& type, const std::string& group, const std::string& name)
{
    if (ModelObject* holder = holderOf(type, group))
        holder->findParameter("Last recalled", kAdministratorAddress)
            .setFromString(name, kAdministratorAddress, {.notify = true, .force = true});
}

void PresetsPO::setLastRecalledChanged(const std::string& type, const std::string& group, bool changed)
{
    if (ModelObject* holder = holderOf(type, group))
        holder->findParameter("Last recalled changed", kAdministratorAddress)
            .setFromNumber(changed ? 1.0 : 0.0, kAdministratorAddress, {.notify = true, .force = true});
}

void PresetsPO::groupAdded(const std::string& type, const std::string& group)
{
    ModelObject& parent = findChild(type, kAdministratorAddress);
    std::unique_ptr<ModelObject> object =
        classRegistryOf(*getLibContext()).createObject("velmor.common.PresetGroup", group, std::string(), true);
    // The parent takes the object over through release(), which empties the unique_ptr; this plain
    // pointer is kept so that the object can be initialized once it is in the tree.
    ModelObject* added = object.get();
    parent.addChild(object.release());
    MemberInfo info;
    ModelObjectSettings settings;
    added->initialize(nullptr, info, settings);
}

void PresetsPO::groupRemoved(const std::string& type, const std::string& group)
{
    ModelObject& parent = findChild(type, kAdministratorAddress);
    parent.removeChild(parent.findChild(group, kAdministratorAddress).getObjectId(), true);
}

void PresetsPO::groupNameChanged(const std::string& type, const std::string& group, const std::string& newGroup)
{
    findChild(type, kAdministratorAddress).renameChild(group, newGroup, true);
}

void PresetsPO::renewVersion()
{
    // The member is renewed even before the first model creation, when there is no parameter yet
    // to show it.
    version_ = randomVersionText();
    if (versionParameter_ != nullptr)
        versionParameter_->setFromString(version_, kAdministratorAddress, {.notify = true, .force = true});
}

// Commands -----------------------------------------------------------------

IPresetCommands* PresetsPO::presetCommandsFor(const GlobalAddress& address)
{
    // A missing manager and a caller without write access both give null, so a command cannot tell
    // the two apart.
    return manager_ && mayWrite(address) ? manager_.get() : nullptr;
}

std::string PresetsPO::expectedVersion() const
{
    // The text comes from the parameter and not from version_, and it is empty until the first
    // model creation has looked the parameter up.
    if (versionParameter_ == nullptr)
        return std::string();
    return versionParameter_->getAnyValue(kAdministratorAddress, {.force = true}).toString(StringFormat::valueText());
}

// Model object side --------------------------------------------------------

void PresetsPO::onModelPruningBegin()
{
    // The manager's presets point into the model about to go.
    manager_.reset();
}

void PresetsPO::initialize(CreationContext* creation, MemberInfo& info, const ModelObjectSettings& settings)
{
    ModelObject::initialize(creation, info, settings);
    specialPresets_ = attributeValue(*this, "SpecialPresets");
    localPresets_ = attributeValue(*this, "LocalPresets");

    ModelRoot* root = getRoot();
    ModelObject& top = root->getRootObject();
    ListenerRegistry& listeners = root->listeners();
    // All three listeners use this object as their key, so one removeKey() takes them off
    // together. They stay in place through a prune, which is why each one tests the manager first.
    listeners.add<ObjectEvent::ObjectRemoved>(top, this, [this](std::uint32_t) {
        if (manager_)
            manager_->revalidateStoredPresets();
    });
    listeners.add<ObjectEvent::ObjectAdded>(top, this, [this](ModelObject*) {
        if (manager_)
            manager_->revalidateStoredPresets();
    });
    listeners.add<ObjectEvent::ObjectRenamed>(top, this, [this](ModelObject* object, const MString& oldPath) {
        if (manager_)
            manager_->renameObjectInStoredPresets(object, oldPath);
    });
    listenedRoot_ = root;
}

void PresetsPO::setBusinessLogicEnabled(bool on)
{
    // Without a manager the call has no effect.
    if (manager_)
        manager_->setEnabled(on);
}

void PresetsPO::tick(std::uint32_t milliseconds)
{
    ModelObject::tick(milliseconds);
    if (manager_)
        manager_->tick(milliseconds);
}

bool PresetsPO::factoryReset(const std::string& level, std::string& message)
{
    if (!manager_ || !manager_->factoryReset(level))
        return false;
    // Taken after the manager's reset, so a version renewed during it is the one handed back. On
    // failure the message is left untouched.
    message = version_;
    return true;
}

bool PresetsPO::onModelCreationComplete(unsigned pass)
{
    // All the work belongs to pass 0; the result is false for every pass.
    if (pass != 0)
        return false;
    if (versionParameter_ == nullptr)
        versionParameter_ = &findParameter("Version", kAdministratorAddress);
    // Each creation gives a new version, so one that a client read before it no longer matches.
    renewVersion();
    std::uint32_t special = specialPresets_;
    // A storage from an earlier creation is kept, so presets held in memory survive a prune.
    if (!storage_) {
        // Memory storage needs the property and two empty folders; a single folder is enough to
        // choose PresetStorage.
        if (propertyIsSet("XModel.Presets.UseMemoryStorageAsDefault") && storageFolder_.empty() &&
            readOnlyFolder_.empty()) {
            storage_ = std::make_unique<PresetStorageMemory>();
            if (propertyIsSet("XModel.Presets.DisableSpecialPresetsOnMemoryStorage"))
                special = 0;
        } else {
            storage_ = std::make_unique<PresetStorage>(storageFolder_, readOnlyFolder_, std::string());
        }
    }
    // The old manager is dropped first because make_unique would otherwise build the new one while
    // the old one still used the same storage.
    manager_.reset();
    manager_ = std::make_unique<PresetManager>(getRoot(), this, storage_.get(), static_cast<int>(special),
                                               static_cast<int>(localPresets_));
    manager_->initialize();
    ModelObject& audio = getParent()->findChild("Audio", kAdministratorAddress);
    // The speaker object is optional, and without it the lock is not touched. With it, the lock is
    // on exactly when internal address 0 lacks access level 1.
    if (ModelObject* speaker = audio.findChild("Speaker", true, kAdministratorAddress))
        manager_->setSpeakerLock(!speaker->hasAccess(InternalAddress(0), 1));
    return false;
}

} // namespace XModel
