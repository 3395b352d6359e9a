#pragma once

#include "Log/Log.h"
#include "Scripting/ScriptVariableContext.h"
#include "Structure/Commands/ExecCommand.h"
#include "Structure/Object/ModelObject.h"
#include "Types/Export.h"
#include "processing/HealthRecords.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>

namespace Json {
class Value;
}

namespace XModel {

class ParameterBase;

// One hardware component of the health tree: its properties, its
// compliance script and its status ("OK", "In Fault" or why evaluating
// failed). Every rewrite of "properties" decides again whether it is in
// fault; a fault climbs to every ancestor with the path where it arose.
//
// Safety: the compliance scripts come from the platform's messages; they
// run only in the library context's sandboxed ScriptManager.
//
// Thread contract: none of its own; the device's worker thread, under the
// device's lock.
class XMODEL_API PO_KelZorvaHealthBranch : public ModelObject {
public:
    static constexpr const char* kTypeId = "velmor.kel.zorva.health.branch";
    using FaultCallback = std::function<void(const std::string& path, bool inFault)>;
    using FaultDetectedCallback = std::function<void(const std::string& path)>;

    // The script's variables: the own properties, then the ancestors'.
    class XMODEL_API Properties : public ScriptVariableContext {
    public:
        bool getVariable(const std::string& name, AnyValue& value) const override;
        const ScriptVariableContext* getParent() const override { return parent; }

        const Properties* parent = nullptr;
        HealthProperties properties;
    };

    // What the scripts of many branches evaluate in: one interpreter state
    // for all of them, each evaluation reading the variables of the branch
    // it runs for. A state costs far more to make than an evaluation, and
    // evaluations never overlap (one thread, under the device's lock); each
    // one runs in a fresh environment, so nothing a script sets reaches the
    // next.
    class XMODEL_API SharedScope : public ScriptVariableContext {
    public:
        bool getVariable(const std::string& name, AnyValue& value) const override
        {
            return current != nullptr && current->getVariable(name, value);
        }
        // The current branch's scope already answers for its ancestors.
        const ScriptVariableContext* getParent() const override { return nullptr; }

        const Properties* current = nullptr;
    };

    explicit PO_KelZorvaHealthBranch(const std::string& className);
    PO_KelZorvaHealthBranch(std::uint32_t id, const std::string& className, const std::string& name);
    ~PO_KelZorvaHealthBranch() override;

    void initialize(CreationContext* creation, MemberInfo& info, const ModelObjectSettings& settings) override;
    // Evaluates on "properties" only, and tells neither listeners nor the
    // parent.
    void onParameterChanged(ParameterBase& parameter, bool changed, const GlobalAddress& address) override;

    void setFault(const std::string& path, bool inFault, const std::string& detail);

    Properties& scope() { return scope_; }
    const std::set<std::string>& faultPaths() const { return faultPaths_; }
    bool isBound() const { return bound_; }
    // "compliance" and "properties" as the health object writes them.
    void setScript(const std::string& script);
    void publishProperties();

    FaultCallback faultCallback;
    FaultDetectedCallback faultDetectedCallback;
    // Where the script runs; the branch's own scope when null.
    SharedScope* sharedScope = nullptr;

private:
    void evaluate();
    void postEvent(int priority, const std::string& text) const;

    std::shared_ptr<Log::Writer> log_;
    bool bound_ = false;
    ParameterBase* status_ = nullptr;
    ParameterBase* compliance_ = nullptr;
    ParameterBase* properties_ = nullptr;
    Properties scope_;
    std::set<std::string> faultPaths_;
};

// Mirrors the hardware's health: the tree text builds one branch per
// component under "Hardware Status Tree", compliance texts give branches
// their scripts and first properties, notifications their new properties.
// It keeps the branches in fault and those still waiting for properties,
// and offers "faults", "missing-props" and "sim".
//
// Safety: "sim" writes built-in test texts into the device's own health
// parameters, so it runs only while the object's setting
// "XModel.Health.Simulation" is "true" (off by default); each use is logged.
//
// Thread contract: none of its own; the device's worker thread, under the
// device's lock.
class XMODEL_API PO_KelZorvaHealth : public ModelObject {
public:
    static constexpr const char* kTypeId = "velmor.kel.zorva.health";
    static constexpr const char* kSimulationSetting = "XModel.Health.Simulation";

    class XMODEL_API ExecFaults : public ExecCommand {
    public:
        explicit ExecFaults(PO_KelZorvaHealth* owner);
        bool execute(const std::vector<AnyValue>& arguments, AnyValue& result, const GlobalAddress& address) override;
    };
    class XMODEL_API ExecMissingProps : public ExecCommand {
    public:
        explicit ExecMissingProps(PO_KelZorvaHealth* owner);
        bool execute(const std::vector<AnyValue>& arguments, AnyValue& result, const GlobalAddress& address) override;
    };
    class XMODEL_API ExecSim : public ExecCommand {
    public:
        explicit ExecSim(PO_KelZorvaHealth* owner);
        bool execute(const std::vector<AnyValue>& arguments, AnyValue& result, const GlobalAddress& address) override;
    };

    explicit PO_KelZorvaHealth(const std::string& className);
    PO_KelZorvaHealth(std::uint32_t id, const std::string& className, const std::string& name);
    ~PO_KelZorvaHealth() override;

    void initialize(CreationContext* creation, MemberInfo& info, const ModelObjectSettings& settings) override;
    void onParameterChanged(ParameterBase& parameter, bool changed, const GlobalAddress& address) override;

    void buildTree(const std::string& text);
    // The components of the value as branches under the object, whose
    // branch it is (null for the status tree itself).
    void addBranches(const Json::Value& value, ModelObject& under, PO_KelZorvaHealthBranch* parent);
    // The branch of the name under the parent: a new one, or the one a
    // earlier tree made there, so that a repeated name merges.
    PO_KelZorvaHealthBranch* createBranch(ModelObject& parent, const std::string& name, bool& existed);
    void applyCompliance(const std::string& text);
    void applyNotification(const std::string& text);
    void publishVersion(ParameterBase& parameter, const std::string& version);

    // The built-in test text of a "sim" name, with the index of the
    // "da_System" parameter it goes to; null for an unknown name.
    static const char* simulationText(const std::string& name, std::int32_t& parameterId);
    bool simulationEnabled() const;

    const std::set<std::string>& faultPaths() const { return faultPaths_; }
    const std::set<std::string>& pendingPaths() const { return pendingPaths_; }
    bool isBound() const { return bound_; }
    const std::shared_ptr<Log::Writer>& logWriter() const { return log_; }

private:
    void recordFault(const std::string& path, bool inFault);
    void countDetection(const std::string& path);
    void writePendingCount();
    // Merges the records into each branch the location names and has it
    // evaluate; a path that names no branch is logged and skipped. False
    // when one was skipped.
    bool applyProperties(const std::string& location, const HealthProperties& properties, const char* what,
                         const std::string* script);
    void logError(const std::string& text) const;

    std::shared_ptr<Log::Writer> log_;
    bool bound_ = false;
    ModelObject* statusTree_ = nullptr;
    ParameterBase* tree_ = nullptr;
    ParameterBase* compliance_ = nullptr;
    ParameterBase* notification_ = nullptr;
    ParameterBase* pendingCount_ = nullptr;
    ParameterBase* faultDetectCount_ = nullptr;
    ParameterBase* status_ = nullptr;
    std::set<std::string> faultPaths_;
    std::set<std::string> pendingPaths_;
    std::unique_ptr<ExecFaults> faults_;
    std::unique_ptr<ExecMissingProps> missingProps_;
    std::unique_ptr<ExecSim> sim_;
    // The branches point to it; they leave with the model object's
    // children, after the members, and evaluate nothing on the way.
    PO_KelZorvaHealthBranch::SharedScope scripts_;
};

} // namespace XModel
