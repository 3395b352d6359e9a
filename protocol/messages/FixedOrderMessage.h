#pragma once

#include "messages/Message.h"

#include <initializer_list>

#include <map>

namespace Quintrel {

// A message with a fixed table of parameter names. Names are matched
// ignoring ASCII case and stored lower case; the default body writes every
// parameter of the table that is set as a JSON string.
class QNTL_API FixedOrderMessage : public Message {
public:
    bool SetParameter(const char* name, const char* value) override;
    void SetParameterDirect(const char* name, const char* value) override;
    uint64_t ParameterCount() const override { return _parameters.size(); }
    const char* GetParameter(const char* name) const override;
    void DeleteParameter(const char* name) override;
    std::vector<MessageParameter> GetParameters() const override;
    MESSAGE_TYPE MessageType() const override { return FIXED_ORDER; }
    std::string ToNetworkFormat(bool isRequest) const override;
    bool FromNetworkFormat(bool isRequest, const std::string& text, std::string& error) override;

    // Stores exactly that JSON value; JSON null removes the parameter.
    virtual bool SetJsonParameter(const char* name, const Json::Value& value);
    // "@" for a reply, the word, a blank and the body (no routing header).
    virtual std::string ToJson(bool isRequest) const;
    virtual bool FromJson(bool isRequest, const std::string& text, std::string& error);

    // out becomes the first value; null when absent; unchanged when the
    // parameter has no value.
    void GetJsonParameter(Json::Value& out, const char* name) const;

protected:
    // The wire line with the named counts as JSON numbers and every other
    // parameter as a string (the transfer messages' body).
    std::string WriteWithCounts(bool isRequest, std::initializer_list<const char*> counts) const;
    FixedOrderMessage() = default;

    std::map<std::string, MessageParameter> _parameters;
};

} // namespace Quintrel
