#include "Structure/Configurations/Configuration.h"

#include "Attributes/AttributeBase.h"
#include "Structure/Classes/ClassRegistry.h"
#include "Context/LibContext.h"
#include "DeviceAbstraction/DeviceAbstraction.h"
#include "Exceptions/ModelExceptions.h"
#include "Structure/Devices/DesignCost.h"
#include "Structure/Devices/Device.h"
#include "Structure/Classes/ModelObjectStructure.h"
#include "Structure/Devices/ModelRoot.h"
#include "Structure/Object/ModelObject.h"
#include "Structure/Classes/ObjectInitialization.h"
#include "Structure/Wiring/WireList.h"
#include "ParameterCore/ParameterBase.h"
#include "Stream/MemoryStream.h"
#include "Structure/Classes/MemberInfo.h"
#include "Structure/Classes/StructureDefaults.h"

#include <algorithm>
#include <charconv>
#include <map>
#include <memory>
#include <mutex>

namespace XModel {

namespace {

constexpr const char* kConfigurationSource = "xModel\\Model\\src\\Configuration.cpp";
// Bound to "xmlns:xwire" in every design the writer makes; no reader
// interprets it.
constexpr const char* kWireNamespace = "urn:velmor:design:wire";
constexpr const char* kSchemaInstance = "http://www.w3.org/2001/XMLSchema-instance";


bool stopsSnapshot(const ModelObject& object)
{
    const AnyValue stop = object.getProperty(ConfigObjectInstance::kSerializeStop, AnyValue(MString()));
    return stop.getType() == static_cast<int>(TypeString) && stop.as<MString>() == "1";
}

// ---- design XML -------------------------------------------------------------

void appendEscaped(std::string& out, const std::string& text)
{
    for (const char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        default: out += c;
        }
    }
}

void appendQuoted(std::string& out, const std::string& text)
{
    out += '"';
    appendEscaped(out, text);
    out += '"';
}

// Floating-point values in their shortest form that reads back to the same
// bits; everything else in the common value text.
std::string valueText(const AnyValue& value)
{
    char buffer[64];
    if (value.getType() == static_cast<int>(TypeFloat32)) {
        const auto r = std::to_chars(buffer, buffer + sizeof buffer, value.as<float>());
        return std::string(buffer, r.ptr);
    }
    if (value.getType() == static_cast<int>(TypeFloat64)) {
        const auto r = std::to_chars(buffer, buffer + sizeof buffer, value.as<double>());
        return std::string(buffer, r.ptr);
    }
    return value.toString(StringFormat::valueText());
}

void writeValuesAndWires(std::string& out, const ModelObjectSettings& settings, const std::vector<Wire>& wires,
                         const std::string& indent)
{
    for (const auto& [key, value] : settings.getAttributeValues()) {
        out += indent + "<AttributeValue Name=";
        appendQuoted(out, key.name);
        out += '>';
        appendEscaped(out, valueText(value));
        out += "</AttributeValue>\n";
    }
    for (const Wire& w : wires) {
        out += indent + "<Wire Src=";
        appendQuoted(out, w.source.path);
        out += " SrcPort=";
        appendQuoted(out, w.source.name);
        out += " Dest=";
        appendQuoted(out, w.target.path);
        out += " DestPort=";
        appendQuoted(out, w.target.name);
        out += "/>\n";
    }
}

void writeInstance(std::string& out, const ConfigObjectInstance& record, const std::string& indent)
{
    if (record.objectId == 1) {
        for (const ConfigObjectInstance& child : record.children)
            writeInstance(out, child, indent);
        return;
    }
    out += indent + "<ObjectInstance Name=";
    appendQuoted(out, record.name);
    if (!record.className.empty()) {
        out += " ClassName=";
        appendQuoted(out, record.className);
    }
    out += ">\n";
    const std::string inner = indent + '\t';
    for (const ConfigObjectInstance& child : record.children)
        writeInstance(out, child, inner);
    writeValuesAndWires(out, record.settings, record.wires, inner);
    out += indent + "</ObjectInstance>\n";
}

// ---- building -----------------------------------------------------------------

void setParameterValues(ModelObject& object, const ModelObjectSettings& settings)
{
    for (const auto& [key, entry] : settings.getParameterValues()) {
        AnyValue value;
        std::string typeName;
        if (!settings.getParameterValue(key.name, value, typeName))
            continue;
        ParameterBase& p = object.getParameter(object.getParameterIndex(key.name, kAdministratorAddress),
                                                kAdministratorAddress);
        p.setFromAnyValue(value, kAdministratorAddress, {.notify = true});
    }
}

void updateInPlace(ModelObject& object, const ConfigObjectInstance& record)
{
    const ModelObjectSettings& settings = record.settings;
    object.applyAccessSettings(settings.getUserRights());
    for (const auto& [key, value] : settings.getAttributeValues()) {
        AttributeBase* attribute = object.findAttribute(key.name, true);
        if (attribute == nullptr)
            throw BadAttributeException(key.name);
        attribute->setValue(value);
    }
    setParameterValues(object, settings);
    for (const auto& [key, map] : settings.getAllDASettings()) {
        DeviceAbstraction& da =
            key.isNamed ? object.deviceAbstractions().named(key.name) : object.deviceAbstractions().at(key.id);
        da.configure(map);
    }
}

// The objects the design's records add below the top object, with what
// their classes make for certain, against the device's budget, before any is
// built: past it, the refusal names the class that weighs most. A design
// past the object cap as well is left to the build, which refuses it by
// the cap.
void refusePastBudget(const DesignDeviceInstance& record, const ModelObject& top, const DesignCost& held)
{
    const std::uint64_t budget = designBudget(top);
    const std::uint64_t heldWeight = held.weight();
    if (!record.create || heldWeight > budget)
        return;
    LeastClassCost least(classRegistryOf(*top.getLibContext()), budget - heldWeight + 1);
    std::map<std::string, DesignCost> byClass;
    DesignCost total = held;
    for (const ConfigObjectInstance& child : record.rootInstance.children) {
        if (child.className.empty() || top.findChild(child.name, true, kAdministratorAddress) != nullptr)
            continue;
        DesignCost one = least.of(child.className);
        one.objects += 1;
        byClass[child.className] += one;
        total += one;
    }
    // Past the object cap too, the build refuses it by the cap.
    const auto* root = dynamic_cast<const ModelRoot*>(top.getRoot());
    if (total.weight() <= budget || (root != nullptr && total.objects > root->objectLimit()))
        return;
    const auto heaviest = std::max_element(byClass.begin(), byClass.end(), [](const auto& a, const auto& b) {
        return a.second.weight() < b.second.weight();
    });
    throw overDesignBudget(heaviest->first, total, budget);
}

// Builds of devices take turns: devices of one context may be activated on
// threads of their own, and a build uses what the context keeps for all of
// its devices (the generated names, the class registry). Builds are rare
// and short next to everything else a device does, so one turn for all
// contexts costs nothing worth a lock per context.
std::recursive_mutex& buildMutex()
{
    static std::recursive_mutex mutex;
    return mutex;
}

} // namespace

// ---- records --------------------------------------------------------------

ConfigObjectInstance::ConfigObjectInstance() { adoptSettings(); }

ConfigObjectInstance::ConfigObjectInstance(std::string className, std::string name,
                                           const ModelObjectSettings& settings)
    : className(std::move(className)), name(std::move(name)), settings(settings)
{
    adoptSettings();
}

ConfigObjectInstance::ConfigObjectInstance(ModelObject& object)
    : className(object.getClassId()), name(object.getName()), wires(object.getWires()),
      objectId(object.getObjectId())
{
    adoptSettings();
    object.captureSettings(settings);
    if (stopsSnapshot(object))
        return;
    for (ModelObject* child : object.getChildren())
        children.emplace_back(*child);
}

ConfigObjectInstance::ConfigObjectInstance(const ConfigObjectInstance& other)
    : className(other.className), name(other.name), settings(other.settings), children(other.children),
      wires(other.wires), locationText(other.locationText), objectId(other.objectId)
{
    adoptSettings();
}

ConfigObjectInstance& ConfigObjectInstance::operator=(const ConfigObjectInstance& other)
{
    if (this != &other) {
        className = other.className;
        name = other.name;
        settings = other.settings;
        children = other.children;
        wires = other.wires;
        locationText = other.locationText;
        objectId = other.objectId;
        childIndex_.reset();
    }
    adoptSettings();
    return *this;
}

ConfigObjectInstance::~ConfigObjectInstance() = default;

std::size_t ConfigObjectInstance::findChildPosition(const std::string& childName) const
{
    constexpr std::size_t kSearchedInPlace = 8;
    const std::size_t count = children.size();
    if (count <= kSearchedInPlace) {
        for (std::size_t i = 0; i < count; ++i)
            if (children[i].name == childName)
                return i;
        return count;
    }
    ChildIndex& index = childIndex_;
    const std::lock_guard lock(index.mutex);
    for (int pass = 0; pass < 2; ++pass) {
        if (index.indexed > count || pass == 1) {
            index.first.clear();
            index.indexed = 0;
        }
        for (; index.indexed < count; ++index.indexed)
            index.first.try_emplace(children[index.indexed].name, index.indexed);
        const auto it = index.first.find(childName);
        if (it == index.first.end())
            return count;
        // A record replaced in place under the same count: index it anew.
        if (children[it->second].name == childName)
            return it->second;
    }
    return count;
}

bool ConfigObjectInstance::hasChildSettings(const std::string& childName) const
{
    return findChildPosition(childName) < children.size();
}

const ModelObjectSettings& ConfigObjectInstance::getChildSettings(const std::string& childName) const
{
    const std::size_t at = findChildPosition(childName);
    if (at == children.size())
        throw BadObjectException(childName);
    return children[at].settings;
}

void ConfigObjectInstance::mergeWith(const ConfigObjectInstance& other)
{
    if (other.name != name)
        return;
    settings.merge(other.settings);
    for (const ConfigObjectInstance& child : other.children)
        addOrMergeChild(child);
}

ConfigObjectInstance& ConfigObjectInstance::addOrMergeChild(const ConfigObjectInstance& other)
{
    const std::size_t at = findChildPosition(other.name);
    if (at < children.size()) {
        children[at].mergeWith(other);
        return children[at];
    }
    children.push_back(other);
    return children.back();
}

void ConfigObjectInstance::write(MemoryStream& stream) const
{
    stream.writeString(className);
    stream.writeString(name);
    settings.write(stream);
    stream.writeString(locationText);
    stream.writeUInt32(static_cast<std::uint32_t>(children.size()));
    for (const ConfigObjectInstance& child : children)
        child.write(stream);
    writeWireList(stream, wires);
}

void ConfigObjectInstance::read(ModelStream& stream)
{
    ModelStream::NestingGuard nesting(stream);
    ConfigObjectInstance fresh;
    const std::uint32_t version = stream.getVersion(0);
    if (version < 16)
        stream.readUInt32();
    stream.readString(fresh.className);
    stream.readString(fresh.name);
    if (version < 17) {
        std::string dropped;
        stream.readString(dropped);
    }
    fresh.settings.read(stream);
    stream.readString(fresh.locationText);
    const std::uint32_t childCount = stream.readUInt32();
    for (std::uint32_t i = 0; i < childCount; ++i) {
        ConfigObjectInstance child;
        child.read(stream);
        fresh.children.push_back(std::move(child));
    }
    const std::uint32_t wireCount = stream.readUInt32();
    for (std::uint32_t i = 0; i < wireCount; ++i) {
        Wire w;
        w.read(stream);
        fresh.wires.push_back(std::move(w));
    }
    *this = fresh;
}

DesignDeviceInstance::DesignDeviceInstance(ModelObject& object) : rootInstance(object)
{
    auto* device = dynamic_cast<Device*>(object.getRoot());
    if (device == nullptr)
        throw ParentPoNotSetException();
    ModelObject& top = device->getRootObject();
    top.captureSettings(deviceSettings);
    deviceName = device->getDeviceName();
    rootClassName = top.getClassId();
}

// ---- building -------------------------------------------------------------

void Configuration::buildObjects(DesignDeviceInstance& record, Device& device,
                                 std::optional<std::uint32_t> buildFlags, bool reuseTopObject)
{
    LibContext* context = device.getLibContext();
    if (context == nullptr)
        throw XModelException("Device without a library context");
    const std::lock_guard turn(buildMutex());
    // A reuse build adds to a tree whose generated names stay taken.
    if (!reuseTopObject)
        context->clearUniqueNames();
    if (buildFlags)
        record.buildFlags = *buildFlags;

    const ConfigObjectInstance& root = record.rootInstance;
    if (!reuseTopObject) {
        // A device element without its root instance names no class: such a
        // top object could be neither described nor written back.
        if (root.className.empty())
            throw XModelException("Design device '" + record.deviceName + "' names no class for its top object");
        std::unique_ptr<ModelObject> top =
            classRegistryOf(*context).createObject(root.className, "Node", "QuintrelRoot", false);
        warnOfUnknownClass(classRegistryOf(*context), root.className,
                           "the top object of design device '" + record.deviceName + "'");
        device.replaceRootObject(top.release());
    }
    ModelObject& top = device.getRootObject();

    MemberInfo info;
    info.state().memberMask = record.buildFlags;
    if (!top.isInitialized())
        initializeObject(top, info, root.settings);
    top.addWires(root.wires);
    top.applyAccessSettings(root.settings.getUserRights());
    setParameterValues(top, root.settings);
    HeldDesignCost held(top);
    refusePastBudget(record, top, held.cost());

    info.pushVariableScope();
    info.pushScope(&top);
    try {
        for (const ConfigObjectInstance& child : root.children)
            buildChild(record, top, child, device, info);
    } catch (...) {
        info.popScope();
        info.popVariableScope();
        throw;
    }
    info.popScope();
    info.popVariableScope();
    top.propagateRights(ModelObject::freshRightsTable());
}

void Configuration::buildChild(DesignDeviceInstance& record, ModelObject& parent, const ConfigObjectInstance& child,
                               Device& device, MemberInfo& context)
{
    const std::string label = child.name + " (" + child.className + ")";
    try {
        ModelObject* object = parent.findChild(child.name, true, kAdministratorAddress);
        if (object != nullptr && !child.className.empty() && object->getClassId() != child.className) {
            if (!record.create)
                throwLocatedAt("Cannot create object in config: " + label, kConfigurationSource, __LINE__);
            parent.removeChild(object->getObjectId(), false);
            object = nullptr;
        }
        if (object != nullptr) {
            updateInPlace(*object, child);
        } else {
            if (!record.create)
                throwLocatedAt("Cannot create object in config: " + label, kConfigurationSource, __LINE__);
            std::unique_ptr<ModelObject> made =
                classRegistryOf(*device.getLibContext()).createObject(child.className, child.name, "", true);
            object = made.get();
            try {
                parent.addChild(made.get());
            } catch (const std::exception& e) {
                XModelException failure("Unable to add object to parent. Object " + label);
                failure.appendCause(e);
                failure.appendLocation(kConfigurationSource, __LINE__);
                throw failure;
            }
            made.release();
            initializeObject(*object, context, child.settings);
            for (const auto& [key, entry] : child.settings.getParameterValues())
                object->getParameterIndex(key.name, kAdministratorAddress);
        }
        for (const ConfigObjectInstance& grandchild : child.children)
            buildChild(record, *object, grandchild, device, context);
        object->addWires(child.wires);
    } catch (XModelException& e) {
        e.appendLine(child.locationText);
        e.appendLine(" Failed on child: " + child.name);
        throw;
    }
}

// ---- design XML -----------------------------------------------------------

void Configuration::writeDesignXml(const DesignDeviceInstance& record, std::string& out)
{
    out += "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n";
    out += "<Design xmlns:xsi=";
    appendQuoted(out, kSchemaInstance);
    out += " xmlns:xwire=";
    appendQuoted(out, kWireNamespace);
    out += " xsi:noNamespaceSchemaLocation=\"design.xsd\" Version=\"1\" Name=";
    appendQuoted(out, record.rootInstance.name + " Design");
    out += ">\n";
    out += "\t<QuintrelDevice Name=";
    appendQuoted(out, record.deviceName);
    out += " ClassName=";
    appendQuoted(out, record.rootClassName);
    out += ">\n";
    writeInstance(out, record.rootInstance, "\t\t");
    writeValuesAndWires(out, record.deviceSettings, record.deviceWires, "\t\t");
    out += "\t</QuintrelDevice>\n";
    out += "</Design>\n";
}

} // namespace XModel
