/*
 * Carries out operations on one device's model, each given as an address and an originator. The
 * resolvers run the check hook first and then ask the device for the object, parameter or
 * attribute; the public methods forward the call to what they get back. Nothing found is kept
 * between calls, so each operation looks its target up again. Methods with an out argument of a
 * single value or address fill it and return the same reference, while the listings add to the
 * container they are given.
 */
#include "ModelInterface/ModelInterface.h"

#include "Attributes/AttributeBase.h"
#include "DeviceAbstraction/DAParameterBase.h"
#include "DeviceAbstraction/DeviceAbstraction.h"
#include "Exceptions/ModelExceptions.h"
#include "Structure/Devices/Device.h"
#include "Structure/Commands/ExecCommand.h"
#include "ParameterCore/ParameterBase.h"

namespace XModel {

namespace {

// The binding numbers of an object's device abstractions, in ascending
// order. Numbers can have holes, so the walk stops once every bound
// abstraction has been met.
std::vector<std::uint32_t> bindingNumbers(const ModelObject& object)
{
    std::vector<std::uint32_t> out;
    const std::size_t bound = object.deviceAbstractions().abstractions().size();
    // With abstractions bound at 0 and 3, the size is 2: 0 is kept, 1 and 2 throw and are skipped,
    // 3 is kept and the loop ends. An object with none never enters the loop, and the limit of
    // 65536 numbers ends the walk in any case.
    for (std::uint32_t i = 0; out.size() < bound && i < (1u << 16); ++i) {
        try {
            // Called only to see whether it throws; any other exception leaves the function.
            object.deviceAbstractions().at(i);
            out.push_back(i);
        } catch (const BadDeviceAbstractionException&) {
        }
    }
    return out;
}

// Writes the address of a member of the object field by field, since
// assigning an address copies only its object id.
LocalObjectAddress& setMemberAddress(LocalObjectAddress& out, const LocalObjectAddress& object, std::uint32_t member)
{
    out.objectId = object.objectId;
    out.member = member;
    return out;
}

} // namespace

ModelInterface& modelInterfaceOf(const Device& device)
{
    // The pointer form of the cast gives null for another kind of facade, which allows an
    // exception that names the device instead of std::bad_cast.
    auto* facade = dynamic_cast<ModelInterface*>(&device.facade());
    if (facade == nullptr)
        throw XModelException("The facade of device \"" + device.getDeviceName() + "\" is not a ModelInterface");
    return *facade;
}

// Without a hook from the caller, check_ points at the object's own member, so it can be used
// without a null test. A hook that is passed in is not owned and must outlive the facade.
ModelInterface::ModelInterface(Device* device, ModelInterfaceDebugAssertion* check)
    : device_(device), check_(check ? check : &embeddedCheck_)
{
}

ModelInterface::~ModelInterface() = default;

ModelObject& ModelInterface::object(const LocalObjectAddress& a, const GlobalAddress& by)
{
    // Runs before the lookup, so the hook also sees addresses that the device then rejects.
    check_->check(a, by);
    return device_->getObjectAt(a, by);
}

ParameterBase& ModelInterface::parameter(const LocalObjectAddress& a, const GlobalAddress& by)
{
    check_->check(a, by);
    return device_->getParameterAt(a, by);
}

AttributeBase& ModelInterface::attribute(const LocalObjectAddress& a, const GlobalAddress& by)
{
    check_->check(a, by);
    return device_->getAttributeAt(a, by);
}

// Goes through object(), which runs the hook, and then reads the member field as a binding number.
DeviceAbstraction& ModelInterface::abstraction(const LocalObjectAddress& a, const GlobalAddress& by)
{
    return object(a, by).deviceAbstractions().at(a.member);
}

// Runs the change between two reads of the value and answers whether they differ. A parameter at
// 10 that is stepped against its end stop reads 10 both times, which gives false. An exception
// from the change passes through and no answer is given.
template <class Change> bool ModelInterface::changeOf(ParameterBase& p, Change change)
{
    // Must be read before the change and kept as a copy, or there would be nothing to compare
    // with. Both reads use the same originator and options, so a difference comes from the value
    // and not from the way it was read.
    const AnyValue before = p.getAnyValue(kAdministratorAddress, {.force = true, .skipOwnerHook = true});
    change();
    return p.getAnyValue(kAdministratorAddress, {.force = true, .skipOwnerHook = true}) != before;
}

bool ModelInterface::stepParameter(const LocalObjectAddress& a, std::int32_t steps, const GlobalAddress& by,
                                   bool force)
{
    ParameterBase& p = parameter(a, by);
    // The lambda captures by reference, which holds because changeOf calls it before returning.
    return changeOf(p, [&] { p.stepBy(steps, by, {.notify = true, .force = force}); });
}

bool ModelInterface::bumpParameterNormalized(const LocalObjectAddress& a, double delta, const GlobalAddress& by,
                                             bool force)
{
    ParameterBase& p = parameter(a, by);
    return changeOf(p, [&] { p.bumpNormalized(delta, by, {.notify = true, .force = force}); });
}

bool ModelInterface::bumpParameterNumber(const LocalObjectAddress& a, double delta, const GlobalAddress& by,
                                         bool force)
{
    ParameterBase& p = parameter(a, by);
    return changeOf(p, [&] { p.bumpNumber(delta, by, {.notify = true, .force = force}); });
}

bool ModelInterface::bumpParameterFromString(const LocalObjectAddress& a, const std::string& text,
                                             const GlobalAddress& by, bool force)
{
    ParameterBase& p = parameter(a, by);
    // The answer comes from comparing values only, so false does not tell why the value stayed as
    // it was.
    return changeOf(p, [&] { p.bumpFromString(text, by, {.notify = true, .force = force}); });
}

bool ModelInterface::setParameterValue(const LocalObjectAddress& a, const AnyValue& value, const GlobalAddress& by,
                                       bool force)
{
    // Unlike the steps and bumps, this hands on the setter's own answer, so setting the value
    // already present is not reported as false by any comparison here.
    return parameter(a, by).setFromAnyValue(value, by, {.notify = true, .force = force});
}

bool ModelInterface::setParameterNormalized(const LocalObjectAddress& a, double x, const GlobalAddress& by,
                                            bool force)
{
    parameter(a, by).setFromNormalized(x, by, {.notify = true, .force = force});
    // Reached whenever the setter returns, so only an exception tells the caller of a failure.
    return true;
}

bool ModelInterface::setParameterFromString(const LocalObjectAddress& a, const std::string& text,
                                            const GlobalAddress& by, bool force)
{
    return parameter(a, by).setFromString(text, by, {.notify = true, .force = force});
}

bool ModelInterface::setParameterNumber(const LocalObjectAddress& a, double x, const GlobalAddress& by, bool force)
{
    // As with the normalized setter, true means just that no exception was thrown.
    parameter(a, by).setFromNumber(x, by, {.notify = true, .force = force});
    return true;
}

void ModelInterface::setParameterEnabled(const LocalObjectAddress& a, bool enabled, const GlobalAddress& by)
{
    parameter(a, by).setEnabled(enabled, by);
}

void ModelInterface::setParameterAttributeByName(const LocalObjectAddress& a, const std::string& name,
                                                 const AnyValue& value, const GlobalAddress& by)
{
    parameter(a, by).setAttributeByName(name, value, by);
}

void ModelInterface::setParameterAttribute(const LocalObjectAddress& a, std::uint16_t id, const AnyValue& value,
                                           const GlobalAddress& by)
{
    parameter(a, by).setAttribute(id, value, by);
}

AnyValue& ModelInterface::parseParameterValue(AnyValue& out, const LocalObjectAddress& a, const std::string& text,
                                              const GlobalAddress& by)
{
    // The parsed value goes to out alone; no setter is called on the parameter.
    out = parameter(a, by).valueFromString(text);
    return out;
}

AnyValue& ModelInterface::getParameterAttributeByName(AnyValue& out, const LocalObjectAddress& a,
                                                      const std::string& name, const GlobalAddress& by)
{
    out = parameter(a, by).getAttributeByName(name);
    return out;
}

AnyValue& ModelInterface::getParameterAttribute(AnyValue& out, const LocalObjectAddress& a, std::uint16_t id,
                                                const GlobalAddress& by)
{
    out = parameter(a, by).getAttribute(id);
    return out;
}

int ModelInterface::getParameterType(const LocalObjectAddress& a, const GlobalAddress& by)
{
    // Callers get the type enumeration as a plain integer.
    return static_cast<int>(parameter(a, by).getType());
}

const EnumList& ModelInterface::getEnumList(const LocalObjectAddress& a, const GlobalAddress& by)
{
    return parameter(a, by).getEnumList();
}

std::string& ModelInterface::getParameterName(std::string& out, const LocalObjectAddress& a, const GlobalAddress& by)
{
    out = parameter(a, by).getName();
    return out;
}

std::string& ModelInterface::formatParameterValue(std::string& out, const LocalObjectAddress& a,
                                                  const AnyValue& value, const GlobalAddress& by,
                                                  const ControlLawStringFormat& format)
{
    // Formats the value passed in, not the one the parameter holds, so a caller can show a value
    // before setting it.
    out = parameter(a, by).formatAnyValue(value, format);
    return out;
}

AnyValue& ModelInterface::getParameterValue(AnyValue& out, const LocalObjectAddress& a, const GlobalAddress& by)
{
    // The originator serves only to find the parameter; the value itself is read as the
    // administrator. Of the value reads in this class, this is the one that asks for a read
    // notification.
    out = parameter(a, by).getAnyValue(kAdministratorAddress, {.notifyRead = true});
    return out;
}

double ModelInterface::getParameterNormalized(const LocalObjectAddress& a, const GlobalAddress& by)
{
    // Default read options, so no read notification is requested here, nor in the text and number
    // reads below.
    return parameter(a, by).getNormalized(kAdministratorAddress, {});
}

std::string& ModelInterface::getParameterText(std::string& out, const LocalObjectAddress& a, const GlobalAddress& by,
                                              const ControlLawStringFormat& format)
{
    out = parameter(a, by).toString(kAdministratorAddress, format, {});
    return out;
}

double ModelInterface::getParameterNumber(const LocalObjectAddress& a, const GlobalAddress& by)
{
    return parameter(a, by).getNumber(kAdministratorAddress, {});
}

bool ModelInterface::isParameterEnabled(const LocalObjectAddress& a, const GlobalAddress& by)
{
    return parameter(a, by).isEnabled();
}

bool ModelInterface::isParameterReadOnly(const LocalObjectAddress& a, const GlobalAddress& by)
{
    return parameter(a, by).isReadOnly();
}

bool ModelInterface::isParameterSensor(const LocalObjectAddress& a, const GlobalAddress& by)
{
    return parameter(a, by).isSensor();
}

bool ModelInterface::isParameterWriteOnly(const LocalObjectAddress& a, const GlobalAddress& by)
{
    return parameter(a, by).isWriteOnly();
}

void ModelInterface::requestSensorUpdate(const LocalObjectAddress& a, const GlobalAddress& by)
{
    ModelObject& owner = object(a, by);
    // The parameter is fetched from the device directly, since object() has already run the hook
    // for this address and parameter() would run it a second time.
    owner.requestSensorUpdate(device_->getParameterAt(a, by));
}

MemberRef& ModelInterface::findMember(MemberRef& out, const LocalObjectAddress& a, const std::string& name,
                                      const GlobalAddress& by)
{
    ModelObject& owner = object(a, by);
    // The object's own lookup comes first, so a member of another kind hides a device abstraction
    // with the same name. If neither lookup finds the name, out holds the none reference and
    // nothing is thrown for it here.
    out = owner.findMember(name, MemberKind::Any, by);
    // Device abstractions are bound by name beside the other members.
    if (out.isNone() && owner.deviceAbstractions().has(name))
        out = MemberRef{MemberKind::Binding, &owner.deviceAbstractions().named(name)};
    return out;
}

LocalObjectAddress& ModelInterface::getAttributeAddress(LocalObjectAddress& out, const LocalObjectAddress& a,
                                                        const std::string& name, const GlobalAddress& by)
{
    // Looked up before out is written, so an exception leaves out untouched, and out may be the
    // same address object as the input.
    const std::uint16_t id = object(a, by).getAttributeId(name);
    return setMemberAddress(out, a, id);
}

std::string& ModelInterface::getAttributeName(std::string& out, const LocalObjectAddress& a, const GlobalAddress& by)
{
    out = attribute(a, by).getName();
    return out;
}

std::string& ModelInterface::getAttributeText(std::string& out, const LocalObjectAddress& a, const GlobalAddress& by)
{
    out = attribute(a, by).getValueText();
    return out;
}

void ModelInterface::setObjectAttributeFromText(const LocalObjectAddress& a, const std::string& text,
                                                const GlobalAddress& by)
{
    ModelObject& owner = object(a, by);
    // Write access is tested on the object before the text is passed on, so a caller without it
    // changes nothing.
    if (!owner.hasAccess(by, ParameterOwner::kWrite))
        throw SecurityException("User cannot change attribute");
    // Attribute ids have 16 bits, so only the low half of the member field counts: 0x10005 would
    // select attribute 5.
    owner.setAttributeFromText(static_cast<std::uint16_t>(a.member & 0xFFFF), text, by);
}

LocalObjectAddress& ModelInterface::getDeviceAbstractionAddress(LocalObjectAddress& out, const LocalObjectAddress& a,
                                                                const std::string& name, const GlobalAddress& by)
{
    ModelObject& owner = object(a, by);
    // An address needs a number, but the lookup by name gives only the abstraction. The loop
    // therefore searches the bound numbers for the one that leads to this same instance, comparing
    // pointers and not names.
    const DeviceAbstraction* wanted = &owner.deviceAbstractions().named(name);
    for (std::uint32_t n : bindingNumbers(owner))
        if (&owner.deviceAbstractions().at(n) == wanted) {
            // The numbers stay below 65536, so the cast cannot change them. If one abstraction is
            // bound at several numbers, the lowest is returned.
            return setMemberAddress(out, a, static_cast<std::int32_t>(n));
        }
    // Reached only when the name is known but no number within the walk leads to that abstraction.
    throw BadDeviceAbstractionException(0, name, "NOT FOUND");
}

std::string& ModelInterface::getDeviceAbstractionName(std::string& out, const LocalObjectAddress& a,
                                                      const GlobalAddress& by)
{
    // The binding keeps the abstraction's name; a number bound to nothing
    // has no name.
    out.clear();
    // Only the exception for a bad abstraction becomes an empty name; other exceptions from
    // resolving the address still reach the caller. Clearing out first keeps an old text from
    // passing for the answer.
    try {
        out = abstraction(a, by).getName();
    } catch (const BadDeviceAbstractionException&) {
    }
    return out;
}

DAParameterIndex& ModelInterface::getDAParameterIndex(DAParameterIndex& out, const LocalObjectAddress& a,
                                                      std::uint32_t id, const GlobalAddress& by)
{
    const DAParameterBase& p = abstraction(a, by).getParameter(id);
    // The result is the extent of the parameter, width in x and height in y, and not the position
    // of an element.
    out.x = static_cast<std::int32_t>(p.getWidth());
    out.y = static_cast<std::int32_t>(p.getHeight());
    return out;
}

void ModelInterface::listDAParameterIds(const LocalObjectAddress& a, std::vector<std::uint32_t>& ids,
                                        const GlobalAddress& by)
{
    // Ids are added behind those already in the vector, so a caller that reuses it must clear it
    // first.
    for (const DAParameterBase* p : abstraction(a, by).getParameters(0))
        ids.push_back(p->getId());
}

std::string& ModelInterface::getDAParameterName(std::string& out, const LocalObjectAddress& a, std::uint32_t id,
                                                const GlobalAddress& by)
{
    out = abstraction(a, by).getParameter(id).getName();
    return out;
}

AnyValue& ModelInterface::getDAParameterValue(AnyValue& out, const LocalObjectAddress& a, std::uint32_t id,
                                              const DAParameterIndex& index, const GlobalAddress& by)
{
    DeviceAbstraction& da = abstraction(a, by);
    DAParameterBase& p = da.getParameter(id);
    // A change the device reported and nobody read yet is taken now.
    p.takeChanged(index, true);
    // Has to follow takeChanged, or out could miss the change that was just taken.
    out = p.getAnyValue(index);
    return out;
}

void ModelInterface::listCommands(const LocalObjectAddress& a, std::map<std::string, ExecCommand*>& out,
                                  const GlobalAddress& by)
{
    // The object is resolved with the caller's originator here, and the same originator goes on to
    // the listing.
    object(a, by).listCommands(out, by);
}

std::string& ModelInterface::getObjectName(std::string& out, const LocalObjectAddress& a, const GlobalAddress& by)
{
    out = object(a, by).getName();
    return out;
}

void ModelInterface::listAttributeIds(const LocalObjectAddress& a, std::vector<std::uint16_t>& out,
                                      const GlobalAddress& by)
{
    // Finding the object as the administrator means the caller's rights do not decide whether it
    // is found; the originator still goes to the object with the request for the ids.
    object(a, kAdministratorAddress).getAttributeIds(out, by);
}

void ModelInterface::listDeviceAbstractions(const LocalObjectAddress& a, std::vector<std::uint32_t>& out)
{
    // Takes no originator, so the numbers listed are the same for every caller. They are added
    // behind what out already holds, in ascending order.
    const std::vector<std::uint32_t> numbers = bindingNumbers(object(a, kAdministratorAddress));
    out.insert(out.end(), numbers.begin(), numbers.end());
}

void ModelInterface::listChildIds(const LocalObjectAddress& a, std::vector<std::uint32_t>& out,
                                  const GlobalAddress& by)
{
    object(a, kAdministratorAddress).getChildIds(out, by);
}

void ModelInterface::listParameterIds(const LocalObjectAddress& a, std::vector<std::uint16_t>& out,
                                      const GlobalAddress& by)
{
    object(a, kAdministratorAddress).getParameterIds(out, by);
}

LocalObjectAddress& ModelInterface::getParameterAddress(LocalObjectAddress& out, const LocalObjectAddress& a,
                                                        const std::string& name, const GlobalAddress& by)
{
    // The administrator finds the object, but the name is looked up for the caller. The index is
    // complete before out is written, so out is unchanged if the lookup throws.
    const std::uint16_t index = object(a, kAdministratorAddress).getParameterIndex(name, by);
    return setMemberAddress(out, a, index);
}

} // namespace XModel
