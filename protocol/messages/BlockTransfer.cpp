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
    return WriteWithCounts(isRequest, {"blockno"});
}

bool BlockTransfer::FromNetworkFormat(bool isRequest, const std::string& text, std::string& error)
{
    std::string_view blockno;
    std::string_view data;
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
