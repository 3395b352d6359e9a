/*
 * Pads the fixed fields into columns, appends the data as masked by MaskSecretMembers and strips
 * whitespace from both ends of the result.
 */
#include "transport/TrafficDump.h"

#include <iomanip>
#include <locale>
#include <sstream>

namespace Quintrel {

std::string FormatTrafficDump(bool received, const char* transport, const std::string& endpoint,
                              const std::string& data)
{
    std::ostringstream os;
    os.imbue(std::locale::classic());
    // setw sets a minimum, so a longer endpoint is kept whole and shifts the data right.
    os << std::left << std::setw(8) << "QDUMP" << std::setw(4) << (received ? "IN" : "OUT") << std::setw(4)
       << transport << std::setw(22) << endpoint << MaskSecretMembers(data);
    std::string text = os.str();
    const auto& loc = std::locale::classic();
    size_t b = 0;
    while (b < text.size() && std::isspace(text[b], loc))
        ++b;
    size_t e = text.size();
    // A newline that ends the data goes here.
    while (e > b && std::isspace(text[e - 1], loc))
        --e;
    return text.substr(b, e - b);
}

} // namespace Quintrel
