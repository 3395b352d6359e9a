/*
 * Builds sample link records and compares, prints and encodes them. The work is driven by the
 * field lists that the record kinds declare: fill picks a sample value and text a printed form by
 * the field's C++ type, so a new field of a known type needs no change here, while a new type
 * needs an overload of both. linkRecordSeeds encodes what sampleLinkRecords returns, so a sample
 * added there also becomes a seed.
 */
#include "Link/testsupport/LinkSamples.h"

#include "Link/ICMessageCodec.h"

#include <sstream>

namespace XModel::testsupport {
namespace {

// The field's name goes into the value, so two text fields of one record differ: "path" gets
// "v-path".
void fill(std::string& v, const char* name) { v = std::string("v-") + name; }
void fill(std::int32_t& v, const char*) { v = -7; }
// Eight different bytes, so a wrong byte order or a cut to 32 bits changes the value.
void fill(std::uint64_t& v, const char*) { v = 0x0102030405060708ull; }
void fill(bool& v, const char*) { v = true; }
void fill(MDString& v, const char* name) { v = {name, "", "two words"}; }
void fill(MBlock& v, const char*)
{
    // Holds a zero byte and bytes above 0x7F, which handling as a C string or as plain text would
    // cut or alter.
    const unsigned char bytes[] = {0, 1, 0xFE, 0xFF, 0x80};
    v = MBlock(bytes, sizeof bytes);
}
void fill(ValueWithMembers& v, const char* name)
{
    if (std::string(name) == "value") {
        // Three value types, inserted out of path order; the main value stays as constructed.
        v.members.emplace("/b", AnyValue(2));
        v.members.emplace("/a", AnyValue(MString("text")));
        v.members.emplace("/c", AnyValue(-0.5));
    }
}

std::string text(const std::string& v) { return v; }
std::string text(std::int32_t v) { return std::to_string(v); }
std::string text(std::uint64_t v) { return std::to_string(v); }
std::string text(bool v) { return v ? "true" : "false"; }
std::string text(const MDString& v)
{
    // Brackets keep empty items and spaces visible: {"a", "", "two words"} prints as [a][][two
    // words].
    std::string all;
    for (const auto& item : v)
        all += "[" + item + "]";
    return all;
}
std::string text(const MBlock& v) { return std::to_string(v.size()) + " bytes"; }
std::string text(const ValueWithMembers& v) { return v.toString(0); }

} // namespace

std::vector<ICMessagePtr> sampleLinkRecords()
{
    std::vector<ICMessagePtr> records;
    LinkRecordKinds::each([&]<class Kind>(std::type_identity<Kind>) {
        auto record = std::make_shared<Kind>();
        forEachLinkField(*record, [](const char* name, auto& field) {
            // The tag stays as the kind's constructor set it, since it tells the kinds apart.
            if (std::string(name) != "tag")
                fill(field, name);
        });
        records.push_back(record);
    });
    // Values without members travel their main value (with members, the
    // JSON form leaves it out).
    auto plain = std::make_shared<ICMessageSet>();
    plain->path = "//dev/level";
    plain->value = ValueWithMembers(AnyValue(0.1f));
    records.push_back(plain);
    auto text = std::make_shared<ICMessageGetRsp>();
    text->value = ValueWithMembers("path-unknown");
    records.push_back(text);
    auto list = std::make_shared<ICMessagePublish>();
    const unsigned char bytes[] = {0, 0xFF, 7};
    list->value = ValueWithMembers(AnyValue(MBlock(bytes, sizeof bytes)));
    records.push_back(list);
    return records;
}

bool sameLinkRecord(const ICMessage& a, const ICMessage& b)
{
    if (a.tag != b.tag)
        return false;
    bool same = true;
    visitLinkRecord(a, [&]<class Kind>(const Kind& left) {
        // The cast relies on the tag check above: equal tags must mean the same kind.
        const auto& right = static_cast<const Kind&>(b);
        // Each entry of fields() carries a pointer to member; the fold stops at the first pair
        // that differs.
        std::apply([&](const auto&... field) { same = ((left.*(field.member) == right.*(field.member)) && ...); },
                   Kind::fields());
    });
    return same;
}

std::string describeLinkRecord(const ICMessage& record)
{
    std::ostringstream out;
    if (!visitLinkRecord(record, [&](const auto& kind) {
            forEachLinkField(kind, [&](const char* name, const auto& field) { out << name << "=" << text(field) << "\n"; });
        }))
        out << "unknown tag " << record.tag << "\n";
    return out.str();
}

std::vector<std::string> linkRecordSeeds(bool json)
{
    std::vector<std::string> seeds;
    for (const ICMessagePtr& record : sampleLinkRecords())
        visitLinkRecord(*record, [&](const auto& kind) { seeds.push_back(encodeICMessage(json ? -1 : 0, kind)); });
    return seeds;
}

} // namespace XModel::testsupport
