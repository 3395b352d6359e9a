#pragma once

#include "Structure/Object/ModelObject.h"
#include "Presets/IPresetCommands.h"
#include "Presets/PresetManager.h"
#include "Types/Export.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace XModel {

class ExecCommand;
class IPresetStorage;
class LibContext;
class ParameterBase;

// A lower-case RFC 4122 version-4 UUID text from a per-thread Mersenne
// Twister seeded once from getrandom.
XMODEL_API std::string randomVersionText();

// The processing object "Presets" under a device's top object: it owns the
// preset storage and the preset manager, hands the manager to its exec
// commands and the logic triggers for a caller with write access on it,
// mirrors the manager's reports in the model ("Last recalled", the scene
// group objects, "Version") and renews "Version" whenever the stored
// presets change.
//
// Thread contract: none of its own; ticks come from the device's worker and
// commands from whoever drives the device's model, under the device's lock.
class XMODEL_API PresetsPO : public ModelObject, public IPresetsPO, public IPresetCommandSource {
public:
    static constexpr const char* kTypeId = "velmor.common.PresetPO";

    explicit PresetsPO(const std::string& className);
    PresetsPO(std::uint32_t id, const std::string& className, const std::string& name);
    ~PresetsPO() override;

    // The manager, or null before model creation and after a prune. Callers
    // look it up for each use and never keep it across a prune.
    PresetManager* manager() const { return manager_.get(); }
    IPresetStorage* storage() const { return storage_.get(); }
    void setStorageFolders(const std::string& folder, const std::string& readOnlyFolder);
    const std::string& version() const { return version_; }

    // Registers the creator of "velmor.common.PresetPO" in the context.
    static void registerCreator(LibContext* context);

    // IPresetsPO
    void setLastRecalled(const std::string& type, const std::string& group, const std::string& name) override;
    void setLastRecalledChanged(const std::string& type, const std::string& group, bool changed) override;
    void groupAdded(const std::string& type, const std::string& group) override;
    void groupRemoved(const std::string& type, const std::string& group) override;
    void groupNameChanged(const std::string& type, const std::string& group, const std::string& newGroup) override;
    void renewVersion() override;

    // IPresetCommandSource: the manager, for a caller with write access on
    // this object; a change is answered with the renewed version, and a
    // collection is checked against the text of "Version".
    IPresetCommands* presetCommandsFor(const GlobalAddress& address) override;
    std::string changedVersion() const override { return version_; }
    std::string expectedVersion() const override;

    // ModelObject
    void onModelPruningBegin() override;
    void initialize(CreationContext* creation, MemberInfo& info, const ModelObjectSettings& settings) override;
    void setBusinessLogicEnabled(bool on) override;
    void tick(std::uint32_t milliseconds) override;
    bool factoryReset(const std::string& level, std::string& message) override;
    bool onModelCreationComplete(unsigned pass) override;

private:
    void makeCommands();
    bool propertyIsSet(const std::string& name) const;
    ModelObject* holderOf(const std::string& type, const std::string& group) const;
    // Whether the caller may change presets: write access on this object.
    bool mayWrite(const GlobalAddress& address) const;

    std::unique_ptr<IPresetStorage> storage_;
    std::unique_ptr<PresetManager> manager_;
    std::vector<std::unique_ptr<ExecCommand>> commands_;
    std::string storageFolder_;
    std::string readOnlyFolder_;
    std::string version_;
    ParameterBase* versionParameter_ = nullptr;
    // The root whose listener tables hold this object's listeners.
    ModelRoot* listenedRoot_ = nullptr;
    std::uint32_t specialPresets_ = 0;
    std::uint32_t localPresets_ = 0;
};

} // namespace XModel
