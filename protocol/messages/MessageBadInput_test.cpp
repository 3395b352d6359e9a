#include "messages/MessageFactoryMap.h"
#include "messages/Message.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

using namespace Quintrel;

namespace {

std::string Nested(std::size_t depth)
{
    return std::string(depth, '[') + std::string(depth, ']');
}

} // namespace

// Received text that no reader may accept: every class refuses it, in both
// directions, with a reason, and nothing escapes as an exception.
TEST(MessageBadInput, EveryClassRefusesBrokenBodies)
{
    const std::string cases[] = {
        "{",
        "{\"path\":",
        "{\"path\":\"/a\"",
        "[1,2",
        "{\"path\":\"\xff\xfe\"}",
        "{\"path\":\"\xe2\x82\"}",
        "{\"params\":[\"\xc3\"]}",
        "{\"port\":123456789012345678901234567890}",
        "{\"params\":[],\"replyport\":18446744073709551616}",
        "{\"timeout\":-9223372036854775809}",
        "{\"length\":1e999}",
        "{\"arguments\":" + Nested(1200) + "}",
        Nested(5000),
        "{\"a\":tru}",
        "{'path':'x'}",
        "{\"path\":\"x\"]",
    };
    for (const auto& [word, factory] : MessageFactoryMap::Map()) {
        for (const bool request : {true, false}) {
            for (const auto& body : cases) {
                std::unique_ptr<Message> m(factory());
                std::string error;
                bool ok = true;
                EXPECT_NO_THROW(ok = m->FromNetworkFormat(request, word + " " + body, error));
                EXPECT_FALSE(ok) << word << " " << body.substr(0, 60);
                // "listfiles" names the failure in its own words.
                const char* expected = word == "listfiles" ? "Unparseable JSON" : "Error while parsing json";
                EXPECT_EQ(error.rfind(expected, 0), 0u) << word << " " << body.substr(0, 60) << ": " << error;
            }
        }
    }
}

// Text that parses but has the wrong shape: wrong member types, a root that
// is not an object, garbage without brackets. Readers either refuse with a
// reason or ignore what they cannot use; the message still writes a line.
TEST(MessageBadInput, WrongShapesAreRefusedOrIgnored)
{
    const std::string cases[] = {
        "",
        "garbage without brackets",
        "\x01\x02\x03",
        "[]",
        "[\"path\",1,true,null]",
        "{\"path\":7,\"port\":\"x\",\"timeout\":[1],\"params\":{\"a\":1},\"arguments\":[[1],{\"b\":[]}]}",
        "{\"path\":{\"x\":1},\"error\":5,\"code\":false,\"result\":7,\"status\":[]}",
        "{\"path\":\"/a\",\"path\":null,\"data\":\"\\u0000x\",\"\\u0000\":\"y\"}",
        "{\"params\":[\"name\",\"name\",\"NAME\",null,1.5]}",
        "{\"port\":-1,\"timeout\":4294967296,\"blockno\":-3,\"replyport\":1.5}",
        "{} trailing junk {",
        "/* comment */ {\"path\":\"/c\"} // more",
    };
    for (const auto& [word, factory] : MessageFactoryMap::Map()) {
        for (const bool request : {true, false}) {
            for (const auto& body : cases) {
                std::unique_ptr<Message> m(factory());
                std::string error;
                bool ok = false;
                EXPECT_NO_THROW(ok = m->FromNetworkFormat(request, body, error));
                // Only the disco request without a "params" array is refused
                // without a text of its own (the receiver supplies one).
                if (!ok && !(word == "disco" && request)) {
                    EXPECT_FALSE(error.empty()) << word << " " << body;
                }
                std::string line;
                EXPECT_NO_THROW(line = m->Build(!request));
                EXPECT_EQ(line.find('\n'), line.size() - 1) << word << " " << body;
            }
        }
    }
}
