#pragma once

#include "Context/LibContext.h"
#include "Exceptions/XModelException.h"
#include "Types/Export.h"

#include <cstdint>
#include <map>
#include <memory>
#include <shared_mutex>
#include <string>

namespace XModel {

class ModelObject;
class ModelObjectStructure;

// "Unknown processing object type = " and the class name.
class XMODEL_API BadProcessingObjectTypeException : public XModelException {
public:
    explicit BadProcessingObjectTypeException(const std::string& className);
};

// Builds the objects of one class implemented in the library.
class XMODEL_API ModelObjectCreatorBase {
public:
    explicit ModelObjectCreatorBase(bool owned) : owned_(owned) {}
    ModelObjectCreatorBase(const ModelObjectCreatorBase&) = delete;
    ModelObjectCreatorBase& operator=(const ModelObjectCreatorBase&) = delete;
    virtual ~ModelObjectCreatorBase();

    virtual std::unique_ptr<ModelObject> create(const std::string& className) = 0;
    virtual std::unique_ptr<ModelObject> createWithClass(const std::string& className, const std::string& objectName,
                                                         std::shared_ptr<const ModelObjectStructure> description) = 0;
    virtual std::unique_ptr<ModelObjectStructure> createClassDescription(LibContext* context);

    // Registers this creator under a further name in the context's registry.
    void registerAs(LibContext* context, const std::string& name);
    // An owned creator is deleted by the registry.
    bool owned() const { return owned_; }

private:
    bool owned_;
};

// The class registry of a root context: class descriptions and creators by
// class name, compared bytewise.
//
// A registered description is shared with the objects made from it, so
// replacing or removing it leaves those objects' description whole.
//
// Thread contract: the classes and creators are read and written under one
// reader/writer lock: the host adds classes to a context while devices of
// that context build objects on their own threads. A description handed out
// stays whole while a writer replaces its entry. A creator lives until it is
// replaced or the registry is cleared, which the host does only while no
// device of the context builds.
class XMODEL_API ClassRegistry final : public ClassRegistryBase {
public:
    ClassRegistry();
    ~ClassRegistry() override;

    // Binds the registry to the context, restarts the class numbers and
    // registers empty "QuintrelRoot" and "velmor.common.array" classes.
    void initialize(LibContext* owner) override;
    // Deletes owned creators (once each, whatever number of names they hold)
    // and drops every class.
    void clear() override;

    // Stores a copy of the description; the caller keeps its own.
    void registerClass(const std::string& name, const ModelObjectStructure& description);
    // BadProcessingObjectTypeException when the name holds no class.
    std::shared_ptr<const ModelObjectStructure> getClass(const std::string& name) const;
    // The class of the name, or null.
    std::shared_ptr<const ModelObjectStructure> findClass(const std::string& name) const;
    bool hasClass(const std::string& name) const;
    void removeClass(const std::string& name);

    // Takes an owned creator, deleting the owned creator the name held and
    // clearing that one from every other name.
    void registerCreator(const std::string& name, ModelObjectCreatorBase* creator);
    ModelObjectCreatorBase* findCreator(const std::string& name) const;

    // See the class reader and device creation: the class's description (or
    // the alternative's, or an empty one when not strict) and its creator (or
    // the alternative's, or a plain model object).
    std::unique_ptr<ModelObject> createObject(const std::string& className, const std::string& objectName,
                                              const std::string& alternativeName, bool strict);
    std::unique_ptr<ModelObject> createObject(const std::string& className, const std::string& objectName,
                                              std::shared_ptr<const ModelObjectStructure> description,
                                              const std::string& alternativeName);
    std::unique_ptr<ModelObject> createObjectByName(const std::string& className);
    std::unique_ptr<ModelObjectStructure> createClassDescription(const std::string& name);

    // "__CLASS_" and the next number no class is registered under.
    std::string makeClassName();

    // The classes as they stand now.
    std::map<std::string, std::shared_ptr<const ModelObjectStructure>> classes() const;
    LibContext* owner() const { return owner_; }

private:
    // The creator of the name's entry; null without an entry, and
    // BadProcessingObjectTypeException for an entry that holds none.
    ModelObjectCreatorBase* entryCreator(const std::string& name) const;

    mutable std::shared_mutex mutex_;
    std::uint32_t runningNumber_ = 0;
    std::map<std::string, ModelObjectCreatorBase*> creators_;
    std::map<std::string, std::shared_ptr<ModelObjectStructure>> classes_;
    LibContext* owner_ = nullptr;
};

// The creator of the library class T, registered under its class name when
// made; T takes (class name) and (object id, class name, object name).
template <class T>
class ModelObjectCreator : public ModelObjectCreatorBase {
public:
    ModelObjectCreator(LibContext* context, const std::string& className, bool owned = true)
        : ModelObjectCreatorBase(owned)
    {
        registerAs(context, className);
    }

    std::unique_ptr<ModelObject> create(const std::string& className) override
    {
        return std::make_unique<T>(className);
    }

    std::unique_ptr<ModelObject> createWithClass(const std::string& className, const std::string& objectName,
                                                 std::shared_ptr<const ModelObjectStructure> description) override
    {
        auto object = std::make_unique<T>(static_cast<std::uint32_t>(-1), className, objectName);
        object->setClassDescription(std::move(description));
        return object;
    }
};

// The class registry of the nearest context up the chain that owns one.
// Every root context's registry is a ClassRegistry: the maker that
// setUpModelLibrary installs makes one, and no root context is made without
// it.
inline ClassRegistry& classRegistryOf(const LibContext& context)
{
    return static_cast<ClassRegistry&>(context.classRegistryBase());
}

// A non-strict create of a class that has neither a description nor a
// creator builds an empty object, and nothing else tells the host that its
// class name was wrong: this writes a Warning on the library's log with the
// registry's own text for the name and `object`, the object that was to be
// of the class.
XMODEL_API void warnOfUnknownClass(const ClassRegistry& registry, const std::string& className,
                                   const std::string& object);

} // namespace XModel
