// Feeds arbitrary texts to the version reader, as devices and packages hand
// them over. Short texts are also read with the two patterns the reader
// stands in for, and must give the same numbers; long ones must simply be
// read, in time linear in their length.

#include "core/SemanticVersion.h"
#include "core/WriteToAbsLog.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <regex>
#include <string>

namespace {

// The patterns recurse per character; longer texts would exhaust the stack
// of the oracle, not of the reader.
constexpr std::size_t OracleLimit = 200;

std::int32_t Number(const std::string& text)
{
    try {
        return std::stoi(text);
    } catch (const std::exception&) {
        return 0;
    }
}

void Check(bool holds)
{
    if (!holds)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // Every record is formatted and then dropped.
    WriteToAbsLog::GetInstance()->SetLevel(5);
    WriteToAbsLog::GetInstance()->ExchangeObserver([](uint64_t, const std::string&) {});
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    const VersionText read = ReadVersionText(text);
    const SemanticVersion version(text);
    Check(version.Major() == read.major && version.Minor() == read.minor && version.Patch() == read.patch);
    Check(read.matched.empty() || (read.matched.data() >= text.data() &&
                                   read.matched.data() + read.matched.size() <= text.data() + text.size()));
    if (size > OracleLimit)
        return 0;

    static const std::regex strict(R"(^(0|[1-9]\d*)\.(0|[1-9]\d*)\.(0|[1-9]\d*)(.*)$)");
    static const std::regex loose(R"((0|[1-9]\d*)(.*))");
    std::smatch m;
    if (std::regex_search(text, m, strict)) {
        Check(read.form == VersionText::Form::Strict);
        Check(read.major == Number(m[1]) && read.minor == Number(m[2]) && read.patch == Number(m[3]));
    } else if (std::regex_search(text, m, loose)) {
        Check(read.form == VersionText::Form::Loose && read.matched == m.str(0));
        std::string rest = m[2];
        std::erase(rest, '.');
        Check(read.major == Number(m[1]) && read.minor == (rest.empty() ? 0 : Number(rest)) && read.patch == 0);
    } else {
        Check(read.form == VersionText::Form::Invalid);
    }
    return 0;
}
