#include "messages/BlockTransfer.h"

#include "messages/AsciiCase.h"

#include <cstring>
#include <strings.h>

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#define QNTL_BLOCK_SCAN_WIDE 1
#endif

namespace Quintrel {

namespace {

// The frame of the body this library writes, {"blockno":N,"data":"..."}:
// the block number and the text between the data's quotes, whatever it holds.
bool SplitBlockFrame(std::string_view body, std::string_view& blockno, std::string_view& data)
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
    blockno = body.substr(digits, pos - digits);
    return true;
}

// The body this library writes, with a data text free of quotes and escapes.
bool SplitPlainBlock(std::string_view body, std::string_view& blockno, std::string_view& data)
{
    if (!SplitBlockFrame(body, blockno, data))
        return false;
    // A quote or an escape inside means the text is not this form.
    return !std::memchr(data.data(), '"', data.size()) && !std::memchr(data.data(), '\\', data.size());
}

bool IsQuoteEscapeOrReturn(char c)
{
    return c == '"' || c == '\\' || c == '\r';
}

#ifdef QNTL_BLOCK_SCAN_WIDE

bool HasWideScan()
{
    static const bool has = __builtin_cpu_supports("avx2");
    return has;
}

// The bytes of 32 that may be one of them: below "+" (the quote and the
// carriage return, and every byte from 0x80 on, taken as negative) or a
// backslash. Two compares instead of three; no byte of the Base64
// alphabet is among them.
__attribute__((target("avx2"))) inline __m256i MayBeQuoteEscapeOrReturnAt(const char* text)
{
    const __m256i bytes = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(text));
    return _mm256_or_si256(_mm256_cmpgt_epi8(_mm256_set1_epi8('+'), bytes),
                           _mm256_cmpeq_epi8(bytes, _mm256_set1_epi8('\\')));
}

// Whether the text holds one of them, 128 bytes at a time while at least
// 128 are left; done tells how many were looked at. A step whose bytes may
// hold one is looked at again byte by byte.
__attribute__((target("avx2"))) bool FindWide(const char* text, std::size_t size, std::size_t& done)
{
    done = 0;
    while (size - done >= 128) {
        const char* at = text + done;
        const __m256i low = _mm256_or_si256(MayBeQuoteEscapeOrReturnAt(at), MayBeQuoteEscapeOrReturnAt(at + 32));
        const __m256i high = _mm256_or_si256(MayBeQuoteEscapeOrReturnAt(at + 64), MayBeQuoteEscapeOrReturnAt(at + 96));
        const __m256i any = _mm256_or_si256(low, high);
        if (!_mm256_testz_si256(any, any)) {
            for (std::size_t i = 0; i < 128; ++i)
                if (IsQuoteEscapeOrReturn(at[i]))
                    return true;
        }
        done += 128;
    }
    return false;
}

#endif

// One pass over a block's data for the three bytes that keep a body from
// being read as it stands: a quote or a backslash (the text is not the plain
// form) and a carriage return (the body ends there).
bool HoldsQuoteEscapeOrReturn(std::string_view data)
{
    std::size_t done = 0;
#ifdef QNTL_BLOCK_SCAN_WIDE
    if (HasWideScan() && FindWide(data.data(), data.size(), done))
        return true;
#endif
    for (std::size_t i = done; i < data.size(); ++i)
        if (IsQuoteEscapeOrReturn(data[i]))
            return true;
    return false;
}

// The plain block form read from the body as it stands on its line, before
// it is cut at a "\r": it starts with the frame's "{" and may end in white
// space. With no "\r" in the data, none lies in the frame either (its other
// bytes are fixed text and digits), so the body cut at its first "\r" and
// trimmed is this same text, and it is read as SplitPlainBlock reads it.
bool SplitPlainBlockAsItStands(std::string_view text, std::string_view& blockno, std::string_view& data)
{
    std::size_t end = text.size();
    while (end > 0 && IsAsciiSpace(text[end - 1]))
        --end;
    return SplitBlockFrame(text.substr(0, end), blockno, data) && !HoldsQuoteEscapeOrReturn(data);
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
    // A block's body is looked through once, for its "\r" and for what
    // would take it out of the plain form; any other body is cut at its
    // "\r" first, as every body is, and read as FromNetworkFormat reads it.
    if (!SplitPlainBlockAsItStands(text, blockno, data)) {
        const std::string_view body = BodyBeforeReturn(text);
        if (SplitPlainAnswer(body, blockno))
            return SetParameter("blockno", std::string(blockno).c_str());
        if (!SplitPlainBlock(body, blockno, data))
            return FixedOrderMessage::FromNetworkFormat(isRequest, std::string(body), error);
    }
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
