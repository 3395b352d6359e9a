#pragma once

#include "messages/Message.h"

namespace Quintrel {

// A message whose parameters keep the order in which they were set; a name
// may occur more than once and a lookup finds the last one. The wire format
// belongs to the concrete class.
class QNTL_API InOrderMessage : public Message {
public:
    bool SetParameter(const char* name, const char* value) override;
    void SetParameterDirect(const char* name, const char* value) override;
    uint64_t ParameterCount() const override { return _parameters.size(); }
    const char* GetParameter(const char* name) const override;
    // Removes the first parameter of that name only.
    void DeleteParameter(const char* name) override;
    std::vector<MessageParameter> GetParameters() const override { return _parameters; }
    MESSAGE_TYPE MessageType() const override { return IN_ORDER; }

protected:
    InOrderMessage() = default;

    std::vector<MessageParameter> _parameters;
};

} // namespace Quintrel
