#include "messages/BlockTransfer.h"

#include <string_view>

namespace Quintrel {

const char* const* BlockTransfer::Names()
{
    static const char* const names[] = {"blockno", "data", "error", nullptr};
    return names;
}

BlockTransfer::BlockTransfer()
{
    SetParameterNames(Names());
}

std::string BlockTransfer::ToNetworkFormat(bool isRequest) const
{
    return WriteWithCounts(isRequest, {"blockno"});
}

bool BlockTransfer::FromNetworkFormat(bool isRequest, const std::string& text, std::string& error)
{
    static constexpr std::string_view head = "{\"blockno\":";
    static constexpr std::string_view middle = ",\"data\":\"";
    const std::string_view body(text);
    if (body.size() > head.size() + middle.size() + 3 && body.substr(0, head.size()) == head &&
        body.substr(body.size() - 2) == "\"}") {
        std::size_t pos = head.size();
        const std::size_t digits = pos;
        while (pos < body.size() && body[pos] >= '0' && body[pos] <= '9')
            ++pos;
        const std::size_t dataStart = pos + middle.size();
        if (pos > digits && pos - digits <= 19 && body.substr(pos, middle.size()) == middle &&
            dataStart <= body.size() - 2) {
            const std::string_view data = body.substr(dataStart, body.size() - 2 - dataStart);
            // A quote or an escape inside means the text is not this form.
            bool plain = true;
            for (const char c : data)
                plain = plain && c != '"' && c != '\\';
            if (plain) {
                SetParameter("blockno", std::string(body.substr(digits, pos - digits)).c_str());
                SetParameter("data", std::string(data).c_str());
                return true;
            }
        }
    }
    return FixedOrderMessage::FromNetworkFormat(isRequest, text, error);
}

} // namespace Quintrel
