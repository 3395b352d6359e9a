// Link record texts and sync documents as the host or the linking storage
// hands them over: whatever reads must write a text that reads back to the
// same records.
#include "linking/testsupport/ReadLinkRecords.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    return XModel::testsupport::readLinkRecords(data, size);
}
