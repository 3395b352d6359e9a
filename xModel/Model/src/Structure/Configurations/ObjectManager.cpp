/*
 * Carries out a host's changes to a device's object tree and turns parts of that tree into design
 * XML and back. An edit first resolves its path to a parent object and a leaf name, checks that
 * the address may write the parent, and then works through the parent, which holds the children
 * and the wires between them. Whole containers are written by Configuration and read by an
 * installed reader, the one piece of state shared between managers. Most refusals come back as
 * false, while failures to read or build a design in deserialize reach the caller as exceptions.
 */
#include "Structure/Configurations/ObjectManager.h"

#include "Exceptions/ModelExceptions.h"
#include "Attributes/AttributeBase.h"
#include "Structure/Classes/ClassRegistry.h"
#include "Context/LibContext.h"
#include "Structure/Configurations/Configuration.h"
#include "Structure/Devices/Device.h"
#include "Structure/Object/ModelObject.h"
#include "Structure/Object/ModelObjectSettings.h"
#include "Structure/Classes/ObjectInitialization.h"
#include "ParameterCore/ParameterBase.h"
#include "Structure/Classes/MemberInfo.h"
#include "Structure/Classes/ModelObjectStructure.h"
#include "Xml/XmlElement.h"

#include <tinyxml.h>

#include <memory>

namespace XModel {

namespace {

// Set at start-up (setUpModelLibrary), before any device is made.
ObjectManager::DesignReader designReader = nullptr;

// Callers pass the object that holds what changes: the parent for a child or a wire, the container
// itself when its content is replaced.
bool mayWrite(const ModelObject& object, const GlobalAddress& address)
{
    return object.hasAccess(address, ParameterOwner::kWrite);
}

// The element an element path names from the document: each step a child
// element name, optionally ":attribute=value"; null when a step matches
// nothing.
TiXmlElement* findElement(TiXmlNode& from, const std::string& path)
{
    TiXmlNode* current = &from;
    std::size_t i = 0;
    // The comparison includes the end, so a path ending in "/" has one more, empty step, which
    // matches no element and gives null. "Design/QuintrelDevice" is 21 characters long: its last
    // step ends at 21, i becomes 22 and the loop stops.
    while (i <= path.size()) {
        // find gives npos for the last step, and min turns that into the end of the path.
        const std::size_t end = std::min(path.find('/', i), path.size());
        const std::string step = path.substr(i, end - i);
        std::string name = step;
        std::string attribute;
        std::string value;
        // "ObjectInstance:Name=Audio" splits into the element name ObjectInstance, the attribute
        // Name and the value Audio. Without "=" the value is empty, so only an attribute that is
        // present and empty matches.
        if (const std::size_t colon = step.find(':'); colon != std::string::npos) {
            name = step.substr(0, colon);
            const std::size_t equals = step.find('=', colon);
            attribute = step.substr(colon + 1, equals == std::string::npos ? std::string::npos : equals - colon - 1);
            value = equals == std::string::npos ? std::string() : step.substr(equals + 1);
        }
        TiXmlElement* found = nullptr;
        for (TiXmlElement* e = current->FirstChildElement(name.c_str()); e != nullptr;
             e = e->NextSiblingElement(name.c_str())) {
            // Attribute gives null when the element lacks it, so the pointer is tested before the
            // comparison. The first match in document order wins.
            const char* text = attribute.empty() ? nullptr : e->Attribute(attribute.c_str());
            if (attribute.empty() || (text != nullptr && value == text)) {
                found = e;
                break;
            }
        }
        if (found == nullptr)
            return nullptr;
        current = found;
        i = end + 1;
    }
    return current->ToElement();
}

// The texts are the design writer's, but names, settings and the depth of
// the tree come from the host's live edits: they pass the guard every
// reader's text passes before the parser sees them.
bool parseDocument(TiXmlDocument& document, const std::string& text)
{
    try {
        XmlDocument::checkParsable(text);
    } catch (const XmlException&) {
        return false;
    }
    // The encoding is named outright, so the parser does not have to detect it from the text.
    document.Parse(text.c_str(), nullptr, TIXML_ENCODING_UTF8);
    return !document.Error();
}

// Empty for a path that ends in "/", so "/Audio/" names no container while "/Audio" does.
std::string lastSegment(const std::string& path)
{
    const SplitPath split(path);
    return split.trailingSlash || split.segments.empty() ? std::string() : split.segments.back();
}

} // namespace

// Runs of slashes leave no empty segments: "/Audio//G1" gives Audio and G1. A lone "/" has a
// leading slash, no trailing one and no segments.
SplitPath::SplitPath(const std::string& path)
{
    leadingSlash = !path.empty() && path.front() == '/';
    // The size test keeps the single slash of "/" from counting as both the first and the last.
    trailingSlash = path.size() > 1 && path.back() == '/';
    std::size_t i = 0;
    while (i < path.size()) {
        const std::size_t end = std::min(path.find('/', i), path.size());
        if (end > i)
            segments.push_back(path.substr(i, end - i));
        i = end + 1;
    }
}

ObjectManager::ObjectManager(Device& device) : device_(device) {}

ModelObject& ObjectManager::topObject() const { return device_.getRootObject(); }

ModelObjectSettings ObjectManager::makeSettings(const SettingsList& settings)
{
    ModelObjectSettings out;
    for (const auto& [name, text] : settings)
        out.setParameterValue(name, AnyValue(MString(text)), "string");
    return out;
}

// For "/Audio/Box/G1" the parent is Box and the leaf is G1. The leaf itself is not looked up, so
// the same path form serves for an object still to be created. The result is written only on
// success.
bool ObjectManager::resolve(const std::string& path, const GlobalAddress& address, Resolved& out) const
{
    const SplitPath split(path);
    // At least two segments are needed, so the containers themselves can't be created, deleted,
    // renamed or modified through a path.
    if (!split.leadingSlash || split.trailingSlash || split.segments.size() < 2)
        return false;
    if (split.segments.front() != kAudio && split.segments.front() != kLogic)
        return false;
    ModelObject* current = &topObject();
    // Stops one short of the last segment. Each step is looked up with the caller's address, so an
    // object not found for that address ends the walk like a missing one.
    for (std::size_t i = 0; i + 1 < split.segments.size(); ++i) {
        current = current->findChild(split.segments[i], true, address);
        if (current == nullptr)
            return false;
    }
    out.parent = current;
    out.leaf = split.segments.back();
    return true;
}

ModelObject* ObjectManager::existingChild(const Resolved& at, const GlobalAddress& address) const
{
    return at.parent->findChild(at.leaf, true, address);
}

// A null result may still leave the parent and the leaf filled in, as when only the child is
// missing, so callers go by the result and not by the output.
ModelObject* ObjectManager::writableChild(const std::string& path, const GlobalAddress& address, Resolved& at) const
{
    if (!resolve(path, address, at) || !mayWrite(*at.parent, address))
        return nullptr;
    return existingChild(at, address);
}

bool ObjectManager::createObject(const std::string& path, const std::string& className,
                                 const SettingsList& settings, const GlobalAddress& address)
{
    Resolved at;
    if (!resolve(path, address, at) || !mayWrite(*at.parent, address))
        return false;
    // Asks with the administrator's address, so a name taken by an object the caller can't see
    // still counts as taken. The caller's own address could let two siblings share a name.
    if (at.parent->hasChild(at.leaf, kAdministratorAddress))
        return false;
    ModelObject* added = nullptr;
    try {
        std::unique_ptr<ModelObject> object =
            classRegistryOf(*device_.getLibContext()).createObject(className, at.leaf, "", true);
        // The plain pointer is kept because the parent takes the object over in the next line, and
        // the later steps still need to reach it.
        added = object.get();
        at.parent->addChild(object.release());
    } catch (const std::exception&) {
        return false;
    }
    // A second block is needed because the object is now in the tree: a failure from here on has
    // to take it out again, while one above only has to report false.
    try {
        MemberInfo info;
        initializeObject(*added, info, makeSettings(settings));
        added->createBindingsRecursive(true);
        added->enableDeviceAbstractions(true);
    } catch (const std::exception&) {
        // A half-built object stays nowhere.
        at.parent->removeChild(added->getObjectId(), true);
        return false;
    }
    // Reached only after the build steps succeeded, so a half-built object is never activated.
    added->setActive(true);
    added->setBusinessLogicEnabled(true);
    return true;
}

bool ObjectManager::deleteObject(const std::string& path, const GlobalAddress& address)
{
    Resolved at;
    ModelObject* child = writableChild(path, address, at);
    if (child == nullptr)
        return false;
    // The object is switched off and told of the pruning while it is still in the tree, and
    // removed after that. deserialize goes through the same three calls before it detaches the
    // children.
    child->setActive(false);
    child->setBusinessLogicEnabled(false);
    child->onModelPruningBegin();
    at.parent->removeChild(child->getObjectId(), true);
    return true;
}

bool ObjectManager::renameObject(const std::string& path, const std::string& newName, const GlobalAddress& address)
{
    if (path.rfind("//", 0) == 0) {
        if (!mayWrite(topObject(), address))
            return false;
        // One slash is cut off so that the rest splits like an ordinary path.
        const SplitPath split(path.substr(1));
        std::string renamed = "//";
        // The last segment is replaced, unless the path ends in "/", where the new name is
        // appended. With the new name G9, "//Dev2/Audio/G1" and "//Dev2/Audio/" both become
        // "//Dev2/Audio/G9".
        const std::size_t kept = split.trailingSlash ? split.segments.size()
                                                     : (split.segments.empty() ? 0 : split.segments.size() - 1);
        for (std::size_t i = 0; i < kept; ++i)
            renamed += split.segments[i] + "/";
        renamed += newName;
        topObject().broadcast(AnyValue(MString(path)), AnyValue(MString(renamed)));
        return true;
    }
    Resolved at;
    if (writableChild(path, address, at) == nullptr)
        return false;
    // Has to come before the test for a taken name, which would find the object itself and refuse.
    if (newName == at.leaf)
        return true;
    // A "/" inside a name would split in resolve, and no path could reach the object again. The
    // clash is looked for with the administrator's address, as in createObject.
    if (newName.empty() || newName.find('/') != std::string::npos ||
        at.parent->hasChild(newName, kAdministratorAddress))
        return false;
    at.parent->renameChild(at.leaf, newName, true);
    return true;
}

bool ObjectManager::modifyObject(const std::string& path, const SettingsList& settings, const GlobalAddress& address)
{
    Resolved at;
    ModelObject* child = writableChild(path, address, at);
    if (child == nullptr)
        return false;
    MemberInfo info;
    const ModelObjectSettings values = makeSettings(settings);
    // The returned object is the one in the tree from now on, so child must not be used after this
    // call.
    ModelObject& fresh = at.parent->modifyChild(child->getObjectId(), nullptr, info, values);
    // Parameter values are carried over when the object is made again, so the requested ones are
    // applied afterwards to take their place.
    applySettingValues(fresh, values);
    return true;
}

bool ObjectManager::createWire(const std::string& sourcePath, const std::string& sourcePort,
                               const std::string& destinationPath, const std::string& destinationPort,
                               const GlobalAddress& address)
{
    Resolved source;
    Resolved destination;
    if (!resolve(sourcePath, address, source) || !resolve(destinationPath, address, destination))
        return false;
    // A wire belongs to the parent of both its ends and names them by leaf. "/Audio/Box/G1" and
    // "/Audio/G2" have different parents and can't be joined. With a common parent, one check of
    // the right to write covers both ends.
    if (source.parent != destination.parent || !mayWrite(*source.parent, address))
        return false;
    ModelObject* from = existingChild(source, address);
    ModelObject* to = existingChild(destination, address);
    if (from == nullptr || to == nullptr)
        return false;
    // The source must have the port as an output and the destination as an input, so a wire given
    // the wrong way round is refused unless the ports happen to exist that way too.
    if (!from->wiring().hasOutput(sourcePort) || !to->wiring().hasInput(destinationPort))
        return false;
    source.parent->addWire(
        Wire(WireEnd(source.leaf, sourcePort, 0, false), WireEnd(destination.leaf, destinationPort, 0, true)));
    return true;
}

bool ObjectManager::deleteWire(const std::string& destinationPath, const std::string& destinationPort,
                               const GlobalAddress& address)
{
    Resolved destination;
    if (writableChild(destinationPath, address, destination) == nullptr)
        return false;
    WireEnd source;
    WireEnd target;
    // The caller knows only the destination end. The search fills in both ends, and the removal
    // needs the complete wire.
    if (!destination.parent->wiring().findWire(WireEnd(destination.leaf, destinationPort, 0, true), source, target))
        return false;
    return destination.parent->removeWire(Wire(source, target));
}

// The rest of the path is not walked: "/Audio/Logic" names the Logic container directly below the
// top object, not something inside Audio.
ModelObject* ObjectManager::container(const std::string& path, const GlobalAddress& address) const
{
    const std::string last = lastSegment(path);
    if (last != kAudio && last != kLogic)
        return nullptr;
    return topObject().findChild(last, true, address);
}

bool ObjectManager::serialize(const std::string& path, std::string& out, const GlobalAddress& address)
{
    // Cleared first, so a refused call leaves an empty text. The device branch also needs this
    // because it appends its result.
    out.clear();
    if (path != "/") {
        ModelObject* object = container(path, address);
        if (object == nullptr)
            return false;
        Configuration::writeDesignXml(DesignDeviceInstance(*object), out);
        return true;
    }
    ModelObject& top = topObject();
    if (!top.hasAccess(address, ParameterOwner::kRead))
        return false;
    // The containers are appended below; the top object's own document
    // leaves its children out, so that nothing is there twice.
    DesignDeviceInstance record(top);
    record.rootInstance.children.clear();
    std::string topText;
    Configuration::writeDesignXml(record, topText);
    std::string audioText;
    std::string logicText;
    // These calls take the container branch, so the recursion is one level deep. If either
    // container is missing or refused to the address, the whole device is refused.
    if (!serialize(std::string("/") + kAudio, audioText, address) ||
        !serialize(std::string("/") + kLogic, logicText, address))
        return false;
    // Each text is a complete document with its own Design element, so they can't simply be joined
    // as strings: the two instances are picked out and put into the first document.
    TiXmlDocument topDocument;
    TiXmlDocument audioDocument;
    TiXmlDocument logicDocument;
    if (!parseDocument(topDocument, topText) || !parseDocument(audioDocument, audioText) ||
        !parseDocument(logicDocument, logicText))
        return false;
    TiXmlElement* device = findElement(topDocument, "Design/QuintrelDevice");
    const TiXmlElement* audio = findElement(audioDocument, "Design/QuintrelDevice/ObjectInstance:Name=Audio");
    const TiXmlElement* logic = findElement(logicDocument, "Design/QuintrelDevice/ObjectInstance:Name=Logic");
    if (device == nullptr || audio == nullptr || logic == nullptr)
        return false;
    // InsertEndChild adds a copy, so the originals stay with their own documents, which are
    // destroyed on return. The order of the two calls fixes the order in the text.
    device->InsertEndChild(*audio);
    device->InsertEndChild(*logic);
    out << topDocument;
    return true;
}

// The reader is shared by all managers of the process. Setting null puts back the state in which
// readDesign throws.
void ObjectManager::setDesignReader(DesignReader reader) { designReader = reader; }

std::vector<DesignDeviceInstance> ObjectManager::readDesign(LibContext& context, const std::string& designXml)
{
    std::vector<DesignDeviceInstance> devices;
    if (designReader == nullptr)
        throw ModelLibraryNotSetUpException("a design was read");
    designReader(context, designXml, devices);
    return devices;
}

bool ObjectManager::deserialize(const std::string& path, const std::string& designXml, const GlobalAddress& address)
{
    ModelObject* object = container(path, address);
    if (object == nullptr || !mayWrite(*object, address))
        return false;
    // Read before anything in the tree is touched, so a reader that throws leaves the container
    // active and complete.
    std::vector<DesignDeviceInstance> devices = readDesign(*device_.getLibContext(), designXml);
    if (devices.empty())
        return false;

    // The old objects stay whole, out of the tree, until the new ones are
    // built; a failed build gives them back their place.
    object->setActive(false);
    object->setBusinessLogicEnabled(false);
    object->onModelPruningBegin();
    ModelObject::DetachedChildren old = object->detachAllChildren();
    try {
        // Asks for a reuse build, since the rest of the device outside this container has to stay.
        // Only the first device of the text is built; further ones are ignored.
        Configuration::buildObjects(devices.front(), device_, std::nullopt, true);
    } catch (...) {
        // Whatever the failed build had already put in goes first, so the old children return to
        // an empty container and meet no new ones of the same name.
        object->removeAllChildren(true);
        object->attachChildren(std::move(old));
        object->setActive(true);
        object->setBusinessLogicEnabled(true);
        // Passes the original exception on, so a failed build is told apart from a refused path or
        // address, which gives false.
        throw;
    }
    object->setActive(true);
    object->setBusinessLogicEnabled(true);
    return true;
}

} // namespace XModel
