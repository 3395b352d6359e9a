/*
 * Ties parameters of the DSP blocks together: a change in one parameter writes, limits, enables or
 * disables others. Control comes from the model: initialize reads class attributes,
 * onModelCreationComplete caches children or registers a listener, and from then on the change
 * notifications drive the rules. The change handlers run ModelObject's version first, except the
 * compressor's, which corrects the value before handing it on. Delay, Matrix, PEQ and AGC mark
 * their writes with own_ and return early when a notification carries it, which ends the loop
 * between paired parameters. State lives in the objects: last gains and mutes, the AGC's floor,
 * and the channel names given so far.
 */
#include "processing/DspRuleObjects.h"

#include "DeviceAbstraction/DeviceAbstraction.h"
#include "Laws/ControlLawStringFormat.h"
#include "Structure/Object/ListenerRegistry.h"
#include "Structure/Devices/ModelRoot.h"
#include "ParameterCore/ParameterBase.h"
#include "ParameterCore/ParameterFlags.h"
#include "Values/AnyValue.h"

#include <cmath>

namespace XModel {
namespace {

// The unit's originator of look-ups, reads and flag changes.
const InternalAddress kDspAdmin(1);

double numberOf(ParameterBase& p) { return p.getNumber(kDspAdmin, {.notifyRead = true}); }
double normalizedOf(ParameterBase& p) { return p.getNormalized(kDspAdmin, {.notifyRead = true}); }
bool has(const ModelObject& object, const std::string& name) { return object.hasParameter(name, kDspAdmin); }
ParameterBase& parameterOf(const ModelObject& object, const std::string& name)
{
    // The index is used without a test for a missing name, so callers check has() first.
    return object.getParameter(object.getParameterIndex(name, kDspAdmin), kDspAdmin);
}

// Only writes the parameter; masterMuted_ and channelMutes_ are not touched here. They follow when
// the notification of this write comes back through the "Mute" branches of the gain object's
// handlers.
void unmute(ModelObject& object, const std::string& muteName)
{
    if (has(object, muteName))
        parameterOf(object, muteName).setFromNormalized(0.0, kDspAdmin, {.notify = true});
}

// An int attribute, when the object has it.
bool intAttribute(const ModelObject& object, const std::string& name, std::int32_t& out)
{
    if (!object.hasAttribute(name))
        return false;
    // When the attribute is absent this is not reached and out keeps its value, so the
    // initializers of mode_ and measureSystem_ serve as the defaults.
    out = object.attributeAsInt(object.getAttributeId(name));
    return true;
}

} // namespace

// The caller chooses the originator, so that a rule can pass own_ and recognize the notification
// that its write causes.
void trySetParameterNumber(ModelObject& object, const std::string& name, double x, const GlobalAddress& originator)
{
    if (has(object, name))
        parameterOf(object, name).setFromNumber(x, originator, {.notify = true});
}

// A null object or a missing parameter is passed over, so rules can name parameters that a given
// class does not declare.
void trySetParameterEnabled(bool enabled, ModelObject* object, const std::string& name)
{
    if (object != nullptr && has(*object, name))
        parameterOf(*object, name).setEnabled(enabled, kDspAdmin);
}

// Gain ---------------------------------------------------------------------

PO_KelZorvaGain::PO_KelZorvaGain(const std::string& className) : ModelObject(className) {}
PO_KelZorvaGain::PO_KelZorvaGain(std::uint32_t id, const std::string& className, const std::string& name)
    : ModelObject(id, className, name)
{
}
PO_KelZorvaGain::~PO_KelZorvaGain()
{
    channelMutes_.clear();
    channelGains_.clear();
}

// "AutoUnmute" selects the rule in gainCallsForUnmute: below 1 it is off, 1 unmutes on a raise
// only, 2 on a move either way. "IndividualControls" extends the rule to the children's gains.
void PO_KelZorvaGain::initialize(CreationContext* creation, MemberInfo& info, const ModelObjectSettings& settings)
{
    ModelObject::initialize(creation, info, settings);
    intAttribute(*this, "AutoUnmute", mode_);
    std::int32_t individual = 0;
    if (intAttribute(*this, "IndividualControls", individual))
        individual_ = individual != 0;
}

// Compares g with the previous gain and then stores it in last, whatever the result. In mode 1,
// muted with last at -20, a gain of -19.5 exceeds -19.999 and returns true, while -25 returns
// false; in mode 2 both return true. The method can be const because last refers to a member that
// the caller passes in.
bool PO_KelZorvaGain::gainCallsForUnmute(double g, double& last, bool muted) const
{
    // The DSP keeps gains as 32-bit floats: compare what it holds.
    g = static_cast<double>(static_cast<float>(g));
    // The margin of 0.001 keeps a repeated or barely different gain from counting as a move.
    bool result = false;
    if (muted) {
        if (mode_ == 1)
            result = g > last + 0.001;
        else if (mode_ == 2)
            result = g > last + 0.001 || g < last - 0.001;
    }
    // Stored even while unmuted, so that after a later mute the next change is measured from the
    // current gain and not from an old one.
    last = g;
    return result;
}

bool PO_KelZorvaGain::checkMasterGain(double g) { return gainCallsForUnmute(g, lastMasterGain_, masterMuted_); }

bool PO_KelZorvaGain::checkChannelGain(std::uint32_t id, double g)
{
    // operator[] creates missing entries: a channel not seen before starts with gain 0.0 and not
    // muted. It therefore calls for no unmute until a "Mute" value of 1.0 has been recorded for
    // its id, unlike the master, which starts as muted.
    return gainCallsForUnmute(g, channelGains_[id], channelMutes_[id]);
}

// "Gain" and "Master Gain" share one reference value, and "Mute" and "Master Mute" share one flag;
// the branches differ in the mute parameter they release. The changed flag is not consulted, since
// an equal gain falls within the margin anyway.
void PO_KelZorvaGain::onParameterChanged(ParameterBase& parameter, bool changed, const GlobalAddress& address)
{
    ModelObject::onParameterChanged(parameter, changed, address);
    // Returns before any tracking, so gains and mutes reported in safe mode 1, or with the rule
    // off, leave the remembered state as it was.
    if (getSafeMode() == 1 || mode_ < 1)
        return;
    const std::string name = parameter.getName();
    if (name == "Gain") {
        if (checkMasterGain(numberOf(parameter)))
            unmute(*this, "Mute");
    } else if (name == "Master Gain") {
        if (checkMasterGain(numberOf(parameter)))
            unmute(*this, "Master Mute");
    } else if (name == "Mute" || name == "Master Mute") {
        // Mutes are read normalized and count as on only at exactly 1.0.
        masterMuted_ = normalizedOf(parameter) == 1.0;
    }
}

// The master rule applied per child, with state keyed by the child's object id. The unmute goes to
// the child's own "Mute", so the master and the other channels stay as they are.
void PO_KelZorvaGain::childParameterChanged(ModelObject& object, ParameterBase& parameter, bool changed,
                                            const GlobalAddress& address)
{
    ModelObject::childParameterChanged(object, parameter, changed, address);
    if (getSafeMode() == 1 || mode_ <= 0 || !individual_)
        return;
    const std::uint32_t id = object.getObjectId();
    const std::string name = parameter.getName();
    if (name == "Gain") {
        if (checkChannelGain(id, numberOf(parameter)))
            unmute(object, "Mute");
    } else if (name == "Mute") {
        channelMutes_[id] = normalizedOf(parameter) == 1.0;
    }
}

// Delay --------------------------------------------------------------------

PO_KelZorvaDelay::PO_KelZorvaDelay(const std::string& className) : ModelObject(className), own_(1, this) {}
PO_KelZorvaDelay::PO_KelZorvaDelay(std::uint32_t id, const std::string& className, const std::string& name)
    : ModelObject(id, className, name), own_(1, this)
{
}

// The changed unit is the source and the other two are derived from it. A time of 0.01 s gives
// about 11.2533 feet and 3.43 meters.
void PO_KelZorvaDelay::onParameterChanged(ParameterBase& parameter, bool changed, const GlobalAddress& address)
{
    ModelObject::onParameterChanged(parameter, changed, address);
    // Without the own_ test the write to "Delay Feet" would come back as a new source, and
    // rounding could then shift the time that was just entered.
    if (getSafeMode() == 1 || !changed || address == own_)
        return;
    const double v = numberOf(parameter);
    const std::string name = parameter.getName();
    if (name == "Delay Time") {
        trySetParameterNumber(*this, "Delay Feet", v * kFeetPerSecond, own_);
        trySetParameterNumber(*this, "Delay Meters", v * kMetersPerSecond, own_);
    } else if (name == "Delay Feet") {
        trySetParameterNumber(*this, "Delay Time", v * (1.0 / kFeetPerSecond), own_);
        // The ratio of the two speeds converts directly between the distances: about 3.281 feet to
        // the meter, so 10 feet become about 3.048 meters.
        trySetParameterNumber(*this, "Delay Meters", v * (kMetersPerSecond / kFeetPerSecond), own_);
    } else if (name == "Delay Meters") {
        trySetParameterNumber(*this, "Delay Feet", v * (kFeetPerSecond / kMetersPerSecond), own_);
        trySetParameterNumber(*this, "Delay Time", v / kMetersPerSecond, own_);
    }
}

// Matrix -------------------------------------------------------------------

PO_KelZorvaMatrix::PO_KelZorvaMatrix(const std::string& className) : ModelObject(className), own_(1, this) {}
PO_KelZorvaMatrix::PO_KelZorvaMatrix(std::uint32_t id, const std::string& className, const std::string& name)
    : ModelObject(id, className, name), own_(1, this)
{
}

void PO_KelZorvaMatrix::initialize(CreationContext* creation, MemberInfo& info, const ModelObjectSettings& settings)
{
    ModelObject::initialize(creation, info, settings);
    intAttribute(*this, "MatrixMeasureSystem", measureSystem_);
}

std::pair<std::string, std::string> PO_KelZorvaMatrix::splitDelayName(const std::string& name)
{
    // Searching from the end lets the prefix itself contain the word: "Delay A Delay Feet" splits
    // into "Delay A " and "Delay Feet". The prefix keeps its trailing space, so joining it to
    // another suffix gives a complete name again.
    const std::size_t at = name.rfind("Delay");
    if (at == std::string::npos)
        return {};
    return {name.substr(0, at), name.substr(at)};
}

// Pairs parameters that share a prefix within the same child. A time goes to the one distance that
// measureSystem_ selects, feet for 0 and meters otherwise, while either distance goes to the time.
// The number is copied as it stands: 5 in "Delay Meters" is written as 5 to "Delay Time".
void PO_KelZorvaMatrix::childParameterChanged(ModelObject& object, ParameterBase& parameter, bool changed,
                                              const GlobalAddress& address)
{
    ModelObject::childParameterChanged(object, parameter, changed, address);
    if (getSafeMode() == 1 || !changed || address == own_)
        return;
    // A name without "Delay" gives an empty suffix, which matches none of the branches.
    const auto [prefix, suffix] = splitDelayName(parameter.getName());
    const double v = numberOf(parameter);
    if (suffix == "Delay Time")
        trySetParameterNumber(object, prefix + (measureSystem_ == 0 ? "Delay Feet" : "Delay Meters"), v, own_);
    else if (suffix == "Delay Feet" || suffix == "Delay Meters")
        trySetParameterNumber(object, prefix + "Delay Time", v, own_);
}

// PEQ ----------------------------------------------------------------------

PO_KelZorvaPEQ::PO_KelZorvaPEQ(const std::string& className) : ModelObject(className), own_(1, this) {}
PO_KelZorvaPEQ::PO_KelZorvaPEQ(std::uint32_t id, const std::string& className, const std::string& name)
    : ModelObject(id, className, name), own_(1, this)
{
}

void PO_KelZorvaPEQ::childParameterChanged(ModelObject& band, ParameterBase& parameter, bool changed,
                                           const GlobalAddress& address)
{
    ModelObject::childParameterChanged(band, parameter, changed, address);
    if (getSafeMode() == 1 || !changed || address == own_)
        return;
    const std::string name = parameter.getName();
    if (name == "Width") {
        if (ParameterBase* q = band.findParameter("Q", true, kDspAdmin)) {
            // With the width N in octaves, Q is sqrt(2^N) / (2^N - 1). A width of 1 gives c = 2
            // and a Q of about 1.414.
            const double c = std::pow(2.0, numberOf(parameter));
            q->setFromNumber(std::sqrt(c) / (c - 1.0), own_, {.notify = true, .withOwnerInactive = true});
        }
    } else if (name == "Q") {
        if (ParameterBase* width = band.findParameter("Width", true, kDspAdmin)) {
            const double q = numberOf(parameter);
            // The inverse of the width formula. For a Q of 1.414, q * q is 2, so the root is 3,
            // the quotient 4 / 4 and the result log2(2) = 1 octave. A change to either formula
            // needs the matching change in the other, or the pair drifts apart.
            width->setFromNumber(std::log2((std::sqrt(4.0 * q * q + 1.0) + 1.0) / (2.0 * q * q) + 1.0), own_,
                                 {.notify = true, .withOwnerInactive = true});
        }
    } else if (name == "Type") {
        // Type 0 is the special case: it disables "Slope" and sets UseMinOut on the gain. Other
        // types enable the slope and clear the flag, so switching back and forth leaves nothing
        // behind.
        const int type = static_cast<int>(numberOf(parameter));
        if (ParameterBase* slope = band.findParameter("Slope", true, kDspAdmin))
            slope->setEnabled(type != 0, kDspAdmin);
        if (ParameterBase* gain = band.findParameter("Gain", true, kDspAdmin)) {
            if (type != 0)
                gain->clearInstanceFlags(InstanceFlag::UseMinOut, kDspAdmin);
            else
                gain->setInstanceFlags(InstanceFlag::UseMinOut, kDspAdmin);
        }
    }
}

// AGC ----------------------------------------------------------------------

PO_KelZorvaAGC::PO_KelZorvaAGC(const std::string& className)
    : ModelObject(className), own_(1, this), log_(Log::writerOrNull(nullptr))
{
}
PO_KelZorvaAGC::PO_KelZorvaAGC(std::uint32_t id, const std::string& className, const std::string& name)
    : ModelObject(id, className, name), own_(1, this), log_(Log::writerOrNull(nullptr))
{
}
PO_KelZorvaAGC::~PO_KelZorvaAGC() { log_.reset(); }

void PO_KelZorvaAGC::initialize(CreationContext* creation, MemberInfo& info, const ModelObjectSettings& settings)
{
    ModelObject::initialize(creation, info, settings);
    getRoot();
    log_ = Log::writerOrNull(Log::defaultWriter());
}

// Caches the children and parameters that the handlers later compare by address. Until this has
// run the pointers are null and match no object, so the AGC rules stay idle. A missing parameter
// leaves its pointer null, hence the null tests before the writes.
bool PO_KelZorvaAGC::onModelCreationComplete(unsigned)
{
    const auto take = [](ModelObject* object, const char* name, ParameterBase*& into) {
        if (ParameterBase* found = object->findParameter(name, true, kDspAdmin))
            into = found;
    };
    if (ModelObject* agc = findChild("AGC", true, kDspAdmin)) {
        agc_ = agc;
        take(agc, "Target", target_);
        take(agc, "Window", window_);
    }
    if (ModelObject* limiter = findChild("Limiter", true, kDspAdmin)) {
        limiter_ = limiter;
        take(limiter, "Threshold", threshold_);
        take(limiter, "Auto", auto_);
        take(limiter, "Attack", attack_);
        take(limiter, "Release", release_);
    }
    return false;
}

// Raises the threshold when target plus window passes it. With a last threshold of -20, a target
// of -20 and a window of 6 give a floor of -14, which is written. Lowering the target afterwards
// leaves the threshold at -14, since the floor only pushes upwards.
void PO_KelZorvaAGC::childParameterChanged(ModelObject& object, ParameterBase& parameter, bool changed,
                                           const GlobalAddress& address)
{
    ModelObject::childParameterChanged(object, parameter, changed, address);
    if (address == own_)
        return;
    if (&object == agc_) {
        if (&parameter == target_)
            targetValue_ = numberOf(parameter);
        if (&parameter == window_)
            windowValue_ = numberOf(parameter);
        // The target and window are recorded before this return because
        // childParameterAboutToChange computes its floor from them in safe mode too.
        if (getSafeMode() == 1)
            return;
        const double floor = targetValue_ + windowValue_;
        if (floor > lastThreshold_) {
            lastThreshold_ = floor;
            if (threshold_ != nullptr)
                threshold_->setFromNumber(floor, own_, {.notify = true});
        }
    } else if (&object == limiter_ && &parameter == auto_) {
        // With "Auto" at 0 the attack and release can be set by hand; any other value disables
        // them.
        const bool off = numberOf(parameter) == 0.0;
        if (attack_ != nullptr)
            attack_->setEnabled(off, kDspAdmin);
        if (release_ != nullptr)
            release_->setEnabled(off, kDspAdmin);
    }
}

// Covers the other direction, a threshold being set below the floor. With a target of -20 and a
// window of 6, a request for -30 becomes -14 and one for -5 passes unchanged.
void PO_KelZorvaAGC::childParameterAboutToChange(ModelObject& object, ParameterBase& parameter, AnyValue& value,
                                                 const GlobalAddress& address)
{
    ModelObject::childParameterAboutToChange(object, parameter, value, address);
    if (&object != limiter_ || &parameter != threshold_)
        return;
    const double floor = targetValue_ + windowValue_;
    if (floor > value.toDouble())
        value.setFromDouble(floor);
    // Taken after the correction, so that the next target or window change is compared with the
    // corrected threshold and not with the requested one.
    lastThreshold_ = value.toDouble();
}

// Compressor ---------------------------------------------------------------

PO_KelZorvaCompressor::PO_KelZorvaCompressor(const std::string& className) : ModelObject(className) {}
PO_KelZorvaCompressor::PO_KelZorvaCompressor(std::uint32_t id, const std::string& className,
                                             const std::string& name)
    : ModelObject(id, className, name)
{
}

void PO_KelZorvaCompressor::initialize(CreationContext* creation, MemberInfo& info,
                                       const ModelObjectSettings& settings)
{
    ModelObject::initialize(creation, info, settings);
    // No rule uses the channel count, but a class that declares it with
    // another type is broken and is refused here.
    std::int32_t channels = 0;
    // The result is dropped; the read matters only for its type check. A class without "Channels"
    // passes, because intAttribute asks hasAttribute first.
    intAttribute(*this, "Channels", channels);
}

// Raises a reduction below the floor to the floor, so -3.5 becomes 0 and 2 stays. The base class
// is called last and therefore receives the corrected value.
void PO_KelZorvaCompressor::parameterAboutToChange(ParameterBase& parameter, AnyValue& value,
                                                   const GlobalAddress& address)
{
    // Numbers are floored by their value whatever their width: ordered by
    // type first, a float meter would always read 0 and a 64-bit one never.
    if (parameter.getName() == "Gain Reduction" &&
        (value.isNumeric() ? value.toDouble() < gainReductionFloor_ : value < AnyValue(gainReductionFloor_)))
        value.setFromDouble(gainReductionFloor_);
    ModelObject::parameterAboutToChange(parameter, value, address);
}

// Limiter and signal generator ---------------------------------------------

PO_KelZorvaLimiter::PO_KelZorvaLimiter(const std::string& className) : ModelObject(className), own_(1, this) {}
PO_KelZorvaLimiter::PO_KelZorvaLimiter(std::uint32_t id, const std::string& className, const std::string& name)
    : ModelObject(id, className, name), own_(1, this)
{
}

// Changes only whether parameters are enabled and writes no values, so there is no echo of its own
// to filter out. "Peak Guard" must be 1 to enable "Overshoot", and "Auto" must be 0 to enable the
// three times.
void PO_KelZorvaLimiter::onParameterChanged(ParameterBase& parameter, bool changed, const GlobalAddress& address)
{
    ModelObject::onParameterChanged(parameter, changed, address);
    if (!changed)
        return;
    const std::string name = parameter.getName();
    const int v = static_cast<int>(numberOf(parameter));
    if (name == "Peak Guard") {
        trySetParameterEnabled(v == 1, this, "Overshoot");
    } else if (name == "Auto") {
        for (const char* timed : {"Attack Time", "Hold Time", "Release"})
            trySetParameterEnabled(v == 0, this, timed);
    }
}

PO_KelZorvaSignalGenerator::PO_KelZorvaSignalGenerator(const std::string& className) : ModelObject(className) {}
PO_KelZorvaSignalGenerator::PO_KelZorvaSignalGenerator(std::uint32_t id, const std::string& className,
                                                       const std::string& name)
    : ModelObject(id, className, name)
{
}

// Mode 2 enables "Frequency" and mode 3 the sweep parameters; any other mode disables both groups.
// Both are set on every change of mode, so the group of the mode just left is switched off without
// remembering which it was.
void PO_KelZorvaSignalGenerator::onParameterChanged(ParameterBase& parameter, bool changed,
                                                    const GlobalAddress& address)
{
    ModelObject::onParameterChanged(parameter, changed, address);
    if (!changed || parameter.getName() != "Mode")
        return;
    const int mode = static_cast<int>(numberOf(parameter));
    trySetParameterEnabled(mode == 2, this, "Frequency");
    for (const char* sweep :
         {"Start Frequency", "End Frequency", "Sweep Duration", "Sweep Mode", "Sweep Run", "Sweep Loop Type"})
        trySetParameterEnabled(mode == 3, this, sweep);
}

// Dante --------------------------------------------------------------------

PO_KelZorvaDante::PO_KelZorvaDante(const std::string& className)
    : ModelObject(className), own_(1, this), log_(Log::writerOrNull(nullptr))
{
}
PO_KelZorvaDante::PO_KelZorvaDante(std::uint32_t id, const std::string& className, const std::string& name)
    : ModelObject(id, className, name), own_(1, this), log_(Log::writerOrNull(nullptr))
{
}

PO_KelZorvaDante::~PO_KelZorvaDante()
{
    // The registered callback captures this, so it must leave the registry before the object is
    // gone. The pointer is null when no device was found and nothing was registered.
    if (listenedRoot_ != nullptr)
        listenedRoot_->listeners().removeKey(this);
}

void PO_KelZorvaDante::initialize(CreationContext* creation, MemberInfo& info, const ModelObjectSettings& settings)
{
    ModelObject::initialize(creation, info, settings);
    getRoot();
    log_ = Log::writerOrNull(Log::defaultWriter());
}

bool PO_KelZorvaDante::onModelCreationComplete(unsigned pass)
{
    // Registers on the first pass only; a later pass would otherwise add a second listener for the
    // same device.
    if (pass != 0)
        return false;
    ModelObject* device = findObjectByPath(kDevicePath, kDspAdmin);
    // A device without its configuration object still activates; its
    // channels just keep the names they have.
    if (device == nullptr) {
        Log::message(log_, Log::Warning, getName()).stream()
            << "No " << kDevicePath << ": channel names do not follow the device name";
        return false;
    }
    // Kept for the destructor, which has to remove the listener from the same registry.
    // Registering renames nothing by itself: channels are named when a change of the device's
    // "name" is reported.
    listenedRoot_ = getRoot();
    listenedRoot_->listeners().add<ObjectEvent::ParameterChanged>(
        *device, this, [this](ParameterBase& p, bool changed, const GlobalAddress& address) {
            onDeviceParameterChanged(p, changed, address);
        });
    return false;
}

// Renames the channels that still carry an automatic name. If device "Amp" gave "Amp-A" and
// "Amp-B" and the user changed the second to "Sub", renaming the device to "Hall" gives "Hall-A"
// and leaves "Sub".
void PO_KelZorvaDante::onDeviceParameterChanged(ParameterBase& parameter, bool changed, const GlobalAddress&)
{
    if (!changed || parameter.getName() != "name")
        return;
    const ControlLawStringFormat plain(6, 0);
    const std::string deviceName = parameter.toString(kDspAdmin, plain, {});
    int index = 0;
    for (ModelObject* channel : getChildren()) {
        // The letter follows the position among all children, so a child without "Dante Name"
        // still uses one up. The cast is needed because 'A' plus an int is an int, which cannot be
        // appended to the string as a letter.
        const std::string automatic = deviceName + "-" + static_cast<char>('A' + index++);
        std::string& given = automaticNames_[channel->getObjectId()];
        if (ParameterBase* danteName = channel->findParameter("Dante Name", true, kDspAdmin)) {
            const std::string current = danteName->toString(kDspAdmin, plain, {});
            // An empty name or the one generated last time counts as not chosen by the user;
            // anything else is left alone.
            if (current.empty() || current == given)
                danteName->setFromString(automatic, kDspAdmin, {.notify = true});
        }
        // Updated for channels with a user's name as well, so one that is later cleared or set to
        // the current automatic name follows the device again.
        given = automatic;
    }
}

// Audio --------------------------------------------------------------------

PO_KelZorvaAudio::PO_KelZorvaAudio(const std::string& className)
    : ModelObject(className), log_(Log::writerOrNull(nullptr))
{
}
PO_KelZorvaAudio::PO_KelZorvaAudio(std::uint32_t id, const std::string& className, const std::string& name)
    : ModelObject(id, className, name), log_(Log::writerOrNull(nullptr))
{
}

void PO_KelZorvaAudio::initialize(CreationContext* creation, MemberInfo& info, const ModelObjectSettings& settings)
{
    ModelObject::initialize(creation, info, settings);
    // Set before the look-up below, so that its error goes to the default writer instead of the
    // null one from the constructor.
    log_ = Log::writerOrNull(Log::defaultWriter());
    if (!deviceAbstractions().has(kClocking)) {
        Log::message(log_, Log::Error, getName()).stream() << "DA not found: " << kClocking;
        // A missing abstraction is logged but does not stop creation; clocking_ stays null and
        // clockingBound() false.
        return;
    }
    clocking_ = &deviceAbstractions().named(kClocking);
    // Set before the abstraction is initialized: clockingBound() tells that it was found, not how
    // its initialization went.
    bound_ = true;
    clocking_->initialize();
}

// Expander -----------------------------------------------------------------

PO_KelZorvaExpander::PO_KelZorvaExpander(const std::string& className) : ModelObject(className) {}
PO_KelZorvaExpander::PO_KelZorvaExpander(std::uint32_t id, const std::string& className, const std::string& name)
    : ModelObject(id, className, name)
{
}

} // namespace XModel
