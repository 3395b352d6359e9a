// Reads, writes and subscriptions of the value-bearing path elements.
#include "Console/Console.h"
#include "Console/ConsoleCallback.h"
#include "Console/ConsolePathElement.h"
#include "Console/ConsoleValueText.h"
#include "ModelInterface/ModelInterface.h"
#include "Values/ModelTypeFactory.h"

#include <cstdio>

namespace XModel {

namespace {

using consoletext::parseInt;

// Fixed notation with six decimals, so 2.5 becomes "2.500000".
std::string printed(double x)
{
    // Large enough for the longest double: 309 digits, sign, point, six decimals and the null come
    // to 318 characters.
    char buffer[400];
    std::snprintf(buffer, sizeof buffer, "%f", x);
    return buffer;
}

// The text is applied on top of the console's default format; an empty text leaves that default as
// it is.
ControlLawStringFormat formatFrom(const std::string& text)
{
    ControlLawStringFormat format = Console::defaultLawFormat();
    if (!text.empty())
        format.fromString(text);
    return format;
}

std::string quoted(const Console& console, const std::string& text) { return console.getQuote() + text + console.getQuote(); }

// Inserts a subscription under its key unless one is there already: a
// second subscribe keeps the first one and its format.
void addSubscription(Console& console, const std::string& reference, const ConsoleCallbackAddress& key,
                     bool parameterCallback, ConsoleCallback::Flags flags, const ControlLawStringFormat* format)
{
    Console::CallbackMap& map = console.subscriptions();
    // Tested up front because the argument of emplace is built before the map looks for the key,
    // which would create a second callback just to destroy it.
    if (map.count(key) != 0)
        return;
    map.emplace(key, std::make_unique<ConsoleCallback>(console, reference, key, parameterCallback, flags, format));
}

void removeSubscription(Console& console, const ConsoleCallbackAddress& key)
{
    // Taken out of the map first, so the map is whole while the callback
    // unregisters.
    Console::CallbackMap& map = console.subscriptions();
    const auto found = map.find(key);
    // Unsubscribing something that was not subscribed is harmless and does nothing.
    if (found == map.end())
        return;
    std::unique_ptr<ConsoleCallback> callback = std::move(found->second);
    map.erase(found);
}

// Without a subscription under this key there is nothing held back, and the call does nothing.
void flushSubscription(Console& console, const ConsoleCallbackAddress& key)
{
    const auto found = console.subscriptions().find(key);
    if (found != console.subscriptions().end())
        found->second->flushPending();
}

// Arms a one-shot read: the answer comes as a "get" line at the next change.
void readAsync(Console& console, ModelInterface& model, const LocalObjectAddress& parameter,
               const ConsoleCallbackAddress& key, const std::string& view)
{
    // A map apart from the subscriptions, so a one-shot read and a standing subscription can exist
    // under the same key.
    Console::CallbackMap& map = console.pendingReads();
    const ControlLawStringFormat format = formatFrom(view);
    const auto found = map.find(key);
    if (found == map.end()) {
        map.emplace(key, std::make_unique<ConsoleCallback>(console, std::string(), key, true,
                                                           ConsoleCallback::Flags{false, false, true, false}, &format));
        // Requested after the callback is in the map, so that it is in place before the sensor can
        // deliver its answer.
        model.requestSensorUpdate(parameter, console.getAddress());
        return;
    }
    // A read for this key exists already, so its callback is armed again with the new format; two
    // reads of one parameter share one callback.
    found->second->rearm(format);
    model.requestSensorUpdate(parameter, kAdministratorAddress);
}

// Builds the key from the element's own state and not from the reference or format, so unsubscribe
// finds what subscribe stored even after the path was resolved again. Callers pass 0 for fields
// that do not apply: Gain itself has view 0, its Norm view has view 3, and both have attribute id
// 0.
ConsoleCallbackAddress keyOf(const ConsolePathElement& element, std::uint16_t parameterIndex, std::uint16_t attributeId,
                             std::int32_t view)
{
    ConsoleCallbackAddress key;
    key.objectId = static_cast<std::uint32_t>(element.getAddress().objectId);
    key.device = element.getDevice();
    key.parameterIndex = parameterIndex;
    key.attributeId = attributeId;
    key.view = view;
    return key;
}

} // namespace

// One parameter.

ConsoleCallbackAddress ParameterPathElement::key() const { return keyOf(*this, getParameterIndex(), 0, 0); }

// view is either one of the words string, number, norm and variant or, failing those, a law format
// for the text. A direct read appends the quoted result to out; an asynchronous one leaves out
// untouched, as the answer arrives later through the callback.
void ParameterPathElement::getValueText(const std::string& reference, bool async, std::string& out,
                                        const std::string& view)
{
    ModelInterface& model = interface();
    const GlobalAddress& by = console_->getAddress();
    if (async) {
        readAsync(*console_, model, address_, key(), view);
        (void)reference;
        return;
    }
    const ControlLawStringFormat format = formatFrom(view);
    // A sensor is asked for an update before its value is read below.
    if (model.isParameterSensor(address_, by))
        model.requestSensorUpdate(address_, by);
    std::string text;
    // Here view is the keyword and not a format, hence the default law format.
    if (view == "string")
        model.getParameterText(text, address_, by, Console::defaultLawFormat());
    else if (view == "number")
        text = printed(model.getParameterNumber(address_, by));
    else if (view == "norm")
        text = printed(model.getParameterNormalized(address_, by));
    else if (view == "variant") {
        AnyValue value;
        text = model.getParameterValue(value, address_, by).toString(consoletext::kNumberFormat);
    } else
        model.getParameterText(text, address_, by, format);
    out += quoted(*console_, text);
}

// The view has to be named: an empty or unknown one sets nothing and returns false.
bool ParameterPathElement::setFromText(const std::string& text, const std::string& view)
{
    ModelInterface& model = interface();
    const GlobalAddress& by = console_->getAddress();
    if (view == "variant") {
        // Created with the parameter's own type, so that fromString reads the text as that type.
        AnyValue value(static_cast<ValueTypeId>(model.getParameterType(address_, by)));
        value.fromString(text);
        return model.setParameterValue(address_, value, by, false);
    }
    if (view == "string")
        return model.setParameterFromString(address_, text, by, false);
    // "norm" and "normalized" mean the same; comparing with "number" is enough to tell the two
    // scales apart.
    if (view == "norm" || view == "normalized" || view == "number")
        return consoletext::setNumberText(model, address_, text, view != "number", by);
    return false;
}

// The namespace must be written out, because inside the class the plain name finds this method and
// hides the free function.
void ParameterPathElement::flushSubscription() { XModel::flushSubscription(*console_, key()); }

void ParameterPathElement::subscribe(const std::string& reference, bool throttled, const std::string& format)
{
    const ControlLawStringFormat f = formatFrom(format);
    addSubscription(*console_, reference, key(), true, {throttled, true, false, true}, &f);
}

void ParameterPathElement::unsubscribe() { removeSubscription(*console_, key()); }

// One view of a parameter.

ConsoleCallbackAddress ParameterValuePathElement::key() const
{
    // With the view in the key, Gain\Min and Gain\Norm can be subscribed side by side.
    return keyOf(*this, getParameterIndex(), 0, static_cast<std::int32_t>(view_));
}

// What is read depends on view_; the view argument only supplies the law format, which affects the
// string text alone or within kViewAll. A code without a case, such as kViewDeveloper, appends
// nothing.
void ParameterValuePathElement::getValueText(const std::string& reference, bool async, std::string& out,
                                             const std::string& view)
{
    ModelInterface& model = interface();
    if (async) {
        readAsync(*console_, model, address_, key(), view);
        (void)reference;
        return;
    }
    const GlobalAddress& by = kAdministratorAddress;
    const ControlLawStringFormat format = formatFrom(view);
    const auto attributeText = [&](const char* name) { return consoletext::lawAttributeText(model, address_, name, by); };
    // The same words the write side uses: setFromText compares the text for kViewEnabled with
    // "true".
    const auto flag = [](bool on) { return std::string(on ? "true" : "false"); };
    switch (view_) {
    case kViewString:
    case kViewNumber:
    case kViewNorm:
    case kViewVariant:
    case kViewAll:
        // Relies on the view codes 1 to 4 being equal to readOne's numbers. For kViewNorm only the
        // pass with which at 3 appends; for kViewAll all four do, each quoted, with a space before
        // the second, third and fourth.
        for (int which = 1; which <= 4; ++which)
            if (view_ == kViewAll || static_cast<int>(view_) == which)
                out += (view_ == kViewAll && which > 1 ? " " : "") +
                       quoted(*console_, consoletext::readOne(model, address_, by, format, which, false));
        return;
    case kViewMin:
        out += quoted(*console_, attributeText("Min"));
        return;
    case kViewMax:
        out += quoted(*console_, attributeText("Max"));
        return;
    case kViewStepSize:
        out += quoted(*console_, attributeText("StepSize"));
        return;
    case kViewEnabled:
        out += quoted(*console_, flag(model.isParameterEnabled(address_, by)));
        return;
    case kViewSensor:
        out += quoted(*console_, flag(model.isParameterSensor(address_, by)));
        return;
    case kViewReadonly:
        out += quoted(*console_, flag(model.isParameterReadOnly(address_, by)));
        return;
    case kViewType:
        out += quoted(*console_, ModelTypeFactoryBase::getTypeName(
                                     static_cast<std::uint32_t>(model.getParameterType(address_, by))));
        return;
    default:
        return;
    }
}

// The view argument is ignored, since view_ already decides. Type, sensor, read-only and the
// combined view have no case and return false.
bool ParameterValuePathElement::setFromText(const std::string& text, const std::string&)
{
    ModelInterface& model = interface();
    const GlobalAddress& by = console_->getAddress();
    switch (view_) {
    case kViewString:
        return model.setParameterFromString(address_, text, by, false);
    case kViewNumber:
    case kViewNorm:
        return consoletext::setNumberText(model, address_, text, view_ == kViewNorm, by);
    case kViewVariant: {
        AnyValue value;
        // Reads the current value first so that the AnyValue has the parameter's type before the
        // text is parsed into it.
        model.getParameterValue(value, address_, by);
        value.fromString(text);
        return model.setParameterValue(address_, value, by, false);
    }
    case kViewMin:
    case kViewMax: {
        AnyValue value;
        // The parameter itself parses the text, so a limit is given in the parameter's own
        // notation. Attribute 3 is the minimum and 4 the maximum; the result is true once the call
        // is made.
        model.parseParameterValue(value, address_, text, kAdministratorAddress);
        model.setParameterAttribute(address_, view_ == kViewMin ? 3 : 4, value, by);
        return true;
    }
    case kViewEnabled:
        // Only the exact text "true" enables; "1", "True" and an empty text disable.
        model.setParameterEnabled(address_, text == "true", kAdministratorAddress);
        return true;
    case kViewStepSize: {
        // The text is a count of steps, not a new step size: "3" moves the value three steps. A
        // text that is not a 32-bit integer returns false before the model is called.
        const std::optional<std::int32_t> steps = parseInt(text);
        return steps && model.stepParameter(address_, *steps, kAdministratorAddress, false);
    }
    default:
        return false;
    }
}

void ParameterValuePathElement::flushSubscription() { XModel::flushSubscription(*console_, key()); }

void ParameterValuePathElement::subscribe(const std::string& reference, bool throttled, const std::string& format)
{
    const ControlLawStringFormat f = formatFrom(format);
    addSubscription(*console_, reference, key(), true, {throttled, true, false, true}, &f);
}

void ParameterValuePathElement::unsubscribe() { removeSubscription(*console_, key()); }

// Every parameter of an object.

ConsoleCallbackAddress AllParametersPathElement::key() const { return keyOf(*this, 0, 0, kViewEveryAll); }

// The format is ignored and a null one passed on, because a single callback covers parameters that
// may have different laws.
void AllParametersPathElement::subscribe(const std::string& reference, bool throttled, const std::string&)
{
    addSubscription(*console_, reference, key(), true, {throttled, true, false, true}, nullptr);
}

void AllParametersPathElement::unsubscribe() { removeSubscription(*console_, key()); }

// Object attributes and parameter attributes.

ConsoleCallbackAddress AtPathElement::key() const
{
    // The attribute id goes into its own field, with parameter index and view left at 0.
    return keyOf(*this, 0, static_cast<std::uint16_t>(address_.member & 0xFFFF), 0);
}

bool AtPathElement::setFromText(const std::string& text, const std::string&)
{
    // No result is passed back, so true says that the text was handed over.
    interface().setObjectAttributeFromText(address_, text, console_->getAddress());
    return true;
}

void AtPathElement::subscribe(const std::string& reference, bool throttled, const std::string&)
{
    // Registered as an attribute callback, not a parameter one, and without a law format, so the
    // format argument has no effect.
    addSubscription(*console_, reference, key(), false, {throttled, true, false, false}, nullptr);
}

void AtPathElement::unsubscribe() { removeSubscription(*console_, key()); }

bool ParameterAttribValuePathElement::setFromText(const std::string& text, const std::string&)
{
    ModelInterface& model = interface();
    AnyValue value;
    // The present value is fetched so that fromString works on an AnyValue of the attribute's
    // type; the changed value is then written back under the same name.
    model.getParameterAttributeByName(value, address_, name_, console_->getAddress());
    value.fromString(text);
    model.setParameterAttributeByName(address_, name_, value, console_->getAddress());
    return true;
}

} // namespace XModel
