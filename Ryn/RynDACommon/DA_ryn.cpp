/*
 * Ties a device abstraction to the address of its DSP object and moves words between the two
 * through the host's transport. Initialization resolves an address text, from a property in the
 * base class or from the host by path in DA_OAryn, and parsing turns it into numeric ids. Reads
 * wait for a resolved address, while writes go to whatever address the caller passes. Completions
 * may arrive after the abstraction is gone, so they hold copies or weak references instead of the
 * object.
 */
#include "Ryn/RynDACommon/DA_ryn.h"

#include "Ryn/RynDACommon/XtpTransport.h"

#include <algorithm>
#include <cctype>
#include <stdexcept>

namespace ryn {

DA_ryn::DA_ryn(RynHost* host, std::int32_t id, std::string name, const XModel::DeviceAbstractionInterface& declaration,
               const XModel::DeviceAbstractionContext* context)
    : DeviceAbstraction(id, std::move(name), declaration, context), host_(host)
{
}

DA_ryn::~DA_ryn()
{
    // Subclass parts are already destroyed here, so a virtual call the host makes on this pointer
    // reaches DA_ryn's version or a base's.
    if (host_ != nullptr)
        host_->deviceAbstractionDestroyed(this);
}

void DA_ryn::initialize()
{
    DeviceAbstraction::initialize();
    // Virtual, so DA_OAryn's lookup by path is used for its objects; a call from the constructor
    // would not reach that override.
    resolveAddress();
}

double DA_ryn::convertToFS(double value) const
{
    // Without a host the value passes through unconverted, and convertFromFS does the same.
    return host_ != nullptr ? host_->convertToFS(value) : value;
}

double DA_ryn::convertFromFS(double value) const
{
    return host_ != nullptr ? host_->convertFromFS(value) : value;
}

void DA_ryn::onParameterChanged(XModel::DAParameterBase& control, const XModel::DAParameterIndex& index)
{
    updateMeters(static_cast<std::int32_t>(control.getId()), index);
}

void DA_ryn::resolveAddress()
{
    const XModel::AnyValue value = getProperty("RYN.address", XModel::AnyValue(XModel::MString()));
    resolveFrom(value.toString(XModel::StringFormat::valueText()));
}

void DA_ryn::resolveFrom(const std::string& text)
{
    // An address resolved earlier stays in force here, and also when the new text is refused
    // below.
    if (text.empty() || host_ == nullptr)
        return;
    std::string why;
    if (std::optional<XtpAddress> parsed = parseAddress(*host_, text, &why)) {
        address_ = *parsed;
        addressResolved_ = true;
        // Forgetting the refused text lets it be logged again later: bad, bad, good, bad gives two
        // messages.
        refusedText_.clear();
        return;
    }
    // Each refused text is told once, however often it is resolved again.
    if (text == refusedText_)
        return;
    refusedText_ = text;
    XModel::Log::message(host_->logWriter(), XModel::Log::Error, "Ryn").stream()
        << "Address \"" << text << "\" of " << getName() << " not resolved: " << why;
}

namespace {

// A strict reader over an address text.
struct AddressScanner {
    const std::string& text;
    std::size_t at = 0;

    void skipBlanks()
    {
        while (at < text.size() && (text[at] == ' ' || text[at] == '\t'))
            ++at;
    }
    // Up to the next ":", which is taken; false when there is none.
    bool name(std::string& out)
    {
        // Blanks are not skipped, so they count as part of the name.
        const std::size_t colon = text.find(':', at);
        if (colon == std::string::npos)
            return false;
        out = text.substr(at, colon - at);
        at = colon + 1;
        return !out.empty();
    }
    // One to three decimal digits of at most 255.
    bool number(std::uint8_t& out)
    {
        skipBlanks();
        unsigned value = 0;
        std::size_t digits = 0;
        // Reading a fourth digit is what exposes a number that is too long: "0012" is refused
        // although its value is 12. Stopping there also keeps value at 9999 or less, so it cannot
        // overflow. The cast is needed because isdigit is undefined for negative char values.
        while (at < text.size() && std::isdigit(static_cast<unsigned char>(text[at])) && digits < 4) {
            value = value * 10 + static_cast<unsigned>(text[at] - '0');
            ++at;
            ++digits;
        }
        if (digits == 0 || digits > 3 || value > 255)
            return false;
        out = static_cast<std::uint8_t>(value);
        return true;
    }
    // One non-blank character.
    bool separator()
    {
        skipBlanks();
        if (at >= text.size() || std::isspace(static_cast<unsigned char>(text[at])))
            return false;
        ++at;
        return true;
    }
};

} // namespace

std::optional<XtpAddress> DA_ryn::parseAddress(RynHost& host, const std::string& text, std::string* why)
{
    const auto fail = [why](std::string reason) -> std::optional<XtpAddress> {
        if (why != nullptr)
            *why = std::move(reason);
        return std::nullopt;
    };
    AddressScanner s{text};
    std::string deviceName;
    std::string objectName;
    XtpAddress a;
    // The || chain reads the fields from left to right and stops at the first failure. For
    // "amp:1:2:Gain:3", name takes "amp" with its colon, number and separator take "1:" and "2:",
    // name takes "Gain:" and number takes 3.
    if (!s.name(deviceName) || !s.number(a.selector1) || !s.separator() || !s.number(a.selector2) ||
        !s.separator() || !s.name(objectName) || !s.number(a.selector3))
        return fail("malformed");
    // At most one more character, as the fifth field's separator.
    if (s.at < text.size() && !s.separator())
        return fail("malformed");
    if (s.at != text.size())
        return fail("malformed");
    // The host is asked only once the text is well formed, and the object is looked up within the
    // device found here.
    const std::optional<std::uint8_t> device = host.deviceId(deviceName);
    if (!device)
        return fail("unknown device \"" + deviceName + "\"");
    const std::optional<std::uint16_t> object = host.objectId(*device, objectName);
    if (!object)
        return fail("unknown object \"" + objectName + "\"");
    a.device = *device;
    a.object = *object;
    a.offset = 0;
    return a;
}

DA_OAryn::DA_OAryn(RynHost* host, std::int32_t id, std::string name,
                   const XModel::DeviceAbstractionInterface& declaration, const XModel::DeviceAbstractionContext* context)
    : DA_ryn(host, id, std::move(name), declaration, context)
{
}

DA_OAryn::~DA_OAryn() = default;

void DA_OAryn::resolveAddress()
{
    if (host() == nullptr)
        return;
    resolveFrom(host()->addressText(getPath()));
}

XModel::DspObjectConfig DA_OAryn::configure(const std::string&, const XModel::DspSettings&)
{
    // Reached only when a subclass does not override configure.
    throw std::invalid_argument("shouldn't get here");
}

namespace {

std::string reasonOf(const std::exception_ptr& failure)
{
    try {
        // Rethrowing is how the exception behind the pointer can be inspected. The pointer must
        // not be null, which failedWriteLogger checks first.
        std::rethrow_exception(failure);
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "unknown failure";
    }
}

} // namespace

std::function<void(std::exception_ptr)> DA_OAryn::failedWriteLogger(const XtpAddress& address, std::size_t count) const
{
    // The completion may run on another thread after the abstraction went:
    // it holds copies of what it tells, never the abstraction.
    return [log = host()->logWriter(), who = getPath() + " (" + getTypeName() + ")", address,
            count](std::exception_ptr failure) {
        if (!failure)
            return;
        XModel::Log::message(log, XModel::Log::Error, "Ryn").stream()
            << "Device abstraction " << who << ": write of " << count << (count == 1 ? " word" : " words")
            << " to " << unsigned(address.device) << ':' << unsigned(address.selector1) << ':'
            << unsigned(address.selector2) << ':' << address.object << ':' << unsigned(address.selector3)
            << " at byte offset " << address.offset << " failed: " << reasonOf(failure);
    };
}

std::future<std::uint64_t> DA_OAryn::sendFloats(const XtpAddress& address, const float* words, std::size_t count)
{
    return host()->transport().writeWords(XtpMessageId::Write, address, words, count,
                                          failedWriteLogger(address, count));
}

std::future<std::uint64_t> DA_OAryn::sendAecFloats(const XtpAddress& address, const float* words, std::size_t count)
{
    // Differs from sendFloats only in the message id.
    return host()->transport().writeWords(XtpMessageId::AecWrite, address, words, count,
                                          failedWriteLogger(address, count));
}

ServiceChannel* DA_OAryn::openServiceChannel(const std::string& serviceName, ServiceChannel::Handler errorHandler,
                                             ServiceChannel::Handler responseHandler)
{
    // With no host or no channel the result is null and the handlers are dropped uncalled.
    ServiceChannel* channel = host() != nullptr ? host()->openServiceChannel(serviceName) : nullptr;
    if (channel != nullptr) {
        channel->setErrorHandler(std::move(errorHandler));
        channel->setResponseHandler(std::move(responseHandler));
    }
    return channel;
}

void DA_OAryn::pollMeterBlock(XtpMessageId id)
{
    const std::size_t n = meterBlock_->size();
    if (n == 0 || !isAddressResolved() || host() == nullptr)
        return;
    // With 25 words the requests start at words 0, 10 and 20, ask for 10, 10 and 5, and add 0, 40
    // and 80 to the byte offset, at four bytes a word.
    for (std::size_t off = 0; off < n; off += 10) {
        const auto count = static_cast<std::uint8_t>(std::min<std::size_t>(n - off, 10));
        XtpAddress request = address();
        request.offset += static_cast<std::uint32_t>(4 * off);
        std::weak_ptr<std::vector<float>> block = meterBlock_;
        host()->transport().readWords(id, request, count,
                                      [block, off, count](const std::vector<float>& words, std::exception_ptr error) {
                                          const auto mirror = block.lock();
                                          // A failed read leaves the previous values in place. The
                                          // lock keeps the mirror alive until the copy is done.
                                          if (error || !mirror)
                                              return;
                                          const std::size_t take = std::min<std::size_t>(words.size(), count);
                                          // The size is checked again because the mirror may have
                                          // been resized since the request went out.
                                          for (std::size_t i = 0; i < take && off + i < mirror->size(); ++i)
                                              (*mirror)[off + i] = words[i];
                                      });
    }
}

} // namespace ryn
