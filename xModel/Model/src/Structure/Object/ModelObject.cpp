// A model object's making and destruction, its identity (ids, names, paths,
// parent and root) and the extension block its less common members live in.

#include "Structure/Object/ModelObject.h"

#include "Attributes/AttributeBase.h"
#include "Exceptions/ModelExceptions.h"
#include "ParameterCore/ParameterBase.h"
#include "Structure/Classes/StructureDefaults.h"
#include "Structure/Devices/ModelRoot.h"
#include "Structure/Object/ModelObjectInternal.h"

namespace XModel {

ModelObject::ModelObject(std::string classId) : classId_(std::move(classId)) {}

ModelObject::ModelObject(std::uint32_t objectId, std::string classId, const std::string& name)
    : id_(objectId), classId_(std::move(classId)), name_(name)
{
}

ModelObject::~ModelObject()
{
    // Entries are keyed by address, so they must go before the memory can be reused. This also
    // tells a dispatch running on this object to stop.
    if (listeners_ != nullptr)
        listeners_->removeObject(this);
    // Bindings refer to the parameters and abstractions: they go first.
    if (ext_)
        ext_->bindings.clearMade();
    // Parameters in the arena are only destroyed, as their memory belongs to the arena, which goes
    // with the extension after this body. With three parameters and arena slots {true, true}, the
    // first two are destroyed in place and the third, beyond the list, is deleted.
    for (std::size_t i = 0; i < parameters_.size(); ++i) {
        if (ext_ && i < ext_->arenaSlots.size() && ext_->arenaSlots[i])
            parameters_[i]->~ParameterBase();
        else
            delete parameters_[i];
    }
    if (ext_) {
        for (ModelObject* child : ext_->children)
            delete child;
        for (AttributeBase* a : ext_->attributes)
            delete a;
    }
}

std::string ModelObject::getClassId() const
{
    if (classId_.empty())
        throwLocatedAt("Object has no class ID", kModelObjectSource, __LINE__);
    return classId_;
}

std::string ModelObject::getPath() const
{
    std::string text;
    appendPath(text);
    return text;
}

void ModelObject::pathInto(std::string& path) const
{
    path.clear();
    appendPath(path);
}

namespace {

// The two forms writePath puts a path into: a text, and a room of bytes.
struct PathText {
    std::string& text;
    bool root()
    {
        text += '/';
        return true;
    }
    bool step(std::string_view name)
    {
        appendPathStep(text, name);
        return true;
    }
};

// Writes between begin and limit, where limit is one past the last usable byte. A step that finds
// no room leaves end null, so nothing may be written after a false.
struct PathRoom {
    char* const begin;
    char* end;
    const char* const limit;
    bool root()
    {
        if (end == limit)
            return false;
        *end++ = '/';
        return true;
    }
    bool step(std::string_view name)
    {
        end = putPathStep(begin, end, limit, name);
        return end != nullptr;
    }
};

} // namespace

// Climbs to the object with id 1 first and writes on the way back, so names come out from the root
// down: for b in a below the root the calls are root, step a, step b. An object without a parent
// starts the path with its own name.
template <class Out>
bool ModelObject::writePath(Out& out) const
{
    if (id_ == 1)
        return out.root();
    if (parent_ != nullptr && !parent_->writePath(out))
        return false;
    return out.step(name_);
}

void ModelObject::appendPath(std::string& text) const
{
    PathText out{text};
    writePath(out);
}

char* ModelObject::putPath(char* out, const char* limit) const
{
    PathRoom room{out, out, limit};
    // On null the room may already hold the first steps of the path.
    return writePath(room) ? room.end : nullptr;
}

ModelObject* ModelObject::getParent() const
{
    if (parent_ == nullptr)
        throw ParentPoNotSetException();
    return parent_;
}

// Each level asks its parent until an override answers; a chain that ends without one throws at
// its topmost object.
ModelRoot* ModelObject::getRoot() const
{
    if (parent_ == nullptr)
        throw ParentPoNotSetException();
    return parent_->getRoot();
}

LibContext* ModelObject::getLibContext() const { return getRoot()->getLibContext(); }

// For writers only: readers test ext_ themselves, so that looking at a plain leaf does not
// allocate the block.
ModelObject::Extension& ModelObject::extension()
{
    if (!ext_)
        ext_ = std::make_unique<Extension>();
    return *ext_;
}

} // namespace XModel
