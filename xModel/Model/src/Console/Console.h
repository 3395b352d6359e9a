#pragma once

#include "Console/ConsoleAddress.h"
#include "Console/ConsoleCallbackAddress.h"
#include "Console/ConsolePath.h"
#include "Laws/ControlLawStringFormat.h"
#include "Types/Export.h"

#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace XModel {

class ConsoleCallback;
class ModelInterface;
class ModelObject;

// Bits of the console's option word.
enum ConsoleOption : std::uint32_t {
    // Paths start at the device list instead of the own device's top object.
    ConsoleOptionDeviceList = 1,
    // Members of an object are reached through "PA", "EX", "AT" and "DA",
    // the attributes of a parameter through "AT".
    ConsoleOptionMemberFolders = 2,
    // A parameter offers its value views and its enum list "EN".
    ConsoleOptionValueViews = 4,
    // Object listings include the device abstractions.
    ConsoleOptionDeviceAbstractions = 8,
    // Parameter listings mark a disabled parameter.
    ConsoleOptionShowDisabled = 16,
};

// Verb codes of the console's vocabulary; kVerbUnknown for every other word.
enum ConsoleVerb : std::int32_t {
    kVerbExit = 0, kVerbLs = 1, kVerbLc = 2, kVerbCd = 3, kVerbGet = 4, kVerbGetReply = 5, kVerbAsyncGet = 6,
    kVerbSet = 7, kVerbSetr = 8, kVerbBump = 9, kVerbSub = 10, kVerbSubr = 11, kVerbSubt = 12, kVerbSubtr = 13,
    kVerbUnsub = 14, kVerbUnsubr = 15, kVerbSubs = 16, kVerbPause = 17, kVerbPlay = 18, kVerbHelp = 19,
    kVerbConnect = 21, kVerbWrite = 22, kVerbWriter = 23, kVerbRead = 24, kVerbReadr = 25, kVerbCreate = 26,
    kVerbCreater = 27, kVerbDelete = 28, kVerbDeleter = 29, kVerbExec = 30, kVerbUnknown = 32,
};

// A text console over the object model of one device: names every member
// by a text path, resolves paths into chains of elements, and writes its
// lines to an output function. It reaches the model only through the
// device's ModelInterface, and acts as its own ConsoleAddress (session 1,
// the administrator): callers that act for someone else check that
// caller's access before they hand a path to a console.
//
// The library holds the vocabulary and the element operations; reading a
// console line and mapping verbs to operations is the user's part.
//
// Thread contract: no lock of its own; one thread at a time, holding the
// device's lock. The output function runs on the thread that outputs.
class XMODEL_API Console {
public:
    using OutputFunction = std::function<void(const std::string&)>;
    using CallbackMap = std::map<ConsoleCallbackAddress, std::unique_ptr<ConsoleCallback>>;

    Console(ModelInterface& own, bool keepOutput);
    Console(const Console&) = delete;
    Console& operator=(const Console&) = delete;
    virtual ~Console();

    // Exact, case-sensitive; kVerbUnknown for anything else.
    virtual std::int32_t parseVerb(std::string_view word) const;
    // The reply word of a code; the empty text for codes without one.
    virtual const char* verbWord(std::int32_t code) const;
    virtual void listParameterAttributes(std::uint32_t device, const LocalObjectAddress& parameter,
                                         std::vector<std::string>& names, std::vector<std::string>& values);
    virtual bool isParameterAttributeName(const std::string& name) const;
    virtual void getParameterAttributeText(std::uint32_t device, const LocalObjectAddress& parameter,
                                           const std::string& name, std::string& out);
    virtual void output(const std::string& line);
    virtual void setOutputFunction(OutputFunction function);

    // XModelException "Device not found" for a device the console lacks.
    ModelInterface& getInterface(std::uint32_t device) const;
    // The top object as the root prefix; any other as its parent's path,
    // its name and the separator text.
    void appendObjectPath(const ModelObject& object, std::string& text) const;
    // Fills the path from the text; ConsoleException at the first
    // component that names nothing, with the elements before it kept.
    void resolvePath(const std::string& text, ConsolePath& path);
    // The components of a path text: the root prefix when it leads, then
    // the texts between separators (a trailing separator adds none).
    std::vector<std::string> splitPath(const std::string& text) const;

    std::uint32_t getOptions() const { return options_; }
    bool hasOption(std::uint32_t option) const { return (options_ & option) != 0; }
    void setOption(std::uint32_t option, bool on) { options_ = on ? (options_ | option) : (options_ & ~option); }
    const std::string& getRootPrefix() const { return rootPrefix_; }
    const std::string& getSeparator() const { return separator_; }
    const std::string& getQuote() const { return quote_; }
    void setQuote(const std::string& quote) { quote_ = quote; }
    std::uint32_t getOwnDevice() const { return ownDevice_; }
    const std::map<std::uint32_t, ModelInterface*>& getDevices() const { return devices_; }
    const ConsoleAddress& getAddress() const { return *address_; }
    CallbackMap& subscriptions() { return subscriptions_; }
    CallbackMap& pendingReads() { return pendingReads_; }
    const std::list<std::string>& keptOutput() const { return kept_; }
    ConsolePath& standingPath(int which) { return which == 0 ? standing_[0] : standing_[1]; }
    // Ends every subscription and pending read, each unregistering from its
    // device as it goes. An owner that lets the device go before the console
    // calls it first, so the console then holds nothing of the device.
    void dropCallbacks();

    // The format parameter texts are written in where the control law
    // writes them.
    static ControlLawStringFormat defaultLawFormat();

protected:
    void setTexts(std::string rootPrefix, std::string separator, std::string quote);

private:
    ModelInterface* own_;
    std::uint32_t ownDevice_;
    std::map<std::uint32_t, ModelInterface*> devices_;
    std::string rootPrefix_ = "\\\\";
    std::string separator_ = "\\";
    std::string quote_ = "\"";
    std::uint32_t options_ = ConsoleOptionMemberFolders | ConsoleOptionValueViews;
    bool keepOutput_;
    std::list<std::string> kept_;
    OutputFunction outputFunction_;
    CallbackMap subscriptions_;
    CallbackMap pendingReads_;
    ConsolePath standing_[2];
    std::unique_ptr<ConsoleAddress> address_;
};

} // namespace XModel
