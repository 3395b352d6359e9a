/*
 * Maps class names to shared descriptions and to creators, and builds objects from the two.
 * Creation looks up the description first, then the creator, each with a fallback to an
 * alternative name; without a creator a plain ModelObject is built. Lookups take the lock shared
 * and changes take it exclusively, and the public methods call each other only while not holding
 * it, since the mutex is not recursive. Descriptions live by shared pointer and so outlast their
 * entry, whereas creators are raw pointers that the registry deletes only when they are owned.
 */
#include "Structure/Classes/ClassRegistry.h"

#include "Context/LibContext.h"
#include "Log/Log.h"
#include "Structure/Classes/ModelObjectStructure.h"
#include "Structure/Object/ModelObject.h"

#include <initializer_list>
#include <mutex>
#include <utility>

namespace XModel {

BadProcessingObjectTypeException::BadProcessingObjectTypeException(const std::string& className)
    : XModelException("Unknown processing object type = " + className)
{
}

ModelObjectCreatorBase::~ModelObjectCreatorBase() = default;

std::unique_ptr<ModelObjectStructure> ModelObjectCreatorBase::createClassDescription(LibContext* context)
{
    return std::make_unique<ModelObjectStructure>(context);
}

// One creator may hold several names. Taking a name deletes the owned creator that held it before,
// so pointers to that one end here.
void ModelObjectCreatorBase::registerAs(LibContext* context, const std::string& name)
{
    classRegistryOf(*context).registerCreator(name, this);
}

ClassRegistry::ClassRegistry() = default;

ClassRegistry::~ClassRegistry()
{
    // The map holds creators as raw pointers, so its own destruction would free none of them.
    clear();
    owner_ = nullptr;
}

void ClassRegistry::initialize(LibContext* owner)
{
    owner_ = owner;
    runningNumber_ = 0;
    for (const char* name : {"QuintrelRoot", "velmor.common.array"})
        registerClass(name, ModelObjectStructure(owner, name));
}

void ClassRegistry::registerCreator(const std::string& name, ModelObjectCreatorBase* creator)
{
    const std::unique_lock lock(mutex_);
    ModelObjectCreatorBase*& slot = creators_[name];
    ModelObjectCreatorBase* old = slot;
    slot = creator;
    // Registering the same creator again under its name must not delete it, hence the comparison
    // with old. A creator that is not owned is only displaced and keeps its other names. The
    // delete runs under the exclusive lock, so a creator's destructor must not call the registry.
    if (old && old != creator && old->owned()) {
        // No other name may keep pointing at the creator about to go.
        for (auto& [other, c] : creators_)
            if (c == old)
                c = nullptr;
        delete old;
    }
}

// Null means either no entry or an entry whose creator was deleted; entryCreator tells the two
// apart.
ModelObjectCreatorBase* ClassRegistry::findCreator(const std::string& name) const
{
    const std::shared_lock lock(mutex_);
    const auto it = creators_.find(name);
    return it == creators_.end() ? nullptr : it->second;
}

void ClassRegistry::clear()
{
    // Declared before the lock, so it is destroyed after the unlock and the descriptions are
    // released without holding the mutex.
    std::map<std::string, std::shared_ptr<ModelObjectStructure>> dropped;
    const std::unique_lock lock(mutex_);
    for (auto& [name, creator] : creators_) {
        // The pointer is copied because the loop below also nulls this very entry. With one
        // creator under A, B and C, the pass for A nulls all three and deletes it, and the passes
        // for B and C find null and skip.
        ModelObjectCreatorBase* c = creator;
        if (!c)
            continue;
        for (auto& [other, same] : creators_)
            if (same == c)
                same = nullptr;
        if (c->owned())
            delete c;
    }
    creators_.clear();
    dropped.swap(classes_);
}

void ClassRegistry::registerClass(const std::string& name, const ModelObjectStructure& description)
{
    // Cloning before the lock keeps readers from waiting for the copy.
    std::shared_ptr<ModelObjectStructure> copy = description.clone();
    // The entry replaced goes after the lock, with the last user of it.
    const std::unique_lock lock(mutex_);
    classes_[name].swap(copy);
}

std::shared_ptr<const ModelObjectStructure> ClassRegistry::getClass(const std::string& name) const
{
    std::shared_ptr<const ModelObjectStructure> found = findClass(name);
    if (!found)
        throw BadProcessingObjectTypeException(name);
    return found;
}

std::shared_ptr<const ModelObjectStructure> ClassRegistry::findClass(const std::string& name) const
{
    // The returned shared pointer is copied while the lock is held, so a writer that replaces the
    // entry next cannot free the description under the caller.
    const std::shared_lock lock(mutex_);
    const auto it = classes_.find(name);
    return it == classes_.end() ? nullptr : it->second;
}

bool ClassRegistry::hasClass(const std::string& name) const
{
    const std::shared_lock lock(mutex_);
    return classes_.count(name) != 0;
}

void ClassRegistry::removeClass(const std::string& name)
{
    std::shared_ptr<ModelObjectStructure> removed;
    const std::unique_lock lock(mutex_);
    if (const auto it = classes_.find(name); it != classes_.end()) {
        // Moves the description out of the entry, so that it is released after the unlock and not
        // inside erase.
        removed.swap(it->second);
        classes_.erase(it);
    }
}

std::map<std::string, std::shared_ptr<const ModelObjectStructure>> ClassRegistry::classes() const
{
    const std::shared_lock lock(mutex_);
    // Copies the map but shares the descriptions; later registrations do not show in the result.
    return {classes_.begin(), classes_.end()};
}

std::unique_ptr<ModelObject> ClassRegistry::createObject(const std::string& className, const std::string& objectName,
                                                         const std::string& alternativeName, bool strict)
{
    std::shared_ptr<const ModelObjectStructure> description = findClass(className);
    // Strict looks at the class's own description alone: neither a creator nor the alternative
    // name prevents the exception.
    if (!description && strict)
        throw BadProcessingObjectTypeException(className);
    if (!description)
        description = findClass(alternativeName);
    if (!description)
        description = std::make_shared<ModelObjectStructure>(owner_);
    return createObject(className, objectName, std::move(description), alternativeName);
}

std::unique_ptr<ModelObject> ClassRegistry::createObject(const std::string& className, const std::string& objectName,
                                                         std::shared_ptr<const ModelObjectStructure> description,
                                                         const std::string& alternativeName)
{
    // The alternative is tried for an absent entry and for a nulled one alike. It lends only its
    // creator, as the object still gets className. The pointer is used after findCreator has
    // released the lock, which relies on no creator being replaced or cleared meanwhile.
    ModelObjectCreatorBase* creator = findCreator(className);
    if (!creator)
        creator = findCreator(alternativeName);
    if (creator)
        return creator->createWithClass(className, objectName, std::move(description));
    auto object = std::make_unique<ModelObject>(static_cast<std::uint32_t>(-1), className, objectName);
    object->setClassDescription(std::move(description));
    return object;
}

ModelObjectCreatorBase* ClassRegistry::entryCreator(const std::string& name) const
{
    const std::shared_lock lock(mutex_);
    const auto it = creators_.find(name);
    if (it == creators_.end())
        return nullptr;
    // A null entry is left behind when registerCreator deletes a creator that held further names.
    if (!it->second)
        throw BadProcessingObjectTypeException(name);
    return it->second;
}

std::unique_ptr<ModelObject> ClassRegistry::createObjectByName(const std::string& className)
{
    // No alternative name and no registered description come into play here, unlike in
    // createObject.
    if (ModelObjectCreatorBase* creator = entryCreator(className))
        return creator->create(className);
    return std::make_unique<ModelObject>(className);
}

std::unique_ptr<ModelObjectStructure> ClassRegistry::createClassDescription(const std::string& name)
{
    if (ModelObjectCreatorBase* creator = entryCreator(name))
        return creator->createClassDescription(owner_);
    return std::make_unique<ModelObjectStructure>(owner_);
}

std::string ClassRegistry::makeClassName()
{
    // Exclusive although classes_ is only read, because the running number changes. The name is
    // not reserved in classes_; the advancing number keeps the next call from returning it again.
    // With the number at 2 and "__CLASS_2" registered, 2 is passed over, "__CLASS_3" is returned
    // and the number stands at 4.
    const std::unique_lock lock(mutex_);
    std::string candidate;
    do {
        candidate = "__CLASS_" + std::to_string(runningNumber_++);
    } while (classes_.count(candidate));
    return candidate;
}

void warnOfUnknownClass(const ClassRegistry& registry, const std::string& className, const std::string& object)
{
    // A creator entry that was nulled counts as unknown too.
    if (registry.hasClass(className) || registry.findCreator(className) != nullptr)
        return;
    Log::globalMessage(Log::Warning, "ClassRegistry",
                       "Unknown processing object type = " + className + ", " + object +
                           " is built empty, without members");
}

} // namespace XModel
