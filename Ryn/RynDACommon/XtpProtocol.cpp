#include "Ryn/RynDACommon/XtpProtocol.h"

#include <cstring>

namespace ryn {

XtpProtocolException::XtpProtocolException(std::uint8_t code, const std::string& message)
    : code_(code), text_("XtpProtocolException: " + message)
{
}

XtpMessageReader::XtpMessageReader(const std::uint8_t* frame, std::size_t length)
    : stream_(length > 1 ? static_cast<std::uint32_t>(length - 1) : 0)
{
    if (length == 0)
        return;
    id_ = frame[0];
    if (length > 1)
        stream_.writeRaw(frame + 1, static_cast<std::uint32_t>(length - 1));
}

XtpAddress XtpMessageReader::readAddress()
{
    XtpAddress a;
    a.device = stream_.readUInt8();
    a.selector1 = stream_.readUInt8();
    a.selector2 = stream_.readUInt8();
    a.object = stream_.readUInt16();
    a.selector3 = stream_.readUInt8();
    a.offset = stream_.readUInt32();
    return a;
}

XtpWordsResponse XtpMessageReader::readWords()
{
    XtpWordsResponse r;
    r.address = readAddress();
    std::uint32_t left = 0;
    (void)stream_.unreadBytes(left);
    if (left % 4 != 0)
        throw XtpProtocolException(5, "payload has incorrect alignment");
    r.words.reserve(left / 4);
    for (std::uint32_t i = 0; i < left / 4; ++i)
        r.words.push_back(xtp::wordFromBits(xtp::reversed(xtp::bitsOf(stream_.readFloat()))));
    return r;
}

XtpErrorResponse XtpMessageReader::readError()
{
    XtpErrorResponse e;
    e.reason = stream_.readUInt8();
    std::uint32_t left = 0;
    const unsigned char* rest = stream_.unreadBytes(left);
    e.data.assign(rest, rest + left);
    stream_.skip(left);
    return e;
}

} // namespace ryn

namespace xtp {

std::uint32_t reversed(std::uint32_t bits)
{
    return ((bits & 0xFFu) << 24) | ((bits & 0xFF00u) << 8) | ((bits >> 8) & 0xFF00u) | (bits >> 24);
}

float wordFromBits(std::uint32_t bits)
{
    float f;
    std::memcpy(&f, &bits, sizeof f);
    return f;
}

std::uint32_t bitsOf(float word)
{
    std::uint32_t bits;
    std::memcpy(&bits, &word, sizeof bits);
    return bits;
}

void writeAddress(XModel::ModelStream& stream, const ryn::XtpAddress& a)
{
    stream.writeUInt8(a.device);
    stream.writeUInt8(a.selector1);
    stream.writeUInt8(a.selector2);
    stream.writeUInt16(a.object);
    stream.writeUInt8(a.selector3);
    stream.writeUInt32(a.offset);
}

void writeRequest(XModel::ModelStream& stream, ryn::XtpMessageId id, const ryn::XtpAddress& address, const float* words,
                  std::size_t count)
{
    stream.writeUInt8(static_cast<std::uint8_t>(id));
    writeAddress(stream, address);
    for (std::size_t i = 0; i < count; ++i)
        stream.writeFloat(wordFromBits(reversed(bitsOf(words[i]))));
}

void readRequest(XModel::ModelStream& stream, ryn::XtpMessageId id, const ryn::XtpAddress& address, std::uint8_t count)
{
    stream.writeUInt8(static_cast<std::uint8_t>(id));
    writeAddress(stream, address);
    stream.writeUInt8(static_cast<std::uint8_t>((count * 4u) & 0xFFu));
}

} // namespace xtp
