#include "cloud/AmqpMessage.h"

#include <proton/codec.h>

#include <algorithm>
#include <cstdlib>
#include <memory>

namespace {

constexpr std::uint64_t PropertiesSection = 0x73;
constexpr std::uint64_t ApplicationPropertiesSection = 0x74;
constexpr std::uint64_t DataSection = 0x75;
constexpr std::uint64_t ValueSection = 0x77;

// The largest value a received message may hold in one section field.
constexpr std::size_t MaxSectionBytes = 1 << 24;

using Data = std::unique_ptr<pn_data_t, decltype(&pn_data_free)>;

Data NewData() { return Data(pn_data(16), &pn_data_free); }

pn_bytes_t ProtonBytes(const std::string& text) { return pn_bytes(text.size(), text.data()); }

void PutSection(pn_data_t* data, std::uint64_t code)
{
    pn_data_put_described(data);
    pn_data_enter(data);
    pn_data_put_ulong(data, code);
}

void PutOptionalId(pn_data_t* data, const std::optional<std::uint64_t>& id)
{
    if (id)
        pn_data_put_ulong(data, *id);
    else
        pn_data_put_null(data);
}

void PutOptionalString(pn_data_t* data, const std::string& text)
{
    if (text.empty())
        pn_data_put_null(data);
    else
        pn_data_put_string(data, ProtonBytes(text));
}

std::optional<std::uint64_t> ReadId(pn_data_t* data)
{
    switch (pn_data_type(data)) {
    case PN_ULONG:
        return pn_data_get_ulong(data);
    case PN_UINT:
        return pn_data_get_uint(data);
    case PN_LONG:
        return static_cast<std::uint64_t>(pn_data_get_long(data));
    default:
        return std::nullopt;
    }
}

std::string ReadText(pn_data_t* data)
{
    switch (pn_data_type(data)) {
    case PN_STRING: {
        const pn_bytes_t bytes = pn_data_get_string(data);
        return std::string(bytes.start, bytes.size);
    }
    case PN_SYMBOL: {
        const pn_bytes_t bytes = pn_data_get_symbol(data);
        return std::string(bytes.start, bytes.size);
    }
    case PN_INT:
        return std::to_string(pn_data_get_int(data));
    case PN_UINT:
        return std::to_string(pn_data_get_uint(data));
    case PN_LONG:
        return std::to_string(pn_data_get_long(data));
    case PN_ULONG:
        return std::to_string(pn_data_get_ulong(data));
    case PN_SHORT:
        return std::to_string(pn_data_get_short(data));
    case PN_BOOL:
        return pn_data_get_bool(data) ? "true" : "false";
    default:
        return std::string();
    }
}

// The properties section's fields: message-id, user-id, to, subject,
// reply-to, correlation-id, and more that are not used.
void ReadProperties(pn_data_t* data, AmqpMessage& message)
{
    if (pn_data_type(data) != PN_LIST)
        return;
    pn_data_enter(data);
    for (int field = 0; field < 6 && pn_data_next(data); ++field) {
        if (field == 0)
            message.messageId = ReadId(data);
        else if (field == 2)
            message.to = ReadText(data);
        else if (field == 4)
            message.replyTo = ReadText(data);
        else if (field == 5)
            message.correlationId = ReadId(data);
    }
    pn_data_exit(data);
}

void ReadApplicationProperties(pn_data_t* data, AmqpMessage& message)
{
    if (pn_data_type(data) != PN_MAP)
        return;
    pn_data_enter(data);
    while (pn_data_next(data)) {
        std::string name = ReadText(data);
        if (!pn_data_next(data))
            break;
        message.SetProperty(name, ReadText(data));
    }
    pn_data_exit(data);
}

} // namespace

std::string AmqpMessage::Property(const std::string& name) const
{
    for (const auto& [key, text] : properties)
        if (key == name)
            return text;
    return std::string();
}

void AmqpMessage::SetProperty(const std::string& name, const std::string& text)
{
    for (auto& [key, existing] : properties) {
        if (key == name) {
            existing = text;
            return;
        }
    }
    properties.emplace_back(name, text);
}

std::string EncodeAmqpMessage(const AmqpMessage& message)
{
    Data data = NewData();
    pn_data_t* d = data.get();
    if (message.messageId || message.correlationId || !message.to.empty() || !message.replyTo.empty()) {
        PutSection(d, PropertiesSection);
        pn_data_put_list(d);
        pn_data_enter(d);
        PutOptionalId(d, message.messageId);
        pn_data_put_null(d);
        PutOptionalString(d, message.to);
        pn_data_put_null(d);
        PutOptionalString(d, message.replyTo);
        PutOptionalId(d, message.correlationId);
        pn_data_exit(d);
        pn_data_exit(d);
    }
    if (!message.properties.empty()) {
        PutSection(d, ApplicationPropertiesSection);
        pn_data_put_map(d);
        pn_data_enter(d);
        for (const auto& [name, text] : message.properties) {
            pn_data_put_string(d, ProtonBytes(name));
            const bool integer = std::find(message.integerProperties.begin(), message.integerProperties.end(), name) !=
                                 message.integerProperties.end();
            if (integer)
                pn_data_put_int(d, static_cast<int32_t>(std::strtol(text.c_str(), nullptr, 10)));
            else
                pn_data_put_string(d, ProtonBytes(text));
        }
        pn_data_exit(d);
        pn_data_exit(d);
    }
    for (const std::string& section : message.data) {
        PutSection(d, DataSection);
        pn_data_put_binary(d, ProtonBytes(section));
        pn_data_exit(d);
    }
    if (message.hasValue) {
        PutSection(d, ValueSection);
        pn_data_put_string(d, ProtonBytes(message.value));
        pn_data_exit(d);
    }
    const ssize_t size = pn_data_encoded_size(d);
    if (size <= 0)
        return std::string();
    std::string bytes(static_cast<std::size_t>(size), '\0');
    const ssize_t written = pn_data_encode(d, bytes.data(), bytes.size());
    bytes.resize(written > 0 ? static_cast<std::size_t>(written) : 0);
    return bytes;
}

bool DecodeAmqpMessage(const char* bytes, std::size_t size, AmqpMessage& message)
{
    Data data = NewData();
    pn_data_t* d = data.get();
    std::size_t offset = 0;
    while (offset < size) {
        pn_data_clear(d);
        const ssize_t used = pn_data_decode(d, bytes + offset, size - offset);
        if (used <= 0)
            return false;
        offset += static_cast<std::size_t>(used);
        pn_data_rewind(d);
        if (!pn_data_next(d) || pn_data_type(d) != PN_DESCRIBED)
            return false;
        pn_data_enter(d);
        if (!pn_data_next(d))
            return false;
        const std::optional<std::uint64_t> code = ReadId(d);
        if (!pn_data_next(d))
            return false;
        if (!code)
            continue;
        if (*code == PropertiesSection) {
            ReadProperties(d, message);
        } else if (*code == ApplicationPropertiesSection) {
            ReadApplicationProperties(d, message);
        } else if (*code == DataSection) {
            if (pn_data_type(d) != PN_BINARY)
                return false;
            const pn_bytes_t section = pn_data_get_binary(d);
            if (section.size > MaxSectionBytes)
                return false;
            message.data.emplace_back(section.start, section.size);
        } else if (*code == ValueSection) {
            message.hasValue = true;
            message.value = ReadText(d);
        }
    }
    return true;
}
