/*
 * Runs a device abstraction: a named set of parameters, made from a type's declaration, whose
 * values go to an owner. Setters store a value and pass it through afterSet() to sendParameter(),
 * while read-only parameters are marked changed and reported later by poll(). Sending starts only
 * once sendAllParameters() has made the abstraction active, and it needs an owner. The factory
 * picks who builds an abstraction of a given type, then applies its properties and initialises it.
 */
#include "DeviceAbstraction/DeviceAbstraction.h"

#include "Log/Log.h"

#include "DeviceAbstraction/DAParameterBase.h"
#include "DeviceAbstraction/DeviceAbstractionInterface.h"
#include "DeviceAbstraction/SystemInterfaces.h"
#include "Exceptions/ModelExceptions.h"
#include "Types/ValueTypes.h"
#include "Values/ValueMap.h"

#include <cmath>
#include <limits>
#include <vector>

namespace XModel {

namespace {

// A dimension setting's number as a count: 1 when absent; truncated, 0 or
// less (or no number) counting as 1, as does a number beyond what an
// element number can hold.
std::uint32_t sizeFromProperty(const ValueMap& properties, const std::string& name)
{
    // A setting of 2.9 gives 2, while 0.5 gives 1.
    auto it = properties.find(name);
    if (it == properties.end())
        return 1;
    const double n = it->second.toDouble();
    // Written as a negated comparison so that NaN also lands here. The upper limit must be tested
    // before the cast, as converting a double that does not fit the integer is undefined.
    if (!(n >= 1.0) || n > static_cast<double>(std::numeric_limits<std::int32_t>::max()))
        return 1;
    return static_cast<std::uint32_t>(n);
}

} // namespace

// Properties are layered: the type's declared values first, then those of the context over them.
// The parameters are made last, with the sizes their declaration gives; only resizeParameters()
// applies the size properties.
DeviceAbstraction::DeviceAbstraction(std::int32_t id, std::string name, const DeviceAbstractionInterface& declaration,
                                     const DeviceAbstractionContext* context)
    : id_(id), name_(std::move(name)), typeName_(declaration.getName()), properties_(declaration.properties),
      context_(context)
{
    if (context != nullptr) {
        ValueMap own;
        context->copyProperties(own);
        setProperties(own);
    }
    declaration.createParameters([this](std::unique_ptr<DAParameterBase> parameter) { addParameter(std::move(parameter)); });
}

// An abstraction without context and with id 0, carrying a type name that may differ from the
// declaration's.
DeviceAbstraction::DeviceAbstraction(const DeviceAbstractionInterface& declaration, std::string typeName,
                                     std::string name)
    : DeviceAbstraction(0, std::move(name), declaration, nullptr)
{
    typeName_ = std::move(typeName);
}

DeviceAbstraction::~DeviceAbstraction() = default;

void DeviceAbstraction::clearParameters()
{
    // These two maps hold plain pointers to parameters that parameters_ owns, so they are emptied
    // before the owners go.
    polled_.clear();
    writable_.clear();
    parameters_.clear();
}

// Takes ownership and files the parameter under its id, and also in either polled_ or writable_.
// The choice is made once, here, so id and flags must be final before the call.
void DeviceAbstraction::addParameter(std::unique_ptr<DAParameterBase> parameter)
{
    const std::uint32_t id = parameter->getId();
    // Checked before anything is stored: a duplicate id throws, the new parameter is destroyed and
    // the existing one stays.
    if (parameters_.count(id) != 0)
        throw BadDAParameterException(id);
    // Taken before the move, which leaves the unique_ptr empty.
    DAParameterBase* p = parameter.get();
    parameters_.emplace(id, std::move(parameter));
    (p->isReadOnly() ? polled_ : writable_).emplace(id, p);
}

// Applies the properties that size parameters. A dimension with no property name keeps its present
// value: a 1 x 3 parameter with only a width property set to 4 becomes 4 x 3.
void DeviceAbstraction::resizeParameters()
{
    struct Size {
        DAParameterBase* parameter;
        std::uint32_t width;
        std::uint32_t height;
    };
    std::vector<Size> sizes;
    for (auto& [id, parameter] : parameters_) {
        Size size{parameter.get(), parameter->getWidth(), parameter->getHeight()};
        const bool byWidth = !parameter->getWidthProperty().empty();
        const bool byHeight = !parameter->getHeightProperty().empty();
        if (byWidth)
            size.width = sizeFromProperty(properties_, parameter->getWidthProperty());
        if (byHeight)
            size.height = sizeFromProperty(properties_, parameter->getHeightProperty());
        if (!byWidth && !byHeight)
            continue;
        // Every size is checked, naming the abstraction, before any is made.
        DAParameterBase::checkedCount(size.width, size.height, getPath() + " (" + typeName_ + ")",
                                      parameter->getName());
        sizes.push_back(size);
    }
    // Reached only when all sizes passed, so a refused size leaves the parameters with the
    // dimensions they had.
    for (const Size& size : sizes)
        size.parameter->setDimensions(size.width, size.height);
}

void DeviceAbstraction::sendAllParameters()
{
    // From here on afterSet() sends as well, including for values set while this loop runs.
    active_ = true;
    // A copy: a send may reach code that changes the abstraction.
    const std::map<std::uint32_t, DAParameterBase*> writable = writable_;
    for (auto& [id, parameter] : writable) {
        // Ports are not sent as values.
        if (parameter->isInputPort() || parameter->isOutputPort())
            continue;
        // Goes row by row. The forced send includes controls that do not send on change, so the
        // owner gets a complete picture.
        for (std::uint32_t y = 0; y < parameter->getHeight(); ++y)
            for (std::uint32_t x = 0; x < parameter->getWidth(); ++x)
                sendParameter(*parameter, {static_cast<std::int32_t>(x), static_cast<std::int32_t>(y)}, true);
    }
}

// Reports each marked element of the read-only parameters through updateMeters().
void DeviceAbstraction::poll(std::uint32_t)
{
    for (auto& [id, parameter] : polled_) {
        if (!parameter->hasChanges())
            continue;
        for (std::uint32_t y = 0; y < parameter->getHeight(); ++y)
            for (std::uint32_t x = 0; x < parameter->getWidth(); ++x) {
                const DAParameterIndex index{static_cast<std::int32_t>(x), static_cast<std::int32_t>(y)};
                // The mark is cleared before updateMeters() runs, so one set on this element
                // during that call is kept for the next poll.
                if (parameter->takeChanged(index, true))
                    updateMeters(static_cast<std::int32_t>(id), index);
            }
    }
}

std::shared_future<std::string> DeviceAbstraction::sendCommand(const std::string&, const std::string&)
{
    // A default-made shared_future has no result behind it: callers must test valid() before they
    // wait on it or get from it.
    return {};
}

// Hands one element to the owner. Read-only controls go straight through; the tests for force and
// for never-sent controls, and the flush, apply to writable ones.
bool DeviceAbstraction::sendParameter(DAParameterBase& control, const DAParameterIndex& index, bool force)
{
    if (!control.isReadOnly()) {
        if (!control.sendsOnChange() && !force)
            return false;
        // Reported as done although the owner is not called.
        if (control.isNeverSent())
            return true;
        // Comes before the owner is told about the new value, and the order matters to whatever
        // flush() has pending.
        flush();
    }
    return parentPO().onDeviceAbstractionValue(id_, control.getId(), index, control);
}

// The owner's path followed by a slash and the name. Without an owner it is just "/name", so
// messages can be built before one is set.
std::string DeviceAbstraction::getPath() const
{
    std::string path;
    if (parent_ != nullptr)
        parent_->appendPath(path);
    path += '/';
    path += name_;
    return path;
}

// Throws rather than returning null, so a send without an owner fails with
// ParentPoNotSetException.
DeviceAbstractionOwner& DeviceAbstraction::parentPO() const
{
    if (parent_ == nullptr)
        throw ParentPoNotSetException();
    return *parent_;
}

// Merges: names not in the argument keep their values.
void DeviceAbstraction::setProperties(const ValueMap& properties)
{
    for (const auto& [name, value] : properties)
        setProperty(name, value);
}

void DeviceAbstraction::setProperty(const std::string& name, const AnyValue& value)
{
    properties_[name] = value;
}

AnyValue DeviceAbstraction::getProperty(const std::string& name, const AnyValue& fallback) const
{
    auto it = properties_.find(name);
    return it == properties_.end() ? fallback : it->second;
}

// A mask of 0 selects everything; otherwise one shared bit is enough. The pointers stay owned here
// and end with clearParameters().
std::vector<DAParameterBase*> DeviceAbstraction::getParameters(std::uint32_t flagMask) const
{
    std::vector<DAParameterBase*> selected;
    for (const auto& [id, parameter] : parameters_)
        if (flagMask == 0 || (parameter->getFlags() & flagMask) != 0)
            selected.push_back(parameter.get());
    return selected;
}

// Here all the given bits must be set. With 3, a parameter whose flags are 1 is left out, whereas
// getParameters(3) includes it. The output vector is emptied first.
void DeviceAbstraction::parametersWithFlags(std::uint32_t flags, std::vector<DAParameterBase*>& out) const
{
    out.clear();
    for (const auto& [id, parameter] : parameters_)
        if ((parameter->getFlags() & flags) == flags)
            out.push_back(parameter.get());
}

DAParameterBase& DeviceAbstraction::getParameter(std::uint32_t controlId) const
{
    auto it = parameters_.find(controlId);
    if (it == parameters_.end())
        throw BadDAParameterException(controlId);
    return *it->second;
}

// A linear search by name. addParameter() checks ids but not names, so of two parameters sharing a
// name the first one found wins.
std::uint32_t DeviceAbstraction::parameterId(const std::string& controlName) const
{
    for (const auto& [id, parameter] : parameters_)
        if (parameter->getName() == controlName)
            return id;
    throw BadDAParameterException(controlName);
}

// The common end of the setters. The changed flag doubles as force, so a write that altered
// nothing is sent only for controls that send on change. The result of sending is dropped: callers
// learn whether the value changed, not whether it was delivered.
bool DeviceAbstraction::afterSet(DAParameterBase& control, const DAParameterIndex& index, bool changed)
{
    if (enabled_ && active_)
        sendParameter(control, index, changed);
    return changed;
}

bool DeviceAbstraction::setParameterValue(std::uint32_t controlId, const AnyValue& value,
                                          const DAParameterIndex& index)
{
    DAParameterBase& control = getParameter(controlId);
    // An exact type match is stored as it is, which avoids a detour through double that would lose
    // digits of 64-bit integers above 2^53. Other numbers go through double and the rest through
    // text. A double 2.5 given to an int control thus becomes 3, where setAnyValue() would throw.
    const bool changed = value.getTypeId() == static_cast<int>(control.getType())
                             ? control.setAnyValue(value, index)
                             : (value.isNumeric() ? control.setFromDouble(value.toDouble(), index)
                                                  : control.setFromString(value.toString(), index));
    return afterSet(control, index, changed);
}

bool DeviceAbstraction::setParameterValue(std::uint32_t controlId, double value, const DAParameterIndex& index)
{
    return setParameterNumber(controlId, value, index);
}

// The strict variant: a value of another type throws BadDAParameterTypeException, and nothing is
// sent.
bool DeviceAbstraction::setParameterAnyValue(std::uint32_t controlId, const AnyValue& value,
                                             const DAParameterIndex& index)
{
    DAParameterBase& control = getParameter(controlId);
    return afterSet(control, index, control.setAnyValue(value, index));
}

bool DeviceAbstraction::setParameterNumber(std::uint32_t controlId, double value, const DAParameterIndex& index)
{
    DAParameterBase& control = getParameter(controlId);
    return afterSet(control, index, control.setFromDouble(value, index));
}

bool DeviceAbstraction::setParameterText(std::uint32_t controlId, const std::string& text,
                                         const DAParameterIndex& index)
{
    DAParameterBase& control = getParameter(controlId);
    return afterSet(control, index, control.setFromString(text, index));
}

void DeviceAbstraction::readParameterValue(AnyValue& out, std::uint32_t controlId, const DAParameterIndex& index)
{
    DAParameterBase& control = getParameter(controlId);
    if (control.isReadOnly()) {
        // The mark makes the next poll() report this element too. The value is fetched after
        // flush(), so anything flush() stores is already in the result.
        control.markChanged(index);
        flush();
    }
    out = control.getAnyValue(index);
}

// Marks a read-only element for the next poll(). Writable controls are ignored, since their values
// travel through the setters.
void DeviceAbstraction::onParameterChanged(DAParameterBase& control, const DAParameterIndex& index)
{
    if (!control.isReadOnly())
        return;
    control.markChanged(index);
    flush();
}

void DeviceAbstraction::onParameterChangedById(std::int32_t controlId, const DAParameterIndex& index)
{
    onParameterChanged(parameter(controlId), index);
}

// Writes the parameter count, type name and name, then for each parameter its id, a type byte and
// its own record, and the properties last. The abstraction's own id, its owner and its context are
// not part of the record.
void DeviceAbstraction::serialize(ModelStream& stream) const
{
    stream.writeUInt32(static_cast<std::uint32_t>(parameters_.size()));
    stream.writeString(typeName_);
    stream.writeString(name_);
    for (const auto& [id, parameter] : parameters_) {
        stream.writeUInt32(id);
        stream.writeUInt8(static_cast<std::uint8_t>(parameter->getType()));
        parameter->write(stream);
    }
    writeValueMap(stream, properties_);
}

void DeviceAbstraction::deserialize(ModelStream& stream)
{
    // The old parameters must go first, or addParameter() would refuse records that carry the same
    // ids.
    clearParameters();
    // The count sizes nothing: each parameter is made once its bytes are
    // there, so a count beyond them ends at the stream's end.
    const std::uint32_t count = stream.readUInt32();
    stream.readString(typeName_);
    stream.readString(name_);
    // The id ahead of the type byte is skipped, because the parameter's own record holds it again
    // and addParameter() uses that one.
    for (std::uint32_t i = 0; i < count; ++i) {
        (void)stream.readUInt32();
        const std::uint8_t type = stream.readUInt8();
        // Guards createDAParameter(): an unknown type byte counts as a broken stream.
        if (type >= kValueTypeCount)
            throw ModelStreamReadException();
        std::unique_ptr<DAParameterBase> parameter(createDAParameter(type));
        // Must come before addParameter(), which files the parameter by the id and read-only flag
        // found in this record.
        parameter->read(stream);
        addParameter(std::move(parameter));
    }
    readValueMap(stream, properties_);
}

DeviceAbstractionFactory::DeviceAbstractionFactory(Device* device) : device_(device)
{
    // Not through the virtual call: a derived factory is not built yet.
    DeviceAbstractionFactory::registerSystemInterfaces();
}

void DeviceAbstractionFactory::registerSystemInterfaces()
{
    registerInterface(std::make_unique<DA_SystemSourcesInterface>());
    registerInterface(std::make_unique<DA_SystemSinksInterface>());
    registerInterface(std::make_unique<DA_SourceInterface>());
    registerInterface(std::make_unique<DA_SinkInterface>());
}

DeviceAbstractionFactory::~DeviceAbstractionFactory() = default;

// Registers a type under its declaration's name. A second declaration with the same name replaces
// the first and destroys it, so references from getInterface() to the earlier one end there.
void DeviceAbstractionFactory::registerInterface(std::unique_ptr<DeviceAbstractionInterface> declaration,
                                                 Creator creator)
{
    // Copied out because the declaration is moved away below while the name is still needed as
    // key.
    const std::string name = declaration->getName();
    auto it = declarations_.find(name);
    // Two unique_ptrs hold the same object at this point; releasing the argument prevents a second
    // delete.
    if (it != declarations_.end() && it->second.declaration.get() == declaration.get()) {
        // The very declaration again: it stays, owned once.
        (void)declaration.release();
        it->second.creator = std::move(creator);
        return;
    }
    declarations_[name] = Entry{std::move(declaration), std::move(creator)};
}

// Looks among the registered types first, then asks the added creators in order.
const DeviceAbstractionInterface& DeviceAbstractionFactory::getInterface(const std::string& typeName) const
{
    auto it = declarations_.find(typeName);
    if (it != declarations_.end())
        return *it->second.declaration;
    for (const DeviceAbstractionCreator* creator : creators_)
        if (creator->hasInterface(typeName))
            return creator->getInterface(typeName);
    throw BadDeviceAbstractionTypeException(typeName);
}

// Covers registered types only: one known just to an added creator gives false here, although
// getInterface() finds it.
bool DeviceAbstractionFactory::hasInterface(const std::string& typeName) const
{
    return declarations_.count(typeName) != 0;
}

// Asks the added creators only, so a type that is merely registered gives false even though
// create() can build it.
bool DeviceAbstractionFactory::canCreate(const std::string& typeName, std::int32_t id, const std::string& name,
                                         const DeviceAbstractionContext* context, DeviceAbstractionOwner* owner,
                                         const ValueMap& properties) const
{
    for (const DeviceAbstractionCreator* creator : creators_)
        if (creator->canCreate(typeName, id, name, context, owner, properties))
            return true;
    return false;
}

std::unique_ptr<DeviceAbstraction> DeviceAbstractionFactory::create(const std::string& typeName, std::int32_t id,
                                                                    const std::string& name,
                                                                    const DeviceAbstractionContext* context,
                                                                    DeviceAbstractionOwner* owner,
                                                                    const ValueMap& properties) const
{
    // Added creators come before the registered types, so they can take over a type registered
    // here. The first one that accepts wins, and they alone receive the owner and the properties.
    for (const DeviceAbstractionCreator* creator : creators_)
        if (creator->canCreate(typeName, id, name, context, owner, properties))
            return creator->create(typeName, id, name, context, owner, properties);
    auto it = declarations_.find(typeName);
    // An entry may have no creator function; the plain DeviceAbstraction below then serves the
    // type.
    if (it != declarations_.end() && it->second.creator)
        return it->second.creator(*it->second.declaration, id, name, context);
    return std::make_unique<DeviceAbstraction>(id, name, getInterface(typeName), context);
}

std::size_t DeviceAbstractionFactory::addCreator(DeviceAbstractionCreator* creator)
{
    // Stored as a plain pointer and not owned: the creator has to outlive its use by this factory.
    creators_.push_back(creator);
    return creators_.size();
}

std::unique_ptr<DeviceAbstraction> DeviceAbstractionFactory::create(const std::string& typeName,
                                                                    const std::string& name) const
{
    return create(typeName, 0, name, nullptr, nullptr, ValueMap{});
}

// The full path to a working abstraction: build it, set the owner, apply the properties and
// initialise it.
std::unique_ptr<DeviceAbstraction> DeviceAbstractionFactory::create(const ValueMap& definitionProperties,
                                                                    std::uint32_t bindingIndex,
                                                                    const std::string& name,
                                                                    const std::string& typeName,
                                                                    DeviceAbstractionOwner* owner,
                                                                    const ValueMap& settingsProperties,
                                                                    const DeviceAbstractionContext* context) const
{
    std::unique_ptr<DeviceAbstraction> da =
        create(typeName, static_cast<std::int32_t>(bindingIndex), name, context, owner, settingsProperties);
    // Set ahead of initialize(), so the owner can already be reached from there.
    da->setParentPO(owner);
    // A property the class gives that the type does not declare is read by
    // nothing: mostly a misspelling ("stero"), which leaves the declared one
    // at its default. Said at Warning, with the names the type has; a type
    // that declares none is not judged.
    const ValueMap& declared = getInterface(typeName).properties;
    // Only the definition's properties are compared, not the settings. Names with a dot are passed
    // over without a warning, and an undeclared property is still set below.
    if (!declared.empty())
        for (const auto& [property, value] : definitionProperties)
            if (declared.count(property) == 0 && property.find('.') == std::string::npos) {
                std::string names;
                for (const auto& [known, unused] : declared)
                    names += (names.empty() ? "" : ", ") + known;
                Log::globalMessage(Log::Warning, "DeviceAbstraction",
                                   "Device abstraction " + name + " (" + typeName + ") has no property \"" +
                                       property + "\", which nothing reads; its properties: " + names);
            }
    // Later calls win: with 1 declared by the type, 2 in the definition and 4 in the settings, the
    // abstraction ends up with 4.
    da->setProperties(definitionProperties);
    da->setProperties(settingsProperties);
    // Last, because it has to see the final property values.
    da->initialize();
    return da;
}

} // namespace XModel
