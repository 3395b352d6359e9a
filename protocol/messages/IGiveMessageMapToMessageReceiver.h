#pragma once

#include "messages/QntlExport.h"

namespace Quintrel {

class ICombineMessageSignalMaps;

// A service that can hand its word map to the engine.
class QNTL_API IGiveMessageMapToMessageReceiver {
public:
    virtual ~IGiveMessageMapToMessageReceiver() = default;
    // Passes every entry of the service's map, in key order, to the
    // receiver's AddEntry; nothing with a null receiver.
    virtual void GiveMessageMapToMessageReceiver(ICombineMessageSignalMaps* receiver) = 0;
};

} // namespace Quintrel
