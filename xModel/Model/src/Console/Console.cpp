/*
 * Implements the console's vocabulary, its device lookup and the translation between objects and
 * path texts. appendObjectPath writes an object's names from the top down; resolvePath cuts a text
 * with splitPath and lets the last element of a ConsolePath look up each component. Model reads go
 * through getInterface, which turns a device number into a ModelInterface. Finished lines arrive
 * in output, which prints them, keeps them, or does both. Callbacks hold a pointer back to the
 * console, so the destructor drops them before the members go.
 */
#include "Console/Console.h"

#include "Console/ConsoleCallback.h"
#include "Console/ConsoleException.h"
#include "Structure/Devices/Device.h"
#include "ModelInterface/ModelInterface.h"
#include "Values/AnyValue.h"

#include <array>
#include <utility>

namespace XModel {

namespace {

// Words in the order the parser tries them; code 5 is a reply word only,
// and codes 20 and 31 have no word.
constexpr std::array<std::pair<std::string_view, std::int32_t>, 29> kVerbs = {{
    {"set", kVerbSet},         {"asyncget", kVerbAsyncGet}, {"bump", kVerbBump},     {"get", kVerbGet},
    {"sub", kVerbSub},         {"unsub", kVerbUnsub},       {"setr", kVerbSetr},     {"subt", kVerbSubt},
    {"subs", kVerbSubs},       {"subr", kVerbSubr},         {"subtr", kVerbSubtr},   {"unsubr", kVerbUnsubr},
    {"exec", kVerbExec},       {"cd", kVerbCd},             {"lc", kVerbLc},         {"ls", kVerbLs},
    {"readr", kVerbReadr},     {"read", kVerbRead},         {"writer", kVerbWriter}, {"write", kVerbWrite},
    {"connect", kVerbConnect}, {"?", kVerbHelp},            {"play", kVerbPlay},     {"pause", kVerbPause},
    {"exit", kVerbExit},       {"create", kVerbCreate},     {"creater", kVerbCreater}, {"delete", kVerbDelete},
    {"deleter", kVerbDeleter},
}};

// The base console's parameter attributes, by name and id, in listing order.
constexpr std::array<std::pair<const char*, std::uint16_t>, 7> kParameterAttributes = {{
    {"StepSize", 2}, {"Min", 3}, {"Max", 4}, {"Instance_Name", 1}, {"Flags", 6}, {"Default", 7},
    {"Instance_Flags", 0xFFFF},
}};

// Shared by both attribute readers, so a listed value and a single read have the same form.
constexpr StringFormat kNumberFormat = StringFormat::valueText();

} // namespace

// The model interface is borrowed, not owned. Both standing paths start at object 1 of the own
// device, and each gets its console before its first element is pushed.
Console::Console(ModelInterface& own, bool keepOutput)
    : own_(&own), ownDevice_(static_cast<std::uint32_t>(own.getDevice().getDeviceId())), keepOutput_(keepOutput)
{
    address_ = std::make_unique<ConsoleAddress>(0, this);
    devices_.emplace(ownDevice_, own_);
    for (ConsolePath& path : standing_) {
        path.setConsole(this);
        path.pushObject(ownDevice_, LocalObjectAddress(1), "Root");
    }
    // The address is built with session 0 and carries the administrator's session only from here
    // on.
    address_->session.number = Session::kAdministrator;
}

Console::~Console()
{
    // Before anything the callbacks might still print through is torn down.
    dropCallbacks();
}

void Console::dropCallbacks()
{
    // Takes begin() afresh each turn, so no iterator is held while a callback's destructor runs.
    for (CallbackMap* map : {&subscriptions_, &pendingReads_})
        while (!map->empty())
            map->erase(map->begin());
}

// The whole word must match, so "setr" is not taken for "set" although "set" stands earlier in the
// table. An empty word gives kVerbUnknown.
std::int32_t Console::parseVerb(std::string_view word) const
{
    for (const auto& [text, code] : kVerbs)
        if (word == text)
            return code;
    return kVerbUnknown;
}

// Not the inverse of parseVerb: code 5, the reply, gives "get", while code 4, the verb "get"
// itself, gives the empty text.
const char* Console::verbWord(std::int32_t code) const
{
    switch (code) {
    case kVerbGetReply:
        return "get";
    case kVerbSetr:
        return "setr";
    case kVerbSub:
        return "sub";
    case kVerbSubr:
        return "subr";
    default:
        return "";
    }
}

void Console::listParameterAttributes(std::uint32_t device, const LocalObjectAddress& parameter,
                                      std::vector<std::string>& names, std::vector<std::string>& values)
{
    ModelInterface& model = getInterface(device);
    // Every value is read before anything is appended, so a failing read
    // leaves both lists as they were.
    std::vector<std::string> texts;
    for (const auto& [name, id] : kParameterAttributes) {
        AnyValue value;
        texts.push_back(model.getParameterAttribute(value, parameter, id, kAdministratorAddress).toString(kNumberFormat));
    }
    for (std::size_t i = 0; i < kParameterAttributes.size(); ++i) {
        names.emplace_back(kParameterAttributes[i].first);
        values.push_back(std::move(texts[i]));
    }
}

bool Console::isParameterAttributeName(const std::string& name) const
{
    for (const auto& entry : kParameterAttributes)
        if (name == entry.first)
            return true;
    return false;
}

// The name goes to the model without a look at the table above; a caller that wants only listed
// names asks isParameterAttributeName first. The text in out is replaced, not extended.
void Console::getParameterAttributeText(std::uint32_t device, const LocalObjectAddress& parameter,
                                        const std::string& name, std::string& out)
{
    AnyValue value;
    out = getInterface(device).getParameterAttributeByName(value, parameter, name, kAdministratorAddress)
              .toString(kNumberFormat);
}

void Console::output(const std::string& line)
{
    // The function runs before the line is kept, so a line whose function throws is not kept.
    if (outputFunction_)
        outputFunction_(line);
    if (keepOutput_)
        kept_.push_back(line);
}

void Console::setOutputFunction(OutputFunction function)
{
    if (&function != &outputFunction_)
        outputFunction_ = std::move(function);
}

// The own device is answered without a map lookup. The reference stays owned by whoever owns the
// device.
ModelInterface& Console::getInterface(std::uint32_t device) const
{
    if (device == ownDevice_)
        return *own_;
    const auto found = devices_.find(device);
    if (found == devices_.end())
        throw XModelException("Device not found");
    return *found->second;
}

void Console::appendObjectPath(const ModelObject& object, std::string& text) const
{
    // Iterative, so a deep tree cannot exhaust the stack: the names are
    // gathered up to the top object and written from there down.
    std::vector<const ModelObject*> chain;
    // The walk stops at object 1 or at an object without a parent, and that object adds no name.
    // With the default texts, Gain inside Mixer below the top gives \\Mixer\Gain\, and the closing
    // separator lets a caller append a member folder directly.
    for (const ModelObject* o = &object; o != nullptr && o->getParent() != nullptr && o->getObjectId() != 1;
         o = o->getParent())
        chain.push_back(o);
    text += rootPrefix_;
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
        text += (*it)->getName();
        text += separator_;
    }
}

std::vector<std::string> Console::splitPath(const std::string& text) const
{
    std::vector<std::string> components;
    std::size_t start = 0;
    if (!rootPrefix_.empty() && text.compare(0, rootPrefix_.size(), rootPrefix_) == 0) {
        components.push_back(rootPrefix_);
        start = rootPrefix_.size();
    }
    while (start < text.size()) {
        const std::size_t end = text.find_first_of(separator_, start);
        if (end == std::string::npos) {
            components.push_back(text.substr(start));
            break;
        }
        components.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return components;
}

void Console::resolvePath(const std::string& text, ConsolePath& path)
{
    const std::vector<std::string> components = splitPath(text);
    path.setConsole(this);
    path.clear();
    if (hasOption(ConsoleOptionDeviceList))
        path.pushDevices(0);
    else
        path.pushObject(ownDevice_, LocalObjectAddress(1), "Root");
    // The root prefix is skipped because the path already has its starting element. Every other
    // component is looked up by the element that is last at that moment, so the order matters. An
    // empty text leaves the starting element alone.
    for (const std::string& component : components)
        if (component != rootPrefix_)
            path.last().findChild(component, path);
}

// The prefix and separator serve both writing and splitting, so a path text written before a
// change may split differently after it.
void Console::setTexts(std::string rootPrefix, std::string separator, std::string quote)
{
    rootPrefix_ = std::move(rootPrefix);
    separator_ = std::move(separator);
    quote_ = std::move(quote);
}

ControlLawStringFormat Console::defaultLawFormat()
{
    return ControlLawStringFormat(6, 0x38001, ControlLawStringFormat::Auto, 0);
}

} // namespace XModel
