/*
 * Turns the changes of one target object into console lines. Construction registers three
 * listeners with the device, and each passes its event on only while the callback is active. The
 * handlers then filter by target, view and read access and build the line. Value lines go through
 * emit, which applies the throttle and one-shot rules, while lines about the enabled state go
 * straight to the console. flushPending is the other half of the throttle and has to be called
 * repeatedly for held lines to appear.
 */
#include "Console/ConsoleCallback.h"

#include "Attributes/AttributeBase.h"
#include "Console/Console.h"
#include "Console/ConsolePathElement.h"
#include "Console/ConsoleValueText.h"
#include "Structure/Devices/Device.h"
#include "ModelInterface/ModelInterface.h"
#include "ParameterCore/ParameterBase.h"

#include <mutex>

namespace XModel {

namespace {

// These views report each parameter of the object; with the others only the parameter at the
// target's index counts.
bool isEveryParameterView(std::int32_t view) { return view >= 12 && view <= 17; }

} // namespace

ConsoleCallback::ConsoleCallback(Console& console, std::string reference, const ConsoleCallbackAddress& target,
                                 bool parameterCallback, Flags flags, const ControlLawStringFormat* format)
    : console_(&console), reference_(std::move(reference)), target_(target), parameterCallback_(parameterCallback),
      flags_(flags)
{
    // Has to come before the registration: from then on another thread may fire a change that
    // reads the format.
    if (format != nullptr)
        format_ = *format;
    registerListeners();
}

// Format and active flag change under one lock, so no line falls between the two. The throttle
// state stays: a throttled callback that has printed since the last idle flush still holds its
// next line back.
void ConsoleCallback::rearm(const ControlLawStringFormat& format)
{
    std::lock_guard<std::recursive_mutex> hold(device_->mutex());
    format_ = format;
    active_ = true;
}

// The listeners capture this, so they must be gone before the members are. The device has to be
// alive still.
ConsoleCallback::~ConsoleCallback()
{
    if (device_ != nullptr)
        device_->removeCallbackClient(this);
}

void ConsoleCallback::registerListeners()
{
    ModelInterface& model = console_->getInterface(target_.device);
    Device& device = model.getDevice();
    ModelObject& object =
        device.getObjectAt(LocalObjectAddress(static_cast<std::int32_t>(target_.objectId)), console_->getAddress());
    // The listeners keep this pointer and use it at each event instead of looking the object up
    // again.
    ModelObject* watched = &object;
    // Under the device's lock, like the removal: the worker may fire while
    // a console subscribes.
    std::lock_guard<std::recursive_mutex> hold(device.mutex());
    ListenerRegistry& registry = device.listeners();
    registry.add<ObjectEvent::ParameterChanged>(
        object, this, [this, watched](ParameterBase& p, bool changed, const GlobalAddress& by) {
            // Tested at each event, because a one-shot callback that has answered stays registered
            // and is only silent until rearm.
            if (active_)
                parameterChanged(*watched, p, changed, by);
        });
    registry.add<ObjectEvent::ParameterAttributeChanged>(
        object, this, [this, watched](ParameterBase& p, std::uint16_t id, const GlobalAddress& by) {
            if (active_)
                parameterAttributeChanged(*watched, p, id, by);
        });
    registry.add<ObjectEvent::AttributeChanged>(object, this,
                                                [this, watched](AttributeBase& a, const GlobalAddress& by) {
                                                    if (active_)
                                                        attributeChanged(*watched, a, by);
                                                });
    device_ = &device;
}

std::string ConsoleCallback::objectPrefix(const ModelObject& object) const
{
    std::string text;
    console_->appendObjectPath(object, text);
    if (console_->hasOption(ConsoleOptionMemberFolders)) {
        text += "PA";
        text += console_->getSeparator();
    }
    return text;
}

void ConsoleCallback::parameterChanged(ModelObject& object, ParameterBase& parameter, bool changed,
                                       const GlobalAddress&)
{
    if (!parameterCallback_)
        return;
    // With changesOnly set, a write that leaves the value as it was is dropped, unless the
    // parameter is an event, where the write itself counts.
    if (!(changed || !flags_.changesOnly || parameter.isEvent()))
        return;
    if (!isEveryParameterView(target_.view) &&
        (parameter.getId() != target_.parameterIndex || object.getObjectId() != target_.objectId))
        return;
    // Access is checked and values are read as the console, not as the originator of the change.
    const GlobalAddress& by = console_->getAddress();
    if (!object.hasAccess(by, ParameterOwner::kRead))
        return;
    const std::string& q = console_->getQuote();
    const LocalObjectAddress address(LocalObjectAddress(static_cast<std::int32_t>(object.getObjectId())),
                                     parameter.getId());
    ModelInterface& model = console_->getInterface(target_.device);
    const bool variantAsNumber = target_.view == 16 || target_.view == 17;
    // Only the values the line shows are read.
    const auto value = [&](int which) {
        return " " + q + consoletext::readOne(model, address, by, format_, which, variantAsNumber) + q;
    };
    const auto all = [&] { return value(1) + value(2) + value(3) + value(4); };
    const std::string name = parameter.getName();

    std::string line = flags_.publish ? "pub" : console_->verbWord(kVerbGetReply);
    line += " " + q;
    // Views 0 to 5 name the parameter by the subscriber's own reference, and view 0 shows the same
    // value as view 1. Views 12 to 17 cover many parameters, so the line spells out the path. View
    // 14, for instance, adds its view name and shows value 14 - 12 = 2; views 5 and 17 show all
    // four values.
    switch (target_.view) {
    case 0:
    case 1:
    case 2:
    case 3:
    case 4:
        line += reference_ + q + value(target_.view == 0 ? 1 : target_.view);
        break;
    case 5:
        line += reference_ + q + all();
        break;
    case 12:
        line += objectPrefix(object) + name + q + value(1);
        break;
    case 13:
    case 14:
    case 15:
    case 16:
        line += objectPrefix(object) + name + console_->getSeparator() +
                consoleViewName(static_cast<std::uint32_t>(target_.view)) + q + value(target_.view - 12);
        break;
    case 17:
        line += objectPrefix(object) + name + console_->getSeparator() + "*" + q + all();
        break;
    default:
        line += objectPrefix(object) + name;
        break;
    }
    line += "\n";
    emit(std::move(line));
}

void ConsoleCallback::parameterAttributeChanged(ModelObject& object, ParameterBase& parameter,
                                                std::uint16_t attributeId, const GlobalAddress&)
{
    if (parameter.getId() != target_.parameterIndex || attributeId != 0xFFFF ||
        !object.hasAccess(console_->getAddress(), ParameterOwner::kRead))
        return;
    const std::string& q = console_->getQuote();
    // Bypasses emit, so the throttle does not hold this line and it does not use up a one-shot
    // answer.
    console_->output("set " + q + objectPrefix(object) + parameter.getName() + console_->getSeparator() + "Enabled" +
                     q + " " + q + (parameter.isEnabled() ? "true" : "false") + q + "\n");
}

void ConsoleCallback::attributeChanged(ModelObject& object, AttributeBase& attribute, const GlobalAddress&)
{
    if (parameterCallback_ || attribute.getId() != target_.attributeId ||
        !object.hasAccess(console_->getAddress(), ParameterOwner::kRead))
        return;
    const std::string& q = console_->getQuote();
    std::string path;
    console_->appendObjectPath(object, path);
    emit(std::string(flags_.publish ? "set" : "get") + " " + q + path + "AT" + console_->getSeparator() +
         attribute.getName() + q + " " + q + attribute.getValueText() + q + "\n");
}

void ConsoleCallback::emit(std::string line)
{
    // Only the newest line survives. If A, B and C arrive between two flushes, A prints at once, C
    // replaces B, and the next flush prints C.
    if (emitted_ && flags_.throttled) {
        pending_ = std::move(line);
        return;
    }
    emitted_ = true;
    // Cleared before the output, so a change made by the output function gets no second answer and
    // a rearm from there is not undone afterwards.
    if (flags_.oneShot)
        active_ = false;
    // The output function may destroy this callback: nothing of it is
    // touched after the call.
    Console* console = console_;
    console->output(line);
}

void ConsoleCallback::flushPending()
{
    // emitted_ stays true after a held line goes out, so lines keep being spaced by the flushes.
    // Only a flush that finds nothing held lets the next line through at once.
    if (emitted_ && flags_.throttled && !pending_.empty()) {
        std::string line = std::move(pending_);
        // A moved-from string has no guaranteed content, and leftover text would be printed again
        // at the next flush.
        pending_.clear();
        Console* console = console_;
        console->output(line);
        return;
    }
    emitted_ = false;
}

} // namespace XModel
