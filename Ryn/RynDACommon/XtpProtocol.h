#pragma once

#include "Stream/MemoryStream.h"

#include <cstddef>
#include <cstdint>
#include <exception>
#include <string>
#include <vector>

namespace ryn {

// The object address of an XTP request: the device, three selectors of the
// address text, the object and the byte offset of the first word. On the
// wire: 10 bytes, object and offset big-endian.
struct XtpAddress {
    std::uint8_t device = 0;
    std::uint8_t selector1 = 0;
    std::uint8_t selector2 = 0;
    std::uint16_t object = 0;
    std::uint8_t selector3 = 0;
    std::uint32_t offset = 0;

    bool operator==(const XtpAddress&) const = default;
};

// The first byte of every frame; a response repeats its request's, or
// carries Error.
enum class XtpMessageId : std::uint8_t { Write = 0x61, Read = 0x6A, AecWrite = 0x79, AecRead = 0x7C, Error = 0xED };

// A faulty response or request: the code and "XtpProtocolException: " with
// the message.
class XtpProtocolException : public std::exception {
public:
    XtpProtocolException(std::uint8_t code, const std::string& message);
    const char* what() const noexcept override { return text_.c_str(); }
    virtual std::uint8_t code() const { return code_; }

private:
    std::uint8_t code_;
    std::string text_;
};

struct XtpWordsResponse {
    XtpAddress address;
    std::vector<float> words;
};

struct XtpErrorResponse {
    std::uint8_t reason = 0;
    std::vector<std::uint8_t> data;
};

// The reader over one received frame: its first byte, and a stream over
// the bytes after it.
class XtpMessageReader {
public:
    // A frame of no byte has message id 0 and an empty body.
    XtpMessageReader(const std::uint8_t* frame, std::size_t length);

    std::uint8_t messageId() const { return id_; }
    bool bodyEmpty() const { return stream_.size() == 0; }
    XModel::MemoryStream& stream() { return stream_; }

    XtpAddress readAddress();
    // The address, then the remaining bytes as little-endian words; code 5
    // "payload has incorrect alignment" when they are not a multiple of 4.
    XtpWordsResponse readWords();
    XtpErrorResponse readError();

private:
    std::uint8_t id_ = 0;
    XModel::MemoryStream stream_;
};

} // namespace ryn

namespace xtp {

// The most words one read may ask for: the byte count is one byte.
inline constexpr std::uint32_t kMaxReadWords = 63;
inline constexpr std::size_t kAddressBytes = 10;

// A 32-bit word's bit pattern with its bytes reversed, so that the stream's
// big-endian float carries it least significant byte first.
std::uint32_t reversed(std::uint32_t bits);
float wordFromBits(std::uint32_t bits);
std::uint32_t bitsOf(float word);

// The request frames, appended to a stream.
void writeAddress(XModel::ModelStream& stream, const ryn::XtpAddress& address);
void writeRequest(XModel::ModelStream& stream, ryn::XtpMessageId id, const ryn::XtpAddress& address, const float* words,
                  std::size_t count);
void readRequest(XModel::ModelStream& stream, ryn::XtpMessageId id, const ryn::XtpAddress& address, std::uint8_t count);

} // namespace xtp
