#pragma once

#include "Address/GlobalAddress.h"
#include "Address/LocalObjectAddress.h"
#include "Stream/StreamEncoding.h"
#include "Types/Export.h"
#include "Values/AnyValue.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace XModel {

class LibContext;
class ParameterArena;
class ParameterBase;
class ParameterOwner;

// One object's own active flag, as it was before a guard changed it.
struct ActiveStateEntry {
    ParameterOwner* owner;
    bool active;
};
using ActiveStateSnapshot = std::vector<ActiveStateEntry>;

// Whether the path written so far is the root's lone slash, which the next
// step of the path follows without a slash of its own. Tested by hand:
// against a C string the test costs a strlen and a compare call at every
// level of every path, and every change record carries one.
inline bool isRootPath(std::string_view path)
{
    return path.size() == 1 && path[0] == '/';
}

// One step of a model path: the name of a member of what the path names so
// far, behind a slash unless the path is the root's lone slash.
inline void appendPathStep(std::string& path, std::string_view name)
{
    if (!isRootPath(path))
        path += '/';
    path += name;
}

// The same step put behind a path being written into [begin, end), not
// past limit: the path's new end, or null when the step does not fit.
inline char* putPathStep(const char* begin, char* end, const char* limit, std::string_view name)
{
    const bool slash = !isRootPath(std::string_view(begin, static_cast<std::size_t>(end - begin)));
    if (static_cast<std::size_t>(limit - end) < name.size() + (slash ? 1 : 0))
        return nullptr;
    if (slash)
        *end++ = '/';
    copyShort(end, name.data(), name.size());
    return end + name.size();
}

// What a parameter asks of the model object that owns it: access rights,
// the object's state, the hooks around every read and write, and the
// object's place in the tree. Model objects implement it; a parameter never
// outlives its owner.
class XMODEL_API ParameterOwner {
public:
    // Safe modes: only Synchronizing changes how sets are treated.
    static constexpr int kSafeModeOff = 0;
    static constexpr int kSafeModeSynchronizing = 1;
    static constexpr int kSafeModeOn = 2;

    // Access levels.
    static constexpr int kRead = 1;
    static constexpr int kWrite = 2;

    virtual bool hasAccess(const GlobalAddress& address, int level) const = 0;
    virtual bool isActive() const = 0;
    // Sets the flag of this object and of all its descendants.
    virtual void setActive(bool active) = 0;
    // Sets this object's own flag only.
    virtual void setOwnActive(bool active) = 0;
    // Appends this object's and each descendant's own flag.
    virtual void saveActiveStates(ActiveStateSnapshot& states) = 0;
    virtual int getSafeMode() const = 0;

    // May rewrite the new value (keeping its type) before it is constrained.
    virtual void parameterAboutToChange(ParameterBase& parameter, AnyValue& value, const GlobalAddress& address) = 0;
    // True when the set was taken over and the value must not be stored; may
    // update `changed`.
    virtual bool overrideParameterSet(ParameterBase& parameter, AnyValue& value, bool& changed,
                                      const GlobalAddress& address) = 0;
    // May replace the value a read returns.
    virtual void overrideParameterGet(ParameterBase& parameter, AnyValue& value, const GlobalAddress& address) = 0;
    virtual void onParameterChanged(ParameterBase& parameter, bool changed, const GlobalAddress& address) = 0;
    virtual void parameterAttributeChanged(ParameterBase& parameter, std::uint16_t attributeId,
                                           const GlobalAddress& address) = 0;
    virtual void parameterRead(std::uint16_t id, ParameterBase& parameter) = 0;
    virtual void adjustParameterFlags(ParameterBase& parameter, std::uint32_t& flags) = 0;
    virtual bool requestSensorUpdate(ParameterBase& parameter) = 0;

    virtual LocalObjectAddress getLocalAddress() const = 0;
    virtual std::string getPath() const = 0;
    // The same path written into a text the caller keeps (its earlier
    // content goes); an owner that can build it in place saves the copy.
    virtual void pathInto(std::string& path) const { path = getPath(); }
    // The same path put into [out, limit), for a writer that puts it
    // straight into a record: the end of what was put, or null when it does
    // not fit (the room's bytes are then of no use).
    virtual char* putPath(char* out, const char* limit) const
    {
        const std::string path = getPath();
        if (static_cast<std::size_t>(limit - out) < path.size())
            return nullptr;
        std::memcpy(out, path.data(), path.size());
        return out + path.size();
    }
    // Adds the object's named properties to the map.
    virtual void getProperties(ValueMap& properties) const = 0;
    virtual ParameterOwner* getParentOwner() const = 0;
    virtual LibContext* getLibContext() const = 0;

    // Hooks an owner can declare it does not have. An owner that declares
    // one promises that its implementation of those hooks does nothing, so
    // its parameters skip the calls; an owner that declares none has every
    // hook called as always.
    //   kNoReadHooks      parameterRead and overrideParameterGet
    //   kNoSetHooks       parameterAboutToChange and overrideParameterSet
    //   kNoChangeReports  onParameterChanged
    static constexpr std::uint8_t kNoReadHooks = 0x1;
    static constexpr std::uint8_t kNoSetHooks = 0x2;
    static constexpr std::uint8_t kNoChangeReports = 0x4;
    static constexpr std::uint8_t kNoHooks = kNoReadHooks | kNoSetHooks | kNoChangeReports;
    std::uint8_t missingHooks() const { return missingHooks_; }
    bool lacks(std::uint8_t hooks) const { return (missingHooks_ & hooks) == hooks; }

    // Where a parameter the owner is building in its arena keeps the name
    // it reads: the arena, for that build only; null at any other time,
    // when names go to the heap.
    ParameterArena* nameRoom() const { return nameRoom_; }

protected:
    ParameterOwner() = default;
    ParameterOwner(const ParameterOwner&) = default;
    ParameterOwner& operator=(const ParameterOwner&) = default;
    // Owners are not destroyed through this face.
    ~ParameterOwner() = default;

    // Said once, by an owner whose hooks of those kinds do nothing.
    void declareMissingHooks(std::uint8_t hooks) { missingHooks_ = hooks; }
    // Around the read of one parameter into the arena: the parameter lives
    // there and goes with it, and so can its name.
    void grantNameRoom(ParameterArena* arena) { nameRoom_ = arena; }

private:
    ParameterArena* nameRoom_ = nullptr;
    std::uint8_t missingHooks_ = 0;
};

// Holds an owner in a wanted active state for a scope. When the owner is
// already in that state nothing happens. Otherwise each object of the
// owner's subtree is put back into the state it had before, so descendants
// that were inactive on purpose stay inactive; a null owner does nothing.
class XMODEL_API ScopedActiveState {
public:
    ScopedActiveState(ParameterOwner* owner, bool state);
    ~ScopedActiveState();
    ScopedActiveState(const ScopedActiveState&) = delete;
    ScopedActiveState& operator=(const ScopedActiveState&) = delete;

private:
    ActiveStateSnapshot saved_;
};

} // namespace XModel
