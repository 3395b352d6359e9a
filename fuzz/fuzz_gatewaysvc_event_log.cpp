// Feeds arbitrary texts to the gateway service's event-log readers: as the
// last line of the newest event-log file (its "seqno" gives the sequence to
// go on from) and as a file name found in the data folder. A name that reads
// must be exactly the name its number is written as.

#include "EventLogFiles.h"

#include "core/WriteToAbsLog.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // Records of unusable lines are formatted and then dropped.
    WriteToAbsLog::GetInstance()->SetLevel(0);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    (void)EventLogFiles::SequenceOf(text);
    int64_t number = 0;
    if (EventLogFiles::FileNumber(text, number) && EventLogFiles::FileName(number) != text)
        std::abort();
    return 0;
}
