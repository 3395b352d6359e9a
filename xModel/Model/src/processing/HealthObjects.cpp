/*
 * Keeps a tree of hardware components and works out which of them are in fault. The health object
 * takes three JSON texts as parameter changes: the tree text makes the branches, the compliance
 * text gives them scripts and first properties, and notifications bring new property values.
 * Publishing a branch's properties makes that branch evaluate itself, and the outcome climbs
 * through faultCallback from parent to parent until recordFault writes the overall status. The
 * tree has to come first, because the other two texts only look up branches that exist. Names in a
 * script resolve through scopes chained from child to parent.
 */
#include "processing/HealthObjects.h"

#include "DeviceAbstraction/DAParameterBase.h"
#include "DeviceAbstraction/DeviceAbstraction.h"
#include "Laws/ControlLawStringFormat.h"
#include "Scripting/ScriptManager.h"
#include "Storage/EventLog.h"
#include "Structure/Classes/ClassRegistry.h"
#include "Context/LibContext.h"
#include "Structure/Classes/MemberInfo.h"
#include "Structure/Object/ModelObjectSettings.h"
#include "ParameterCore/ParameterBase.h"
#include "Values/AnyValue.h"

#include <json/json.h>

#include <exception>

namespace XModel {
namespace {

// Used by the branches and the health object alike, so their messages meet on one log channel.
const char kHealthChannel[] = "PO_KelZorvaHealth";
const char kEventCategory[] = "Hardware Status Tree";

std::string healthText(ParameterBase& p)
{
    return p.toString(kAdministratorAddress, ControlLawStringFormat(), {});
}
// Forced, so the object can write its own parameters even when they are disabled or read-only.
// Notification is off by default, which keeps status texts such as "Initialized" from coming back
// through onParameterChanged as input.
void writeText(ParameterBase& p, const std::string& text, bool notify = false)
{
    p.setFromString(text, kAdministratorAddress, {.notify = notify, .force = true});
}
void writeNumber(ParameterBase& p, double x) { p.setFromNumber(x, kAdministratorAddress, {.force = true}); }

// Each named member when the object has it; a miss is logged on the
// object's own channel and leaves the object unbound.
ParameterBase* bindParameter(ModelObject& object, const char* name, bool& bound)
{
    // bound is only ever cleared here. The caller sets it to true before the first call, and a
    // single miss then sticks through the calls that follow.
    ParameterBase* p = object.findParameter(name, true, kAdministratorAddress);
    if (p == nullptr) {
        Log::message(Log::defaultWriter(), Log::Error, object.getName()).stream() << "Parameter not found: " << name;
        bound = false;
    }
    return p;
}

// Version texts of this build: major.minor.build-source.
const char* const kVersions[][2] = {
    {"XModel Version", "1.0.0-quintrel"},
    {"XModel Compiler Version", "1.0.0-quintrel"},
    {"XModel Zorva Version", "1.0.0-quintrel"},
};

// The test texts of "sim", as the platform would send them.
const struct {
    const char* name;
    // Id of the "da_System" parameter that receives the text. ExecSim checks ids 0, 1 and 2 before
    // it writes, so a row with another id needs that check extended.
    std::int32_t parameter;
    const char* text;
} kSimulation[] = {
    {"tree", 0,
     R"({"BMC":{},"EEPROM":{},"Motherboard":{},"PlatformCPLD":{},"Power":{"Supplies":{}},"Fans":{},)"
     R"("Temperature":{"Sensors":{}},"Processor":{},)"
     R"("DSPCard[1,2]":{"Slot[1,2]":{"Power":{},"FPGA":{},"Processor[0-3]":{}}}})"},
    {"comp", 1,
     R"([{"location":"/BMC","script":"power1 > 1.1 and power2 > 2.70 and version == '1.1.1'","properties":[]},)"
     R"({"location":"/DSPCard[1,2]/Slot[1,2]/FPGA","script":"power1 > 1.1 and version == required_version",)"
     R"("properties":[]},)"
     R"({"location":"/DSPCard[1,2]","script":"true",)"
     R"("properties":[{"name":"required_version","state":"","value":"1.1.1"}]}])"},
    {"bmc-props", 2,
     R"({"hst":true,"location":"/BMC","properties":[{"name":"power1","state":"","value":1.45},)"
     R"({"name":"power2","state":"","value":2.75},{"name":"version","state":"","value":"1.1.1"}]})"},
    {"fpga-props", 2,
     R"({"hst":true,"location":"/DSPCard[1,2]/Slot[1,2]/FPGA","properties":[)"
     R"({"name":"power1","state":"","value":1.45},{"name":"version","state":"","value":"1.1.1"}]})"},
    {"fpga-props-fault", 2,
     R"({"hst":true,"location":"/DSPCard1/Slot1/FPGA","properties":[)"
     R"({"name":"power1","state":"","value":1.0},{"name":"version","state":"","value":"1.1.1"}]})"},
    {"fpga-props-error", 2,
     R"({"hst":true,"location":"/DSPCard1/Slot1/FPGA","properties":[{"name":"power2","state":"","value":1.45}]})"},
    {"sensors-props-trans", 2,
     R"({"hst":true,"location":"/Temperature/Sensors","properties":[{"name":"sensor1","state":"Fault Detected"}]})"},
};

} // namespace

// Branch ---------------------------------------------------------------------

bool PO_KelZorvaHealthBranch::Properties::getVariable(const std::string& name, AnyValue& out) const
{
    // The nearest scope wins. With the "comp" and "fpga-props" texts, the script at
    // /DSPCard1/Slot1/FPGA finds version in its own scope, while required_version is missing there
    // and in Slot1 and is found at DSPCard1 as "1.1.1".
    const auto found = properties.find(name);
    if (found == properties.end())
        return parent != nullptr && parent->getVariable(name, out);
    const HealthProperty& p = found->second;
    // A property without a value still counts as found. It yields an empty value and hides a
    // property of the same name further up.
    if (!p.value) {
        out = AnyValue();
        return true;
    }
    std::visit(
        [&](const auto& v) {
            using V = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<V, std::monostate>)
                out = AnyValue();
            else if constexpr (std::is_same_v<V, std::string>)
                out = AnyValue(MString(v));
            else
                out = AnyValue(v);
        },
        *p.value);
    return true;
}

PO_KelZorvaHealthBranch::PO_KelZorvaHealthBranch(const std::string& className)
    : ModelObject(className), log_(Log::writerOrNull(nullptr))
{
}

PO_KelZorvaHealthBranch::PO_KelZorvaHealthBranch(std::uint32_t id, const std::string& className,
                                                 const std::string& name)
    : ModelObject(id, className, name), log_(Log::writerOrNull(nullptr))
{
}

PO_KelZorvaHealthBranch::~PO_KelZorvaHealthBranch()
{
    // The callbacks hold plain pointers to the parent branch or the health object, so they are
    // dropped here along with the rest of the branch's state.
    faultPaths_.clear();
    faultDetectedCallback = nullptr;
    faultCallback = nullptr;
    scope_.properties.clear();
    log_.reset();
}

void PO_KelZorvaHealthBranch::initialize(CreationContext* creation, MemberInfo& info,
                                         const ModelObjectSettings& settings)
{
    ModelObject::initialize(creation, info, settings);
    log_ = Log::writerOrNull(Log::defaultWriter());
    // Set anew so that a second initialize can bind an object whose first attempt failed. While it
    // is false, property changes are not evaluated, which is what lets evaluate use compliance_
    // without a null test.
    bound_ = true;
    status_ = bindParameter(*this, "status", bound_);
    compliance_ = bindParameter(*this, "compliance", bound_);
    properties_ = bindParameter(*this, "properties", bound_);
}

// Writes without notifying and evaluates nothing; the script takes effect when the properties are
// next published.
void PO_KelZorvaHealthBranch::setScript(const std::string& script)
{
    if (compliance_ != nullptr)
        writeText(*compliance_, script);
}

void PO_KelZorvaHealthBranch::publishProperties()
{
    // Notifies on purpose: the change comes back through onParameterChanged and starts evaluate.
    // The scope must therefore be merged, and a new script stored, before this call.
    if (properties_ != nullptr)
        writeText(*properties_, writeHealthProperties(scope_.properties), true);
}

void PO_KelZorvaHealthBranch::postEvent(int priority, const std::string& text) const
{
    // Without a context or an event log the event is dropped silently; fault handling goes on
    // regardless.
    if (LibContext* context = getLibContext())
        if (IEventLog* events = context->sqlEventLog())
            events->log(priority, kEventCategory, text);
}

void PO_KelZorvaHealthBranch::onParameterChanged(ParameterBase& parameter, bool, const GlobalAddress&)
{
    // The changed flag is not looked at, so a notification with the same text evaluates again.
    if (!bound_ || &parameter != properties_)
        return;
    evaluate();
}

void PO_KelZorvaHealthBranch::evaluate()
{
    const std::string path = getPath();
    try {
        const std::string script = healthText(*compliance_);
        bool deviceFault = false;
        // The loop runs to its end even after a device fault is found, so that a "Fault Detected"
        // in a later property is still reported.
        for (auto& [name, p] : scope_.properties) {
            if (p.state == "In Fault") {
                deviceFault = true;
            } else if (p.state == "Fault Detected") {
                postEvent(2, "Fault Detected: " + path);
                if (faultDetectedCallback)
                    faultDetectedCallback(path);
                // Renamed so that the next evaluation does not count the same detection again. The
                // state does not put the branch in fault by itself; the script still decides.
                p.state = "Fault Detected Noted";
            }
        }
        // A fault reported by the device outranks the script, which is not run at all.
        if (deviceFault) {
            postEvent(3, "In Fault(device): " + path);
            setFault(path, true, {});
            return;
        }
        // With no script there is nothing to comply with, so the branch counts as healthy.
        if (script.empty()) {
            setFault(path, false, {});
            return;
        }
        LibContext* context = getLibContext();
        if (context == nullptr)
            throw std::runtime_error("no library context to evaluate the compliance script in");
        // The context's manager runs it in its sandbox: no loading, files or
        // commands, with instruction and memory limits.
        double result = 0.0;
        if (sharedScope != nullptr) {
            // The interpreter scope is shared between branches, and current tells it whose
            // variables to read. The guard below clears it even when the script throws, so no
            // pointer to this branch's scope stays behind.
            sharedScope->current = &scope_;
            struct Release {
                SharedScope* s;
                ~Release() { s->current = nullptr; }
            } release{sharedScope};
            result = context->getScriptManager().evaluateNumber(script, sharedScope, 0.0);
        } else {
            result = context->getScriptManager().evaluateNumber(script, &scope_, 0.0);
        }
        // Any number but zero means compliant. With "power1 > 1.1 and version ==
        // required_version", the "fpga-props" value 1.45 passes and the 1.0 of "fpga-props-fault"
        // does not.
        if (result != 0.0) {
            setFault(path, false, {});
        } else {
            postEvent(3, "In Fault(compliance): " + path);
            setFault(path, true, {});
        }
    } catch (const std::exception& e) {
        Log::message(log_, Log::Info, kHealthChannel).stream() << "Hardware Tree Device: compliance evaluation exception";
        // A script that cannot be evaluated counts as a fault, and the exception's text becomes
        // the status, so the cause can be read on the branch itself.
        setFault(path, true, e.what());
    }
}

void PO_KelZorvaHealthBranch::setFault(const std::string& path, bool inFault, const std::string& detail)
{
    if (inFault) {
        // The set holds this branch's own path as well as those its children report. A parent gets
        // the child's original path with no detail, so its status reads "In Fault" and the list
        // still names the true source.
        faultPaths_.insert(path);
        if (status_ != nullptr)
            writeText(*status_, detail.empty() ? "In Fault" : detail);
    } else {
        // The status returns to "OK" only when the last path is gone. If /A/B and /A/C are both in
        // fault, clearing B leaves A in fault because of C.
        faultPaths_.erase(path);
        if (faultPaths_.empty() && status_ != nullptr)
            writeText(*status_, "OK");
    }
    // Called on recovery too, and even when nothing changed. The receivers insert into and erase
    // from sets, so repeated reports do no harm.
    if (faultCallback)
        faultCallback(path, inFault);
}

// Health object ----------------------------------------------------------------

PO_KelZorvaHealth::ExecFaults::ExecFaults(PO_KelZorvaHealth* owner) : ExecCommand(owner)
{
    setName("faults");
    setResultType(9);
}

bool PO_KelZorvaHealth::ExecFaults::execute(const std::vector<AnyValue>&, AnyValue& result, const GlobalAddress&)
{
    // The cast holds because the constructor accepts only a PO_KelZorvaHealth as owner.
    result = AnyValue(MString(styledTextArray(static_cast<PO_KelZorvaHealth*>(getOwner())->faultPaths())));
    return true;
}

PO_KelZorvaHealth::ExecMissingProps::ExecMissingProps(PO_KelZorvaHealth* owner) : ExecCommand(owner)
{
    setName("missing-props");
    setResultType(9);
}

bool PO_KelZorvaHealth::ExecMissingProps::execute(const std::vector<AnyValue>&, AnyValue& result,
                                                  const GlobalAddress&)
{
    // Lists the branches that were made from a tree text but have not received properties since.
    result = AnyValue(MString(styledTextArray(static_cast<PO_KelZorvaHealth*>(getOwner())->pendingPaths())));
    return true;
}

PO_KelZorvaHealth::ExecSim::ExecSim(PO_KelZorvaHealth* owner) : ExecCommand(owner)
{
    setName("sim");
    addArgument("name", 9);
    setResultType(9);
}

bool PO_KelZorvaHealth::ExecSim::execute(const std::vector<AnyValue>& arguments, AnyValue& result,
                                         const GlobalAddress&)
{
    const std::string name = argument<MString>(arguments, "name");
    auto& health = *static_cast<PO_KelZorvaHealth*>(getOwner());
    // Checked before anything is written: simulated texts take the same way as real ones and would
    // change the reported health.
    if (!health.simulationEnabled()) {
        Log::message(health.logWriter(), Log::Warning, kHealthChannel).stream()
            << "sim " << name << " refused: " << kSimulationSetting << " is not \"true\"";
        result = AnyValue(MString(std::string("refused: ") + kSimulationSetting + " is off"));
        return false;
    }
    Log::message(health.logWriter(), Log::Info, kHealthChannel).stream() << "sim " << name << " on " << health.getPath();
    if (health.deviceAbstractions().has("da_System")) {
        DeviceAbstraction& system = health.deviceAbstractions().named("da_System");
        // All three first: a declaration without one fails before any write.
        system.parameter(0);
        system.parameter(1);
        system.parameter(2);
        std::int32_t id = 0;
        // id is set only when a text is returned, so an unknown name writes nothing.
        if (const char* text = simulationText(name, id))
            system.parameter(id).setFromString(text, {0, 0});
    }
    result = AnyValue(MString("ok"));
    return true;
}

PO_KelZorvaHealth::PO_KelZorvaHealth(const std::string& className)
    : ModelObject(className), log_(Log::writerOrNull(nullptr))
{
}

PO_KelZorvaHealth::PO_KelZorvaHealth(std::uint32_t id, const std::string& className, const std::string& name)
    : ModelObject(id, className, name), log_(Log::writerOrNull(nullptr))
{
}

PO_KelZorvaHealth::~PO_KelZorvaHealth()
{
    // The commands go first, since they reach back into this object for the path lists and the
    // log.
    sim_.reset();
    missingProps_.reset();
    faults_.reset();
    pendingPaths_.clear();
    faultPaths_.clear();
    log_.reset();
}

const char* PO_KelZorvaHealth::simulationText(const std::string& name, std::int32_t& parameterId)
{
    for (const auto& s : kSimulation) {
        if (name == s.name) {
            parameterId = s.parameter;
            return s.text;
        }
    }
    return nullptr;
}

bool PO_KelZorvaHealth::simulationEnabled() const
{
    // Off by default and compared exactly: "True" or "1" leaves the simulation disabled.
    return getProperty(kSimulationSetting, AnyValue(MString("false"))).toString() == "true";
}

void PO_KelZorvaHealth::initialize(CreationContext* creation, MemberInfo& info, const ModelObjectSettings& settings)
{
    ModelObject::initialize(creation, info, settings);
    log_ = Log::writerOrNull(Log::defaultWriter());
    // One flag covers the parameters, the status tree and the version parameters. If any of them
    // is missing, onParameterChanged ignores the three input texts, so the code behind it can use
    // the pointers without testing them.
    bound_ = true;
    tree_ = bindParameter(*this, "Hardware Tree", bound_);
    compliance_ = bindParameter(*this, "Hardware Compliance", bound_);
    notification_ = bindParameter(*this, "Hardware Notification", bound_);
    pendingCount_ = bindParameter(*this, "Hardware Branches Pending", bound_);
    faultDetectCount_ = bindParameter(*this, "Hardware Fault Detect Count", bound_);
    status_ = bindParameter(*this, "Hardware Status", bound_);
    // The branches are made below this child, and the locations in later messages are taken
    // relative to its path.
    statusTree_ = findChild("Hardware Status Tree", true, kAdministratorAddress);
    if (statusTree_ == nullptr) {
        Log::message(Log::defaultWriter(), Log::Error, getName()).stream() << "Object not found: Hardware Status Tree";
        bound_ = false;
    }
    for (const auto& [name, version] : kVersions)
        if (ParameterBase* p = bindParameter(*this, name, bound_))
            publishVersion(*p, version);
    // The branches' shared interpreter state is made here, once, so that the
    // first compliance message on the worker does not pay for it.
    if (LibContext* context = getLibContext(); context != nullptr && context->getScriptManager().isStarted())
        context->getScriptManager().evaluateNumber("true", &scripts_, 0.0);
    // Made once: the command list keeps pointing at them, so a second
    // initialize must not destroy them.
    if (!faults_) {
        faults_ = std::make_unique<ExecFaults>(this);
        addExecCommand(faults_.get());
        missingProps_ = std::make_unique<ExecMissingProps>(this);
        addExecCommand(missingProps_.get());
        sim_ = std::make_unique<ExecSim>(this);
        addExecCommand(sim_.get());
    }
}

void PO_KelZorvaHealth::publishVersion(ParameterBase& parameter, const std::string& version)
{
    writeText(parameter, version);
    Log::message(log_, Log::Info, getName()).stream() << parameter.getName() << ": " << version;
}

void PO_KelZorvaHealth::logError(const std::string& text) const
{
    Log::message(log_, Log::Error, kHealthChannel).stream() << text;
}

void PO_KelZorvaHealth::onParameterChanged(ParameterBase& parameter, bool changed, const GlobalAddress& address)
{
    ModelObject::onParameterChanged(parameter, changed, address);
    if (!bound_)
        return;
    if (&parameter != tree_ && &parameter != compliance_ && &parameter != notification_)
        return;
    // An empty text and "Pending" stand for no data yet and are passed over. Anything else is
    // taken as JSON.
    const std::string text = healthText(parameter);
    if (text.empty() || text == "Pending")
        return;
    if (&parameter == tree_)
        buildTree(text);
    else if (&parameter == compliance_)
        applyCompliance(text);
    else
        applyNotification(text);
}

void PO_KelZorvaHealth::writePendingCount() { writeNumber(*pendingCount_, static_cast<double>(pendingPaths_.size())); }

void PO_KelZorvaHealth::buildTree(const std::string& text)
{
    // Rewritten however the pass ends, an exception included: branches made
    // before a failure are pending too.
    struct PendingCountWriter {
        PO_KelZorvaHealth& self;
        ~PendingCountWriter() { self.writePendingCount(); }
    } writeCount{*this};
    Json::Value root;
    try {
        // A text that fails to parse is left in the parameter; only a finished pass replaces it
        // with "Initialized".
        root = parseHealthJson(text);
    } catch (const HealthFormatError&) {
        logError("Hardware Tree: parse error");
        return;
    }
    if (!root.isObject()) {
        logError("Hardware Tree: wrong format");
        return;
    }
    // The top-level branches get no parent branch, which is how addBranches knows to report their
    // faults to this object.
    addBranches(root, *statusTree_, nullptr);
    writeText(*tree_, "Initialized");
    // Called last, when the branches exist and can be looked up by whoever listens.
    if (LibContext* context = getLibContext())
        if (context->hardwareTreeCallback)
            context->hardwareTreeCallback();
}

void PO_KelZorvaHealth::addBranches(const Json::Value& value, ModelObject& under, PO_KelZorvaHealthBranch* parent)
{
    if (!value.isObject())
        return;
    // Depth is bounded by the parser's nesting limit.
    for (const std::string& member : value.getMemberNames()) {
        // Only object members become branches: {"BMC":{},"x":1} makes BMC and skips x.
        const Json::Value& child = value[member];
        if (!child.isObject())
            continue;
        // One member may stand for several names, as "Slot[1,2]" does for Slot1 and Slot2. Each of
        // them gets its own branch and its own copy of the subtree below.
        std::set<std::string> names;
        expandNameRanges(member, 0, names);
        for (const std::string& name : names) {
            bool existed = false;
            PO_KelZorvaHealthBranch* branch = createBranch(under, name, existed);
            if (branch == nullptr) {
                logError("Hardware Tree: failed to create branch");
                continue;
            }
            // Links and the pending entry are set up only for a new branch. One from an earlier
            // tree keeps its script, properties and fault state and does not become pending again.
            if (!existed) {
                // A top-level fault goes to the object's list, a nested one
                // to the parent branch, which passes it on up.
                if (parent == nullptr) {
                    branch->faultCallback = [this](const std::string& path, bool inFault) { recordFault(path, inFault); };
                } else {
                    // A plain pointer into the parent branch, like the one in the callback below,
                    // so a parent has to outlive its children.
                    branch->scope().parent = &parent->scope();
                    branch->faultCallback = [parent](const std::string& path, bool inFault) {
                        parent->setFault(path, inFault, {});
                    };
                }
                branch->faultDetectedCallback = [this](const std::string& path) { countDetection(path); };
                branch->sharedScope = &scripts_;
                pendingPaths_.insert(branch->getPath());
            }
            // Runs for existing branches as well, so that a later tree can add components deeper
            // down.
            addBranches(child, *branch, branch);
        }
    }
}

PO_KelZorvaHealthBranch* PO_KelZorvaHealth::createBranch(ModelObject& parent, const std::string& name, bool& existed)
{
    existed = false;
    // A name an earlier tree made: the same component, so the new tree adds
    // to it rather than failing the whole pass.
    if (ModelObject* present = parent.findChild(name, true, kAdministratorAddress)) {
        existed = true;
        // Null when the name belongs to an object of another kind. The caller then logs it and
        // skips that name with all that lies below.
        return dynamic_cast<PO_KelZorvaHealthBranch*>(present);
    }
    LibContext* context = getLibContext();
    std::unique_ptr<ModelObject> made =
        classRegistryOf(*context).createObject(PO_KelZorvaHealthBranch::kTypeId, name, "", true);
    if (!made)
        return nullptr;
    // Kept because release empties made. The object joins the tree before initialize runs, so it
    // already has its parent by then.
    ModelObject* object = made.get();
    parent.addChild(made.release());
    MemberInfo info;
    object->initialize(nullptr, info, ModelObjectSettings{});
    return dynamic_cast<PO_KelZorvaHealthBranch*>(object);
}

bool PO_KelZorvaHealth::applyProperties(const std::string& location, const HealthProperties& properties,
                                        const char* what, const std::string* script)
{
    std::set<std::string> paths;
    // Paths are built from the status tree's own path, so "/BMC" means the branch BMC right below
    // it. A location with ranges gives several paths, and the set drops duplicates.
    expandNameRanges(statusTree_->getPath() + location, 0, paths);
    bool all = true;
    for (const std::string& path : paths) {
        ModelObject* object = findObjectByPath(path, kAdministratorAddress);
        if (object == nullptr) {
            // all is still true only at the first miss, so a location that misses four paths gives
            // one warning, not four.
            if (all)
                Log::message(log_, Log::Warning, kHealthChannel).stream() << what << ": invalid path: " << location;
            all = false;
            continue;
        }
        auto* branch = dynamic_cast<PO_KelZorvaHealthBranch*>(object);
        if (branch == nullptr)
            continue;
        if (script != nullptr) {
            // Stored before publishProperties below, because publishing evaluates at once and
            // would otherwise run the old script.
            branch->setScript(*script);
            // Scripts alone wait for properties before they evaluate.
            if (properties.empty())
                continue;
        }
        // New values are merged into the scope, so a notification that brings only power1 need not
        // repeat the branch's other properties.
        mergeHealthProperties(branch->scope().properties, properties);
        branch->publishProperties();
        // Having received properties, the branch is no longer pending. A script alone does not get
        // this far, so its branch stays on the missing-props list.
        pendingPaths_.erase(path);
        writePendingCount();
    }
    return all;
}

void PO_KelZorvaHealth::applyCompliance(const std::string& text)
{
    std::vector<HealthComplianceEntry> entries;
    try {
        entries = readHealthCompliance(text);
    } catch (const std::exception&) {
        logError("Hardware Compliance: parse error: ");
        return;
    }
    // A location that names nothing skips that entry alone; the text stays
    // in the parameter so that the failure shows.
    bool all = true;
    // The call stands to the left of && so that it runs for each entry; the other way round, one
    // failed entry would skip all that follow.
    for (const HealthComplianceEntry& entry : entries)
        all = applyProperties(entry.location, entry.properties, "Hardware Compliance", &entry.script) && all;
    if (all)
        writeText(*compliance_, "Initialized");
}

void PO_KelZorvaHealth::applyNotification(const std::string& text)
{
    // Filled inside the try block and used after it, so a text that fails to read touches no
    // branch.
    HealthNotification n;
    try {
        n = readHealthNotification(text);
    } catch (const std::exception&) {
        logError("Hardware Notification: parse error");
        return;
    }
    // Passing no script keeps the one the compliance text set. The result is not needed: an
    // unknown location has been logged, and the remaining paths have been applied.
    applyProperties(n.location, n.properties, "Hardware Notification", nullptr);
}

void PO_KelZorvaHealth::recordFault(const std::string& path, bool inFault)
{
    if (inFault)
        faultPaths_.insert(path);
    else
        faultPaths_.erase(path);
    // Written as a number: 0 with no path in fault, 1 with one or more. Paths of nested branches
    // arrive here too, handed up by their parents.
    writeNumber(*status_, faultPaths_.empty() ? 0.0 : 1.0);
}

void PO_KelZorvaHealth::countDetection(const std::string& path)
{
    logError("Hardware Tree: fault detected @ " + path);
    // Counts on from the parameter's present value, not from a private counter, so a value written
    // from elsewhere, such as a reset to 0, is respected.
    writeNumber(*faultDetectCount_, faultDetectCount_->getNumber(kAdministratorAddress, {}) + 1.0);
}

} // namespace XModel
