#include "messages/JsonFormat.h"

#include <cmath>
#include <cstdio>
#include <exception>
#include <memory>

namespace Quintrel {

namespace {

// The reader of received bodies: jsoncpp's defaults (any root value,
// comments allowed, trailing text ignored, repeated keys keep the last
// value, nesting limit 1000) with comments dropped instead of attached, so
// that no comment can reappear inside a line we write.
const Json::CharReaderBuilder& BodyReaderBuilder()
{
    static const Json::CharReaderBuilder builder = [] {
        Json::CharReaderBuilder b;
        b["collectComments"] = false;
        return b;
    }();
    return builder;
}

const Json::StreamWriterBuilder& ParameterWriterBuilder()
{
    static const Json::StreamWriterBuilder builder = [] {
        Json::StreamWriterBuilder b;
        b["indentation"] = "";
        b["commentStyle"] = "None";
        return b;
    }();
    return builder;
}

bool HasRealSyntax(std::string_view literal)
{
    return literal.find_first_of(".eE") != std::string_view::npos;
}

// Walks a parsed value and finds what the parser lets through but we must
// not accept from a peer. Depth is bounded by the parser's nesting limit.
const char* CheckParsed(const Json::Value& value, std::string_view text)
{
    switch (value.type()) {
    case Json::realValue: {
        // An integer literal that fits neither 64-bit type comes back as a
        // real; its text shows no fraction or exponent.
        const auto start = value.getOffsetStart();
        const auto limit = value.getOffsetLimit();
        if (start >= 0 && limit > start && static_cast<std::size_t>(limit) <= text.size()
            && !HasRealSyntax(text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(limit - start))))
            return "integer beyond 64 bits";
        if (!std::isfinite(value.asDouble()))
            return "number out of range";
        return nullptr;
    }
    case Json::stringValue: {
        const char* begin = nullptr;
        const char* end = nullptr;
        if (value.getString(&begin, &end) && !JsonFormat::IsValidUtf8(std::string_view(begin, end - begin)))
            return "invalid UTF-8";
        return nullptr;
    }
    case Json::arrayValue:
        for (const auto& element : value)
            if (const char* problem = CheckParsed(element, text))
                return problem;
        return nullptr;
    case Json::objectValue:
        for (auto it = value.begin(); it != value.end(); ++it) {
            if (!JsonFormat::IsValidUtf8(it.name()))
                return "invalid UTF-8";
            if (const char* problem = CheckParsed(*it, text))
                return problem;
        }
        return nullptr;
    default:
        return nullptr;
    }
}

} // namespace

std::string JsonFormat::Write(const Json::Value& value)
{
    // FastWriter is the wire writer: its output (escapes, member order, real
    // format) is what deployed peers read and compare.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
    Json::FastWriter writer;
    writer.omitEndingLineFeed();
    return writer.write(value);
#pragma GCC diagnostic pop
}

std::string JsonFormat::WriteParameterValue(const Json::Value& value)
{
    return Json::writeString(ParameterWriterBuilder(), value);
}

std::string JsonFormat::RealToText(double value)
{
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.17g", value);
    std::string text(buffer);
    for (char& c : text)
        if (c == ',')
            c = '.';
    if (std::isfinite(value) && text.find_first_of(".e") == std::string::npos)
        text += ".0";
    return text;
}

bool JsonFormat::ScalarToText(const Json::Value& value, std::string& out)
{
    switch (value.type()) {
    case Json::nullValue:
        out.clear();
        return true;
    case Json::intValue:
        out = std::to_string(value.asLargestInt());
        return true;
    case Json::uintValue:
        out = std::to_string(value.asLargestUInt());
        return true;
    case Json::realValue:
        out = RealToText(value.asDouble());
        return true;
    case Json::stringValue: {
        const char* begin = nullptr;
        const char* end = nullptr;
        if (value.getString(&begin, &end))
            out.assign(begin, end);
        else
            out.clear();
        return true;
    }
    case Json::booleanValue:
        out = value.asBool() ? "true" : "false";
        return true;
    default:
        return false;
    }
}

bool JsonFormat::Read(std::string_view text, Json::Value& root, std::string& error)
{
    try {
        std::unique_ptr<Json::CharReader> reader(BodyReaderBuilder().newCharReader());
        Json::Value parsed;
        std::string diagnostics;
        if (!reader->parse(text.data(), text.data() + text.size(), &parsed, &diagnostics)) {
            error = ParseErrorText;
            return false;
        }
        if (const char* problem = CheckParsed(parsed, text)) {
            error = std::string(ParseErrorText) + ": " + problem;
            return false;
        }
        root = std::move(parsed);
        return true;
    } catch (const std::exception&) {
        // jsoncpp throws when the nesting limit is passed; to the peer that
        // is one more unparseable body.
        error = ParseErrorText;
        return false;
    }
}

bool JsonFormat::IsValidUtf8(std::string_view text)
{
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const auto* end = p + text.size();
    while (p < end) {
        const unsigned c = *p;
        if (c < 0x80) {
            ++p;
            continue;
        }
        int extra;
        unsigned codepoint;
        if (c >= 0xC2 && c <= 0xDF) {
            extra = 1;
            codepoint = c & 0x1F;
        } else if (c >= 0xE0 && c <= 0xEF) {
            extra = 2;
            codepoint = c & 0x0F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            extra = 3;
            codepoint = c & 0x07;
        } else {
            return false;
        }
        if (end - p <= extra)
            return false;
        for (int i = 1; i <= extra; ++i) {
            if ((p[i] & 0xC0) != 0x80)
                return false;
            codepoint = (codepoint << 6) | (p[i] & 0x3F);
        }
        if ((extra == 2 && codepoint < 0x800) || (extra == 3 && codepoint < 0x10000) || codepoint > 0x10FFFF
            || (codepoint >= 0xD800 && codepoint <= 0xDFFF))
            return false;
        p += extra + 1;
    }
    return true;
}

} // namespace Quintrel
