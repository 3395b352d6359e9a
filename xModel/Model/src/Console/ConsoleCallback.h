#pragma once

#include "Console/ConsoleCallbackAddress.h"
#include "Laws/ControlLawStringFormat.h"
#include "Types/Export.h"

#include <cstdint>
#include <string>

namespace XModel {

class AttributeBase;
class Console;
class Device;
class GlobalAddress;
class ModelObject;
class ParameterBase;

// One console subscription or pending read: listens to the changes of one
// target object and turns them into console lines ("pub", "set" or "get").
// A throttled callback prints its first line at once and afterwards holds
// the newest line back until the next flush.
//
// The callback registers itself in its device's listener tables and takes
// every registration back when it is destroyed. Its operations run on the
// thread that changes the model, under the device's lock; a line's output
// function may destroy this callback or any other.
class XMODEL_API ConsoleCallback {
public:
    struct Flags {
        bool throttled = false;
        bool publish = true;
        bool oneShot = false;
        bool changesOnly = true;
    };

    // The target names the object, parameter or attribute and the view;
    // an attribute callback watches an object attribute.
    // The format, when given, replaces the constructor's before the
    // callback is registered.
    ConsoleCallback(Console& console, std::string reference, const ConsoleCallbackAddress& target,
                    bool parameterCallback, Flags flags, const ControlLawStringFormat* format = nullptr);
    ConsoleCallback(const ConsoleCallback&) = delete;
    ConsoleCallback& operator=(const ConsoleCallback&) = delete;
    virtual ~ConsoleCallback();

    virtual void parameterChanged(ModelObject& object, ParameterBase& parameter, bool changed,
                                  const GlobalAddress& originator);
    virtual void parameterAttributeChanged(ModelObject& object, ParameterBase& parameter, std::uint16_t attributeId,
                                           const GlobalAddress& originator);
    virtual void attributeChanged(ModelObject& object, AttributeBase& attribute, const GlobalAddress& originator);
    virtual std::string describe() const { return "Console callback " + reference_; }

    // Throttle step: the held line goes out; with nothing held, the next
    // line goes out at once.
    void flushPending();

    const ConsoleCallbackAddress& target() const { return target_; }
    const ControlLawStringFormat& format() const { return format_; }
    bool isActive() const { return active_; }
    // Makes a one-shot callback answer once more, in the format given;
    // under the device's lock, since changes may fire meanwhile.
    void rearm(const ControlLawStringFormat& format);

private:
    void registerListeners();
    void emit(std::string line);
    std::string objectPrefix(const ModelObject& object) const;

    ControlLawStringFormat format_{6, 0x20001, ControlLawStringFormat::Auto, 0};
    Console* console_;
    Device* device_ = nullptr;
    std::string reference_;
    ConsoleCallbackAddress target_;
    bool parameterCallback_;
    std::string pending_;
    bool emitted_ = false;
    Flags flags_;
    bool active_ = true;
};

} // namespace XModel
