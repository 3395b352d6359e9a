#pragma once

#include "messages/QntlExport.h"

#include <cstdint>

namespace Quintrel {

class MessageSignalMapEntry;

// The engine's side of the word maps: every service hands its entries over
// so that the engine can route each received word to the service's signal.
class QNTL_API ICombineMessageSignalMaps {
public:
    virtual ~ICombineMessageSignalMaps() = default;
    // Adds the entry unless the word is there; the first service keeps a word.
    virtual void AddEntry(const MessageSignalMapEntry& entry) = 0;
    virtual void RemoveEntry(const char* word) = 0;
    virtual void SetEntryValue(const char* word, uintptr_t value) = 0;
};

} // namespace Quintrel
