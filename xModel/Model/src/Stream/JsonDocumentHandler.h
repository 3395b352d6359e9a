#pragma once

// cereal's JSON archive header comes first: it configures RapidJSON (a
// throwing RAPIDJSON_ASSERT), and RapidJSON takes its configuration from
// whoever includes it first.
#include <cereal/archives/json.hpp>

#include <rapidjson/reader.h>

#include <cstdint>

namespace XModel {

// A RapidJSON reader's handler that passes every event on to the document
// it fills. A reader that checks or reads some events itself derives from
// it and hides those: the parser calls the handler's members by name, not
// through a virtual table.
template <class Document>
class JsonDocumentHandler {
public:
    using Ch = char;

    explicit JsonDocumentHandler(Document& document) : document_(document) {}

    bool Null() { return document_.Null(); }
    bool Bool(bool b) { return document_.Bool(b); }
    bool Int(int i) { return document_.Int(i); }
    bool Uint(unsigned u) { return document_.Uint(u); }
    bool Int64(std::int64_t i) { return document_.Int64(i); }
    bool Uint64(std::uint64_t u) { return document_.Uint64(u); }
    bool Double(double d) { return document_.Double(d); }
    bool RawNumber(const Ch* text, rapidjson::SizeType length, bool copy)
    {
        return document_.RawNumber(text, length, copy);
    }
    bool String(const Ch* text, rapidjson::SizeType length, bool copy) { return document_.String(text, length, copy); }
    bool StartObject() { return document_.StartObject(); }
    bool Key(const Ch* text, rapidjson::SizeType length, bool copy) { return document_.Key(text, length, copy); }
    bool EndObject(rapidjson::SizeType members) { return document_.EndObject(members); }
    bool StartArray() { return document_.StartArray(); }
    bool EndArray(rapidjson::SizeType elements) { return document_.EndArray(elements); }

protected:
    Document& document_;
};

} // namespace XModel
