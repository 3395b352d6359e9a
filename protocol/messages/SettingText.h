#pragma once

#include "messages/QntlExport.h"

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace Quintrel {

// The readers of setting values: of "qntldev.conf" and the console's
// setting lines, and of the gateway's settings. A value is read whole or
// refused: nothing before or after it, no blanks, no sign, no other base,
// no fraction. Each reader says what it takes in words, and
// SettingRefusalText words every refusal the same way.

// The unit of a whole-number setting. A duration's value may carry its
// unit, or a larger one, as a suffix read exactly ("250ms", "60s"); a
// bare number is in the setting's own unit.
enum class SettingUnit { None, Bytes, Milliseconds, Seconds };

// A whole number from min to max, in its unit.
struct QNTL_API NumberRule {
    std::uint64_t min = 0;
    std::uint64_t max = 0;
    SettingUnit unit = SettingUnit::None;

    // The number the whole text names, in the rule's unit; false when it
    // names none or one outside the range.
    bool Read(std::string_view text, std::uint64_t& out) const;
    // What the rule takes: "a whole number from 1 to 65535", "a duration
    // from 0 to 86400000 milliseconds (a whole number, or with ms or s:
    // 60s)".
    std::string Takes() const;
};

// One of a list of words, compared exactly or without regard to ASCII case.
struct QNTL_API WordRule {
    std::vector<std::string> words;
    bool ignoreCase = false;

    // The index of the word the whole text is; false for none.
    bool Read(std::string_view text, std::size_t& index) const;
    // "one of silent, error, warning (any case)".
    std::string Takes() const;
};

// A yes/no setting: exactly "true" or "false".
QNTL_API bool ReadTrueFalse(std::string_view text, bool& out);
QNTL_API const char* TrueFalseTakes();

// An address and a port from 1 to 65535: "<address>:<port>", or
// "[<IPv6 address>]:<port>". The address is left to the caller to check;
// the port must be its digits alone.
struct AddressPort {
    std::string address;
    std::uint16_t port = 0;
};
QNTL_API bool ReadAddressPort(std::string_view text, AddressPort& out);

// "Setting <name> '<text as written>' is refused: <takes>; <serves>" (the
// last part left out when `serves` is empty). The text is quoted as it was
// written: the log that writes the refusal shows its control characters,
// backslashes and invisible characters (a byte order mark) as escapes.
QNTL_API std::string SettingRefusalText(std::string_view name, std::string_view text, std::string_view takes,
                                        std::string_view serves);

} // namespace Quintrel
