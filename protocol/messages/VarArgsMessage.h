#pragma once

#include "messages/FixedOrderMessage.h"

namespace Quintrel {

// A fixed-order message that also accepts, once stored, names outside its
// table: an argument put in with SetParameterDirect under its lower-case
// name can afterwards be replaced or removed with SetParameter.
class QNTL_API VarArgsMessage : public FixedOrderMessage {
public:
    bool IsValidParameterName(const char* name) const override;
    MESSAGE_TYPE MessageType() const override { return VAR_ARGS; }

protected:
    VarArgsMessage() = default;
};

} // namespace Quintrel
