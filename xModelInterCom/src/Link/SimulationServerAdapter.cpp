/*
 * Answers link requests against a device's object tree and publishes parameter changes to
 * subscribers. A request is served only while the device exists and its connection is accepted; it
 * then reads, writes, subscribes or runs a command, and queues its reply under the device's
 * handle. Many failures travel as words inside the reply's value rather than as exceptions.
 * Subscriptions stored by one request are matched later by the change callback, which reads the
 * parameter again in each entry's format. Closing a connection drops its subscriptions, and the
 * device's destruction ends all serving.
 */
#include "Link/SimulationServerAdapter.h"

#include "Address/LocalObjectAddress.h"
#include "Console/QuintrelPathUtils.h"
#include "Exceptions/XModelException.h"
#include "HostRequest.h"
#include "Link/LinkSend.h"
#include "ModelAccessRecords.h"
#include "Object/ExecCommand.h"
#include "Object/ModelObject.h"
#include "Parameters/ParameterBase.h"

#include <iostream>
#include <vector>

namespace XModel {

namespace {

enum PathKind { PathNothing = 0, PathObject = 1, PathParameter = 2, PathAttribute = 3 };

// These words go out as ordinary string values in the place of a result, so a peer knows them only
// by their text.
constexpr const char* kPathUnknown = "path-unknown";
constexpr const char* kWriteOnly = "is-write-only";
constexpr const char* kReadOnly = "is-read-only";
constexpr const char* kNotParameter = "path-not-parameter";

constexpr StringFormat kValueText{0, 6, StringFormat::StripZeros};

// One parameter read in a link value format; an unknown format leaves the
// default value. A write-only parameter answers its error word, so neither a
// read nor a publish of it throws.
AnyValue readParameter(ParameterBase& parameter, std::int32_t format)
{
    if (parameter.isWriteOnly())
        return AnyValue(MString(kWriteOnly));
    switch (format) {
    case FormatVariant: return parameter.getAnyValue(internalAdminAddress, true, false, false);
    case FormatNorm: return AnyValue(parameter.getNormalized(internalAdminAddress, true, false));
    case FormatNumber: return AnyValue(parameter.getNumber(internalAdminAddress, true, false));
    case FormatString:
        return AnyValue(MString(parameter.toString(internalAdminAddress, Interop::defaultTextFormat(), true, false)));
    default: return AnyValue();
    }
}

ModelPath extended(const ModelPath& path, const std::string& segment)
{
    // Works on a copy, so the caller can extend the same path again for the next child or
    // parameter.
    ModelPath out = path;
    out.segments.push_back(segment);
    return out;
}

// For replies that have both a path and a format; the exec reply is built by hand instead.
template <class Reply>
std::shared_ptr<Reply> replyTo(const std::string& path, std::int32_t format)
{
    auto reply = std::make_shared<Reply>();
    reply->path = path;
    reply->format = format;
    return reply;
}

} // namespace

SimulationServerAdapter::SimulationServerAdapter(Device& device, std::int32_t handle)
    : device_(&device), handle_(handle)
{
    device.addDeviceListener(this);
}

SimulationServerAdapter::~SimulationServerAdapter()
{
    // The pointer is null once the device has announced its destruction, and then there is nothing
    // to unregister from.
    if (device_ != nullptr)
        device_->removeDeviceListener(this);
}

QuintrelPathUtils& SimulationServerAdapter::paths()
{
    // Built on first use and kept. The device is dereferenced without a check, so it must still be
    // alive; the request handlers make sure of that through serves().
    if (!paths_)
        paths_ = std::make_unique<QuintrelPathUtils>(*device_);
    return *paths_;
}

bool SimulationServerAdapter::close(std::int32_t connection)
{
    // Only queues the request. The accepted entry and the subscriptions stay until onClose() is
    // called for the connection.
    return enqueueHostRequestClose(handle_, connection);
}

void SimulationServerAdapter::onAccept(std::int32_t connection, std::string source)
{
    accepted_[connection] = std::move(source);
}

void SimulationServerAdapter::onClose(std::int32_t connection)
{
    // Subscribing needs an accepted connection, so one that is not in the map has no subscriptions
    // to drop.
    if (accepted_.erase(connection) == 0)
        return;
    subscriptions_.removeConnection(connection);
}

ValueWithMembers SimulationServerAdapter::readValue(const std::string& path, std::int32_t format)
{
    ValueWithMembers out;
    switch (paths().getPathKind(path)) {
    // An object answers through the members alone, with its whole subtree; the other kinds answer
    // through the single value.
    case PathObject: readObjectMembers(paths().findObject(path), ModelPath(), out.members); break;
    case PathParameter: out.value = readParameter(paths().findParameter(path), format); break;
    case PathAttribute: {
        // Set before the call and again in the handler, so the reply has a text when the lookup
        // writes none, and no half-written one when it throws.
        std::string text = "attribute not found";
        try {
            paths().getParameterAttributeText(path, text);
        } catch (const std::exception&) {
            text = "attribute not found";
        }
        out.value = AnyValue(MString(text));
        break;
    }
    default: out.value = AnyValue(MString(kPathUnknown)); break;
    }
    return out;
}

// Walks the subtree depth first and keys each parameter by its path relative to the object first
// asked for: a parameter Gain in a child "in" is keyed by the segments in and Gain. The requested
// format does not reach here, so members are read the way FormatVariant reads them.
void SimulationServerAdapter::readObjectMembers(ModelObject& object, const ModelPath& relative,
                                                std::map<std::string, AnyValue>& out)
{
    for (ModelObject* child : object.getChildren())
        readObjectMembers(*child, extended(relative, child->getName()), out);
    for (ParameterBase* parameter : object.getParameters()) {
        const std::string name = extended(relative, parameter->getName()).toString(true);
        out[name] = parameter->isWriteOnly() ? AnyValue(MString(kWriteOnly))
                                             : parameter->getAnyValue(internalAdminAddress, true, false, false);
    }
}

AnyValue SimulationServerAdapter::writeParameter(ParameterBase& parameter, std::int32_t format, const AnyValue& value)
{
    if (parameter.isReadOnly())
        return AnyValue(MString(kReadOnly));
    switch (format) {
    case FormatVariant: parameter.setFromAnyValue(value, internalAdminAddress, true, false, false); break;
    case FormatNorm: parameter.setFromNormalized(value.as<double>(), internalAdminAddress, true, false, false); break;
    case FormatNumber: parameter.setFromNumber(value.as<double>(), internalAdminAddress, true, false, false); break;
    case FormatString:
        parameter.setFromString(value.toString(kValueText), internalAdminAddress, true, false, false);
        break;
    // Returns before the read-back, so an unknown format echoes the given value.
    default: return value;
    }
    // Read back rather than echoed, so the reply shows what the parameter holds after the write. A
    // FormatNorm write of 0.5 is answered with getNormalized(), which need not be 0.5; a
    // write-only parameter is written and then answers its word.
    return readParameter(parameter, format);
}

ValueWithMembers SimulationServerAdapter::writeValue(const std::string& path, std::int32_t format,
                                                     const ValueWithMembers& value)
{
    // Starts as a copy of the request, so whatever no case overwrites is echoed. An attribute path
    // writes nothing and gets its own value back.
    ValueWithMembers out = value;
    switch (paths().getPathKind(path)) {
    case PathNothing: return ValueWithMembers(kPathUnknown);
    case PathObject: writeObjectMembers(ModelPath(path), format, out.members); break;
    case PathParameter: out.value = writeParameter(paths().findParameter(path), format, value.value); break;
    default: break;
    }
    return out;
}

void SimulationServerAdapter::writeObjectMembers(const ModelPath& path, std::int32_t format,
                                                 std::map<std::string, AnyValue>& members)
{
    // Each value is replaced by its own outcome under the same key. With members Gain, a
    // parameter, and Nope, which does not exist, Gain is written and read back while Nope becomes
    // path-unknown.
    for (auto& [name, value] : members) {
        const std::string memberPath = extended(path, name).toString();
        switch (paths().getPathKind(memberPath)) {
        case PathNothing: value = AnyValue(MString(kPathUnknown)); break;
        case PathObject: value = AnyValue(MString(kNotParameter)); break;
        case PathParameter: value = writeParameter(paths().findParameter(memberPath), format, value); break;
        default: break;
        }
    }
}

void SimulationServerAdapter::get(std::int32_t connection, const std::string& path, std::int32_t format)
{
    // A request from a connection that is not served gets no reply at all.
    if (!serves(connection))
        return;
    auto reply = replyTo<ICMessageGetRsp>(path, format);
    reply->value = readValue(path, format);
    sendICMessage(handle_, connection, reply);
}

void SimulationServerAdapter::set(std::int32_t connection, const std::string& path, std::int32_t format,
                                  const ValueWithMembers& value)
{
    if (!serves(connection))
        return;
    auto reply = replyTo<ICMessageSetRsp>(path, format);
    reply->value = writeValue(path, format, value);
    sendICMessage(handle_, connection, reply);
}

void SimulationServerAdapter::subscribe(std::int32_t connection, const std::string& path, std::int32_t format)
{
    if (!serves(connection))
        return;
    auto reply = replyTo<ICMessageSubscribeRsp>(path, format);
    reply->value = readValue(path, format);
    const AnyValue unknown{MString(kPathUnknown)};
    // The answer just read decides whether the path exists. Types are compared first, so the
    // values are compared only when both have the same type. A write-only parameter answers a
    // different word and is still subscribed.
    if (reply->value.value.getTypeId() != unknown.getTypeId() || reply->value.value != unknown)
        subscriptions_.add(ModelPath(path), connection, format);
    // Sent whether or not an entry was added, so the peer learns of an unknown path from the
    // value.
    sendICMessage(handle_, connection, reply);
}

void SimulationServerAdapter::unsubscribe(std::int32_t connection, const std::string& path, std::int32_t format)
{
    if (!serves(connection))
        return;
    // Only this connection's own entry goes: another peer's subscription to
    // the same path stays.
    subscriptions_.remove(ModelPath(path), connection, format);
    // The reply carries no value and is sent even if there was no entry to remove.
    sendICMessage(handle_, connection, replyTo<ICMessageUnsubscribeRsp>(path, format));
}

// Looks the command up on the root object only; the path of an exec request is ignored.
std::string SimulationServerAdapter::runExecCommand(const std::string& name, const MDString& args)
{
    ModelObject& root = device_->getRootObject();
    if (!root.hasCommand(name, internalAdminAddress))
        return "error: unknown command";
    try {
        ExecCommand& command = root.getCommand(name, internalAdminAddress);
        std::vector<AnyValue> arguments;
        const auto& declared = command.getArgumentDefinitions();
        // Stops at the shorter list: with three declared arguments and two texts, two are passed
        // on, and surplus texts are dropped. Checking the count is left to the command.
        for (std::size_t i = 0; i < declared.size() && i < args.size(); ++i) {
            AnyValue argument(static_cast<ValueTypeId>(declared[i].type));
            argument.fromString(args[i]);
            arguments.push_back(std::move(argument));
        }
        AnyValue result;
        const bool succeeded = command.execute(arguments, result, LocalObjectAddress(1));
        const std::string text = result.toString(kValueText);
        return succeeded ? text : "error: " + text;
    } catch (const XModelException& e) {
        // Turned into text here, so the exec reply still goes out after an XModelException.
        std::cout << "executeCmd exception! " << e.what() << std::endl;
        return std::string("error: ") + e.what();
    }
}

void SimulationServerAdapter::exec(std::int32_t connection, const std::string&, const std::string& command,
                                   const MDString& args)
{
    if (!serves(connection))
        return;
    auto reply = std::make_shared<ICMessageExecRsp>();
    // This field carries the result text on success too; a failure shows by its "error: " prefix.
    reply->error = runExecCommand(command, args);
    sendICMessage(handle_, connection, reply);
}

void SimulationServerAdapter::onDeviceParameterChanged(Device& device, ModelObject&, ParameterBase& parameter,
                                                       bool changed, const GlobalAddress&)
{
    // Checked before the path is built, so a change costs little while nobody is subscribed.
    if (&device != device_ || !changed || subscriptions_.size() == 0)
        return;
    const ModelPath path(parameter.getPath());
    const std::string text = path.toString(true);
    // Each matching entry gets its own publish, named by the changed parameter's path. Two
    // entries, one in FormatNorm and one in FormatString, lead to two separate reads and two
    // sends.
    subscriptions_.forEachMatch(path, [&](const LinkSubscriptions::Entry& entry) {
        auto publish = replyTo<ICMessagePublish>(text, entry.format);
        publish->value = ValueWithMembers(readParameter(parameter, entry.format));
        sendICMessage(handle_, entry.connection, publish);
    });
}

void SimulationServerAdapter::onDeviceNameChanged(Device& device, const std::string&, const std::string& newName)
{
    if (&device != device_)
        return;
    // Copies the new name into the device's name parameter. If that parameter is absent, or the
    // write throws an XModelException, the rename goes on without it.
    try {
        ParameterBase* name =
            device.getRootObject().findParameterByPath("/configuration/device/name", internalAdminAddress);
        if (name != nullptr)
            name->setFromString(newName, internalAdminAddress, true, false, false);
    } catch (const XModelException&) {
    }
}

void SimulationServerAdapter::onDeviceDestroyed(Device& device)
{
    if (&device == device_) {
        device_ = nullptr;
        // The path helper was built on this device, so it goes together with the pointer. From
        // here serves() is false for every connection, accepted or not.
        paths_.reset();
    }
}

} // namespace XModel
