#pragma once

#include "messages/QntlExport.h"

namespace Quintrel {

// The subscription service as the parameter store sees it: the store's change
// handler, told synchronously of every successful change so that it can
// publish the change to the subscribers of the path. Neither call reports a
// failure back to the store.
//
// This holds only the change notifications; the service's message handling
// and senders belong here as well.
class QNTL_API ISubscriptionService {
public:
    virtual ~ISubscriptionService() = default;

    // A value set or a rename of a list entry: path, format, the new value as
    // text, the parameter's type (or the list name ".enums"/".flags"), and a
    // flag the store always passes as true.
    virtual void ValueChanged(const char* path, const char* format, const char* value, const char* type,
                              bool flag) = 0;
    // An attribute write: the attribute's full path, format, the value text
    // and the same flag.
    virtual void ValueChanged(const char* path, const char* format, const char* value, bool flag) = 0;
};

} // namespace Quintrel
