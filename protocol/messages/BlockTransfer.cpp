#include "messages/BlockTransfer.h"

#include <cstring>
#include <strings.h>

namespace Quintrel {

namespace {

// Finds the block number and the data of the body this library writes,
// {"blockno":N,"data":"..."} with a data text free of quotes and escapes.
bool SplitPlainBlock(std::string_view body, std::string_view& blockno, std::string_view& data)
{
    static constexpr std::string_view head = "{\"blockno\":";
    static constexpr std::string_view middle = ",\"data\":\"";
    if (body.size() <= head.size() + middle.size() + 3 || body.substr(0, head.size()) != head ||
        body.substr(body.size() - 2) != "\"}")
        return false;
    std::size_t pos = head.size();
    const std::size_t digits = pos;
    while (pos < body.size() && body[pos] >= '0' && body[pos] <= '9')
        ++pos;
    const std::size_t dataStart = pos + middle.size();
    if (pos == digits || pos - digits > 19 || body.substr(pos, middle.size()) != middle ||
        dataStart > body.size() - 2)
        return false;
    data = body.substr(dataStart, body.size() - 2 - dataStart);
    // A quote or an escape inside means the text is not this form.
    if (std::memchr(data.data(), '"', data.size()) || std::memchr(data.data(), '\\', data.size()))
        return false;
    blockno = body.substr(digits, pos - digits);
    return true;
}

// A count as this library writes it: decimal digits without a leading
// zero, few enough that every JSON reader keeps the number exact.
bool IsPlainCount(std::string_view text)
{
    if (text.empty() || text.size() > 18 || (text[0] == '0' && text.size() > 1))
        return false;
    for (const char c : text)
        if (c < '0' || c > '9')
            return false;
    return true;
}

// The block number of the answer this library writes, {"blockno":N}.
bool SplitPlainAnswer(std::string_view body, std::string_view& blockno)
{
    static constexpr std::string_view head = "{\"blockno\":";
    if (body.size() <= head.size() + 1 || body.substr(0, head.size()) != head || body.back() != '}')
        return false;
    blockno = body.substr(head.size(), body.size() - head.size() - 1);
    return IsPlainCount(blockno);
}

bool IsData(const char* name)
{
    return name && strcasecmp(name, "data") == 0;
}

} // namespace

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
    Materialize();
    // Every block is answered with its number alone: that line is written
    // as the JSON writer would write it, without building its tree.
    const char* blockno = FixedOrderMessage::GetParameter("blockno");
    if (blockno && IsPlainCount(blockno) && !FixedOrderMessage::GetParameter("data") &&
        !FixedOrderMessage::GetParameter("error")) {
        std::string line = GetMessageForwardInfo().HeaderText(isRequest, CommandName());
        line += "{\"blockno\":";
        line += blockno;
        line += '}';
        return line;
    }
    return WriteWithCounts(isRequest, {"blockno"});
}

bool BlockTransfer::FromNetworkFormat(bool isRequest, const std::string& text, std::string& error)
{
    std::string_view blockno;
    std::string_view data;
    if (SplitPlainAnswer(text, blockno))
        return SetParameter("blockno", std::string(blockno).c_str());
    if (!SplitPlainBlock(text, blockno, data))
        return FixedOrderMessage::FromNetworkFormat(isRequest, text, error);
    SetParameter("blockno", std::string(blockno).c_str());
    SetParameter("data", std::string(data).c_str());
    return true;
}

bool BlockTransfer::FromNetworkView(bool isRequest, std::string_view text, std::string& error)
{
    std::string_view blockno;
    std::string_view data;
    if (SplitPlainAnswer(text, blockno))
        return SetParameter("blockno", std::string(blockno).c_str());
    if (!SplitPlainBlock(text, blockno, data))
        return FixedOrderMessage::FromNetworkFormat(isRequest, std::string(text), error);
    SetParameter("blockno", std::string(blockno).c_str());
    SetParameter("data", nullptr);
    _dataView = data;
    _viewsData = true;
    return true;
}

bool BlockTransfer::DataText(std::string_view& text) const
{
    if (_viewsData) {
        text = _dataView;
        return true;
    }
    const char* stored = FixedOrderMessage::GetParameter("data");
    if (!stored)
        return false;
    text = stored;
    return true;
}

void BlockTransfer::Materialize() const
{
    if (!_viewsData)
        return;
    _viewsData = false;
    const_cast<BlockTransfer*>(this)->FixedOrderMessage::SetParameter("data", std::string(_dataView).c_str());
    _dataView = {};
}

bool BlockTransfer::SetParameter(const char* name, const char* value)
{
    if (IsData(name))
        Materialize();
    return FixedOrderMessage::SetParameter(name, value);
}

void BlockTransfer::SetParameterDirect(const char* name, const char* value)
{
    if (IsData(name))
        Materialize();
    FixedOrderMessage::SetParameterDirect(name, value);
}

const char* BlockTransfer::GetParameter(const char* name) const
{
    if (IsData(name))
        Materialize();
    return FixedOrderMessage::GetParameter(name);
}

uint64_t BlockTransfer::ParameterCount() const
{
    return FixedOrderMessage::ParameterCount() + (_viewsData ? 1 : 0);
}

void BlockTransfer::DeleteParameter(const char* name)
{
    if (IsData(name))
        Materialize();
    FixedOrderMessage::DeleteParameter(name);
}

std::vector<MessageParameter> BlockTransfer::GetParameters() const
{
    Materialize();
    return FixedOrderMessage::GetParameters();
}

bool BlockTransfer::SetJsonParameter(const char* name, const Json::Value& value)
{
    if (IsData(name))
        Materialize();
    return FixedOrderMessage::SetJsonParameter(name, value);
}

} // namespace Quintrel
