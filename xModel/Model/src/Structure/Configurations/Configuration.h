#pragma once

#include "Structure/Object/ModelObjectSettings.h"
#include "Structure/Wiring/Wire.h"
#include "Types/Export.h"

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace XModel {

class Device;
class MemberInfo;
class MemoryStream;
class ModelObject;
class ModelStream;

// The description of an object without the object: class name, name,
// settings, child records and the wires between the children. Records come
// from design XML, from a model stream and from snapshots of live objects.
// Copies are whole: a copy's settings name the copy as their parent.
class XMODEL_API ConfigObjectInstance : public ModelObjectSettingsParent {
public:
    // The property that stops a snapshot at an object: "1" leaves its
    // children out.
    static constexpr const char* kSerializeStop = "velmor.ObjectAPI.SerializeStop";

    ConfigObjectInstance();
    ConfigObjectInstance(std::string className, std::string name, const ModelObjectSettings& settings);
    // The snapshot of a live object: its class id, name, wires, parameter
    // and attribute values and, unless it says stop, its children.
    explicit ConfigObjectInstance(ModelObject& object);
    ConfigObjectInstance(const ConfigObjectInstance& other);
    ConfigObjectInstance& operator=(const ConfigObjectInstance& other);
    virtual ~ConfigObjectInstance();

    bool hasChildSettings(const std::string& name) const override;
    const ModelObjectSettings& getChildSettings(const std::string& name) const override;
    // With a record of the same name: the settings entries this one lacks,
    // then each of its children merged in by name.
    virtual void mergeWith(const ConfigObjectInstance& other);
    // The first child of the other's name merged with it, else a copy of
    // it appended; the child either way.
    virtual ConfigObjectInstance& addOrMergeChild(const ConfigObjectInstance& other);

    const std::string& getLocationText() const { return locationText; }

    // Class name, name, settings, location text, children, wires; the
    // object id is not written and reads back as 0. Reading replaces the
    // record only once the whole record was read.
    void write(MemoryStream& stream) const;
    void read(ModelStream& stream);

    std::string className;
    std::string name;
    ModelObjectSettings settings;
    std::vector<ConfigObjectInstance> children;
    std::vector<Wire> wires;
    std::string locationText;
    std::uint32_t objectId = 0;

private:
    // The first child of each name, found without a pass over the children:
    // records only ever gain children at the end or lose them all, so the
    // index takes in the ones appended since it last looked and starts
    // again when there are fewer than it holds. Copies start empty. Small
    // records are searched in place.
    struct ChildIndex {
        ChildIndex() = default;
        ChildIndex(const ChildIndex&) {}
        ChildIndex& operator=(const ChildIndex&)
        {
            reset();
            return *this;
        }
        void reset()
        {
            const std::lock_guard lock(mutex);
            first.clear();
            indexed = 0;
        }
        // Lookups of one record may come from builds on several threads.
        std::mutex mutex;
        std::unordered_map<std::string, std::size_t> first;
        std::size_t indexed = 0;
    };

    void adoptSettings() { settings.setParent(this); }
    // The position of the first child of the name, or children.size().
    std::size_t findChildPosition(const std::string& childName) const;

    mutable ChildIndex childIndex_;
};

// One device of a design: the record of its top object and what the device
// needs around it.
class XMODEL_API DesignDeviceInstance {
public:
    DesignDeviceInstance() = default;
    // The snapshot of an object of a device, with the device's name and the
    // settings and class of its top object.
    explicit DesignDeviceInstance(ModelObject& object);

    ConfigObjectInstance rootInstance;
    ModelObjectSettings deviceSettings;
    // Objects a build does not find may be created.
    bool create = false;
    std::string deviceName;
    std::string rootClassName;
    std::vector<Wire> deviceWires;
    std::uint32_t buildFlags = 0;
};

// Builds devices from records, and writes records as design XML.
class XMODEL_API Configuration {
public:
    // The device's objects from the record. With reuse, the device's
    // present top object is built into and the context's unique names go on
    // counting; otherwise a new top object takes its place and the counters
    // start again. A failure stops the build; what was built stays.
    static void buildObjects(DesignDeviceInstance& record, Device& device, std::optional<std::uint32_t> buildFlags,
                             bool reuseTopObject);
    // The record below the parent: a child of its name and class is
    // updated, one that is missing (or of another class) is created when the
    // record allows it. Every failure below a record carries the record's
    // location and name.
    static void buildChild(DesignDeviceInstance& record, ModelObject& parent, const ConfigObjectInstance& child,
                           Device& device, MemberInfo& context);
    // Appends the record as design XML.
    static void writeDesignXml(const DesignDeviceInstance& record, std::string& out);
};

} // namespace XModel
