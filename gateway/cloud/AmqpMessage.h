#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

// One AMQP 1.0 message as the gateway reads and writes it: the properties
// section's ids and addresses, the application properties, and the body as
// data sections or one string value.
struct AmqpMessage {
    std::optional<std::uint64_t> messageId;
    std::optional<std::uint64_t> correlationId;
    std::string to;
    std::string replyTo;
    // Name -> value; integer values as decimal text.
    std::vector<std::pair<std::string, std::string>> properties;
    // Names whose value goes out as an integer (32-bit signed).
    std::vector<std::string> integerProperties;
    std::vector<std::string> data;
    // An amqp-value body (a string one keeps its text).
    bool hasValue = false;
    std::string value;

    // The value of a property; empty when absent.
    std::string Property(const std::string& name) const;
    // Sets the property, keeping the place of a name already present.
    void SetProperty(const std::string& name, const std::string& value);
};

// The message's sections in wire form.
std::string EncodeAmqpMessage(const AmqpMessage& message);

// Reads the sections of a received message (outside input: every section
// is checked, nothing recursed into beyond one level). False when the bytes
// are no sequence of AMQP sections; what was read before stays in `message`.
// Sections the gateway does not use are skipped.
bool DecodeAmqpMessage(const char* bytes, std::size_t size, AmqpMessage& message);
