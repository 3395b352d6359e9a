#pragma once

#include "Address/GlobalAddress.h"
#include "Types/Export.h"

#include <string>
#include <utility>
#include <vector>

namespace XModel {

class DesignDeviceInstance;
class Device;
class LibContext;
class ModelObject;
class ModelObjectSettings;

// (setting name, value text) pairs of a create or modify request.
using SettingsList = std::vector<std::pair<std::string, std::string>>;

class XMODEL_API IObjectManagementCommands {
public:
    virtual ~IObjectManagementCommands() = default;
    virtual bool createObject(const std::string& path, const std::string& className, const SettingsList& settings,
                              const GlobalAddress& address) = 0;
    virtual bool deleteObject(const std::string& path, const GlobalAddress& address) = 0;
    virtual bool renameObject(const std::string& path, const std::string& newName, const GlobalAddress& address) = 0;
    virtual bool modifyObject(const std::string& path, const SettingsList& settings, const GlobalAddress& address) = 0;
};

class XMODEL_API IObjectWiringCommands {
public:
    virtual ~IObjectWiringCommands() = default;
    virtual bool createWire(const std::string& sourcePath, const std::string& sourcePort,
                            const std::string& destinationPath, const std::string& destinationPort,
                            const GlobalAddress& address) = 0;
    virtual bool deleteWire(const std::string& destinationPath, const std::string& destinationPort,
                            const GlobalAddress& address) = 0;
};

class XMODEL_API IObjectSerialization {
public:
    virtual ~IObjectSerialization() = default;
    virtual bool serialize(const std::string& path, std::string& out, const GlobalAddress& address) = 0;
    virtual bool deserialize(const std::string& path, const std::string& designXml, const GlobalAddress& address) = 0;
};

// A text path split at "/" into its non-empty segments.
struct XMODEL_API SplitPath {
    explicit SplitPath(const std::string& path);

    std::vector<std::string> segments;
    bool leadingSlash = false;
    // A "/" at the end that is not the first character.
    bool trailingSlash = false;
};

// The host's run-time changes of a device's tree, all inside the top
// object's "Audio" and "Logic" containers. Every operation answers false
// for a refused path, a missing child, a name already taken, different
// parents or a missing port, and then leaves the tree as it was. Every
// change needs the right to write (level 2) the object that holds what
// changes; a refused address reads as a missing object.
//
// The manager looks the top object up on each call, so a top object the
// device replaced is never used after it is gone.
//
// Thread contract: the caller holds the device's lock; nothing is locked.
class XMODEL_API ObjectManager : public IObjectManagementCommands,
                                 public IObjectWiringCommands,
                                 public IObjectSerialization {
public:
    static constexpr const char* kAudio = "Audio";
    static constexpr const char* kLogic = "Logic";

    explicit ObjectManager(Device& device);

    // A new object of the class at the path, initialised with the
    // settings and activated. An object whose build fails is removed again.
    bool createObject(const std::string& path, const std::string& className, const SettingsList& settings,
                      const GlobalAddress& address) override;
    bool deleteObject(const std::string& path, const GlobalAddress& address) override;
    // A path that begins with "//" names an object of another device: the
    // tree is told the old and the new path, nothing is renamed here.
    bool renameObject(const std::string& path, const std::string& newName, const GlobalAddress& address) override;
    // Re-creates the object with the settings; parameter values and wires
    // are kept.
    bool modifyObject(const std::string& path, const SettingsList& settings, const GlobalAddress& address) override;
    // From an output of one child to an input of a sibling.
    bool createWire(const std::string& sourcePath, const std::string& sourcePort, const std::string& destinationPath,
                    const std::string& destinationPort, const GlobalAddress& address) override;
    // The first wire that ends at the input.
    bool deleteWire(const std::string& destinationPath, const std::string& destinationPort,
                    const GlobalAddress& address) override;

    // A container ("Audio", "Logic": only the last segment counts) or the
    // whole device ("/") as design XML; for the device, the top object's
    // document with both containers' instances appended, "Audio" first,
    // printed on one line.
    bool serialize(const std::string& path, std::string& out, const GlobalAddress& address) override;
    // Rebuilds a container from design XML. The old objects are taken down
    // only when the text holds a device and destroyed only once the new ones
    // are built; when that build fails, the old ones are put back as they
    // were and the failure passes on.
    bool deserialize(const std::string& path, const std::string& designXml, const GlobalAddress& address) override;

    ModelObject& topObject() const;

    // Each (name, text) as a text value of the parameter of that name.
    static ModelObjectSettings makeSettings(const SettingsList& settings);

    // What deserialize reads design XML with: appends a record per device
    // of the text, or throws as the reader does. The design XML reader
    // stands in a layer above the object model; the composition root
    // installs it at start-up (setUpModelLibrary), before any device is
    // made. Without one, reading throws ModelLibraryNotSetUpException.
    using DesignReader = void (*)(LibContext& context, const std::string& designXml,
                                  std::vector<DesignDeviceInstance>& devices);
    static void setDesignReader(DesignReader reader);
    // The records of the devices the text holds, through the installed
    // reader.
    static std::vector<DesignDeviceInstance> readDesign(LibContext& context, const std::string& designXml);

private:
    struct Resolved {
        ModelObject* parent = nullptr;
        std::string leaf;
    };
    // The parent and the leaf of a path /Audio/.../leaf or /Logic/.../leaf;
    // false for any other path or a missing object on the way.
    bool resolve(const std::string& path, const GlobalAddress& address, Resolved& out) const;
    ModelObject* existingChild(const Resolved& at, const GlobalAddress& address) const;
    // The object at the path when the address may write its parent; null
    // otherwise.
    ModelObject* writableChild(const std::string& path, const GlobalAddress& address, Resolved& at) const;
    // The container the last segment of the path names; null for another
    // segment or a container the address may not read.
    ModelObject* container(const std::string& path, const GlobalAddress& address) const;

    Device& device_;
};

} // namespace XModel
