/*
 * Runs the same calls through cereal's JSONOutputArchive and through JsonStringArchive and
 * compares the two texts byte for byte, so cereal's own output is the expected value. Further
 * tests cover text written without escaping, the moment the string receives the document, and a
 * save that ends in an exception. Each archive lives in an inner scope, because its destructor
 * completes the document and the text may be read only after that.
 */
#include "Stream/JsonStringArchive.h"

#include <gtest/gtest.h>

#include <cereal/types/map.hpp>
#include <cereal/types/string.hpp>
#include <cereal/types/vector.hpp>

#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace XModel {
namespace {

// Saved by a member serialize function, while Node has a free save function, so both ways in which
// cereal finds a type's code are run.
struct Port {
    std::string name;
    std::int32_t type = 0;

    template <class Archive>
    void serialize(Archive& archive)
    {
        archive(cereal::make_nvp("port", name), cereal::make_nvp("type", type));
    }
};

struct Node {
    std::string name;
    std::vector<Port> inputs;
    std::map<std::string, std::string> properties;
};

// Found by argument-dependent lookup, so it has to stay in Node's namespace.
template <class Archive>
void save(Archive& archive, const Node& node)
{
    archive(cereal::make_nvp("name", node.name), cereal::make_nvp("inputs", node.inputs),
            cereal::make_nvp("properties", node.properties));
}

// One sequence of archive calls, run through both archives.
struct Case {
    const char* what;
    std::function<void(cereal::JSONOutputArchive&)> cerealJson;
    std::function<void(JsonStringArchive&)> ours;
};

// The generic lambda is copied into both functions and instantiated once for each archive type, so
// a case may call only members that the two archives share.
template <class Calls>
Case both(const char* what, Calls calls)
{
    return {what, [calls](cereal::JSONOutputArchive& ar) { calls(ar); }, [calls](JsonStringArchive& ar) { calls(ar); }};
}

std::string viaCereal(const Case& c)
{
    std::ostringstream out;
    {
        cereal::JSONOutputArchive archive(out);
        c.cerealJson(archive);
    }
    return out.str();
}

std::string viaOurs(const Case& c)
{
    std::string text;
    {
        JsonStringArchive archive(text);
        c.ours(archive);
    }
    return text;
}

TEST(JsonStringArchiveTest, WritesTheBytesOfCerealsJsonArchive)
{
    // The checks after the loop pick the first two cases by index, so those have to keep their
    // places.
    const Case cases[] = {
        both("nothing", [](auto&) {}),
        both("named numbers",
             [](auto& ar) {
                 // The short and the 8-bit value reach saveValue(int) by integral promotion, so
                 // 200 is written as a number, not as a character.
                 ar(cereal::make_nvp("i", -7), cereal::make_nvp("u", 7u), cereal::make_nvp("i64", std::int64_t{-1} << 40),
                    cereal::make_nvp("u64", std::numeric_limits<std::uint64_t>::max()),
                    cereal::make_nvp("s16", static_cast<short>(-3)), cereal::make_nvp("u8", std::uint8_t{200}));
             }),
        both("doubles",
             [](auto& ar) {
                 ar(cereal::make_nvp("a", 0.1), cereal::make_nvp("b", -2.5), cereal::make_nvp("c", 1e300),
                    cereal::make_nvp("d", 1.0f / 3.0f), cereal::make_nvp("nan", std::nan("")),
                    cereal::make_nvp("inf", -std::numeric_limits<double>::infinity()));
             }),
        both("wide integers as texts",
             [](auto& ar) {
                 // Whether long long is the same type as std::int64_t depends on the platform: it
                 // is written as a plain number where it is and as quoted text where it is not.
                 // The long double is quoted text in either case.
                 ar(cereal::make_nvp("ll", -123456789012345LL), cereal::make_nvp("ull", 18446744073709551615ULL),
                    cereal::make_nvp("ld", 1.25L));
             }),
        both("bool, null and escaped strings",
             [](auto& ar) {
                 // Mixes characters that JSON has to escape with UTF-8 sequences of two and three
                 // bytes, which the writer passes on unchanged.
                 ar(cereal::make_nvp("t", true), cereal::make_nvp("f", false), cereal::make_nvp("n", nullptr),
                    cereal::make_nvp("s", std::string("q\"b\\s/\t\n\x01\x1f\xc3\xa9\xe2\x82\xac")),
                    cereal::make_nvp("empty", std::string()));
             }),
        both("unnamed values are numbered per object",
             [](auto& ar) {
                 // The outer values become value0 and value1. The inner node starts its own
                 // counter at value0, and the 3 after it becomes value2, since a node with a set
                 // name uses up no number.
                 ar(1, std::string("x"));
                 ar.setNextName("inner");
                 ar.startNode();
                 ar(true, 2.5);
                 ar.finishNode();
                 ar(3);
             }),
        both("containers, empty and filled",
             [](auto& ar) {
                 // An empty vector still opens a node, which its size tag turns into an array, so
                 // it closes as [] and not as {}. cereal writes a map as an array of objects with
                 // a key and a value.
                 ar(cereal::make_nvp("v", std::vector<int>{1, 2, 3}), cereal::make_nvp("e", std::vector<int>{}),
                    cereal::make_nvp("m", std::map<std::string, int>{{"a", 1}, {"b", 2}}),
                    cereal::make_nvp("vv", std::vector<std::vector<std::string>>{{}, {"x"}, {"y", "z"}}));
             }),
        both("types with serialize and save functions",
             [](auto& ar) {
                 const Node node{"ch-1", {{"In", 1}, {"Ctl", -1}}, {{"#DSP", "int32:3"}, {"k\"", "v"}}};
                 ar(cereal::make_nvp("node", node), cereal::make_nvp("nodes", std::vector<Node>{node, Node{}}),
                    cereal::make_nvp("port", Port{}));
             }),
        both("nodes opened and closed by hand",
             [](auto& ar) {
                 // A node closed with nothing written into it gives {}, and with makeArray before
                 // the close it gives [].
                 ar.setNextName("obj");
                 ar.startNode();
                 ar.finishNode();
                 ar.setNextName("arr");
                 ar.startNode();
                 ar.makeArray();
                 ar.finishNode();
                 ar.setNextName("items");
                 ar.startNode();
                 // The size tag does here what makeArray does above. The 2 itself is not written;
                 // the items that follow set the length.
                 ar(cereal::make_size_tag(static_cast<cereal::size_type>(2)));
                 ar(std::string("a"));
                 // Inside an array a node needs no name, so none is set before this object.
                 ar.startNode();
                 ar(cereal::make_nvp("k", 1));
                 ar.finishNode();
                 ar.finishNode();
             }),
        both("binary values",
             [](auto& ar) {
                 const unsigned char bytes[] = {0, 1, 2, 250, 255};
                 // Five bytes become eight Base64 characters, padding included.
                 ar.saveBinaryValue(bytes, sizeof bytes, "bin");
                 ar.saveBinaryValue(bytes, 0, "none");
             }),
        both("a root array",
             [](auto& ar) {
                 // With no node open the tag applies to the root, so the document is an array,
                 // which the archive's destructor closes.
                 ar(cereal::make_size_tag(static_cast<cereal::size_type>(2)));
                 ar(1, std::string("two"));
             }),
    };
    for (const Case& c : cases) {
        const std::string expected = viaCereal(c);
        EXPECT_EQ(viaOurs(c), expected) << c.what;
    }
    // The table is not vacuous: the cases give documents, not empty texts.
    EXPECT_EQ(viaCereal(cases[0]), "");
    EXPECT_NE(viaCereal(cases[1]).find("\"u64\": 18446744073709551615"), std::string::npos);
}

// Text written straight into the archive's buffer comes out as the same
// text saved as a string would, wherever the value stands.
TEST(JsonStringArchiveTest, AnUnescapedValueWritesWhatSavingTheTextWrites)
{
    using Write = std::function<void(JsonStringArchive&)>;
    // Neither saveValue nor saveUnescapedValue opens the container or writes a name, so each place
    // calls writeName before the value.
    const auto places = std::vector<std::function<void(JsonStringArchive&, const Write&)>>{
        [](JsonStringArchive& ar, const Write& value) {
            ar.writeName();
            value(ar);
        },
        [](JsonStringArchive& ar, const Write& value) {
            ar(cereal::make_nvp("before", 1));
            ar.setNextName("data");
            ar.writeName();
            value(ar);
            ar(cereal::make_nvp("after", 2));
        },
        [](JsonStringArchive& ar, const Write& value) {
            ar.setNextName("list");
            ar.startNode();
            ar.makeArray();
            // The first writeName opens the array, the second finds it open; neither writes a
            // name.
            for (int i = 0; i < 2; ++i) {
                ar.writeName();
                value(ar);
            }
            ar.finishNode();
        },
    };
    const auto document = [](const auto& place, const Write& value) {
        std::string text;
        {
            JsonStringArchive archive(text);
            place(archive, value);
        }
        return text;
    };
    for (const std::string text : {"", "QUJD", "AQIDBAU="}) {
        const Write saved = [&](JsonStringArchive& ar) { ar.saveValue(text); };
        const Write unescaped = [&](JsonStringArchive& ar) {
            // std::string::copy adds no terminating null, so it fills exactly the size()
            // characters of room that the archive made.
            ar.saveUnescapedValue(text.size(), [&](char* out) { text.copy(out, text.size()); });
        };
        for (const auto& place : places) {
            const std::string expected = document(place, saved);
            // Equality alone would also hold if both documents lacked the value, so the quoted
            // text is looked for first.
            EXPECT_NE(expected.find('"' + text + '"'), std::string::npos) << expected;
            EXPECT_EQ(document(place, unescaped), expected);
        }
    }
}

TEST(JsonStringArchiveTest, TheDocumentIsAppendedWhenTheArchiveCloses)
{
    // Earlier content shows that the document is appended and does not replace the string.
    std::string text = "before:";
    {
        JsonStringArchive archive(text);
        archive(cereal::make_nvp("a", 1));
        // The member is already saved at this point, but it is still in the archive's own buffer.
        EXPECT_EQ(text, "before:");
    }
    EXPECT_EQ(text, "before:{\n    \"a\": 1\n}");
}

TEST(JsonStringArchiveTest, ASaveThatThrowsLeavesTheStringAsItWas)
{
    std::string text = "kept";
    try {
        // Has to be built inside the try block: its destructor then runs during unwinding, sees
        // one uncaught exception more than at construction, and returns before it appends.
        JsonStringArchive archive(text);
        archive.setNextName("a");
        // Left open on purpose, so that the throw comes in the middle of a document.
        archive.startNode();
        archive(cereal::make_nvp("b", 1));
        throw std::runtime_error("save failed");
    } catch (const std::runtime_error&) {
    }
    EXPECT_EQ(text, "kept");
}

} // namespace
} // namespace XModel
