// A NUL inside a received text: a parameter is a C text, so a reader that
// took such a value would keep only its front, and another path or value
// than the peer sent would be acted on. Every reader refuses it instead,
// with the failure text of the field.

#include "messages/MessageFactoryMap.h"
#include "messages/Message.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

using namespace Quintrel;

namespace {

struct Case {
    const char* word;
    const char* body;
    const char* error;
};

// The same bodies without the NUL are read; with it, refused.
TEST(MessageNulText, TextsHoldingANulAreRefusedWithTheFieldsError)
{
    const Case cases[] = {
        {"putfile", R"({"path":"up.bin\u0000.txt","state":"begin","length":3})", "path parameter invalid"},
        {"getfile", R"({"path":"a\u0000","state":"begin"})", "path parameter invalid"},
        {"getfile", R"({"path":"a","state":"be\u0000gin"})", "state parameter invalid"},
        {"mkdir", R"({"path":"new\u0000dir"})", "path parameter invalid"},
        {"deletefile", R"({"path":"a\u0000b"})", "Path is required"},
        {"listfiles", R"({"path":".\u0000/x"})", "Path is required"},
        {"set", R"({"path":"/configuration/device/location\u0000garbage","value":"x"})", "Objects must contain a path"},
        {"get", R"([{"path":"/a/b"},{"path":"/a/\u0000b"}])", "Objects must contain a path"},
        {"set", R"({"path":"/configuration/device","value":{"location\u0000x":"x"}})", "Objects must contain a path"},
        {"subscribepoll", R"({"name":"n\u0000m","targets":[{"path":"/a/b"}]})", "Name is required"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.word) + " " + c.body);
        const MessageCreateFunction factory = MessageFactoryMap::Find(c.word);
        ASSERT_NE(factory, nullptr);
        std::unique_ptr<Message> refused(factory());
        std::string error;
        EXPECT_FALSE(refused->FromNetworkFormat(true, c.body, error));
        EXPECT_EQ(error, c.error);

        std::string clean = c.body;
        for (auto at = clean.find("\\u0000"); at != std::string::npos; at = clean.find("\\u0000"))
            clean.erase(at, 6);
        std::unique_ptr<Message> read(factory());
        error.clear();
        EXPECT_TRUE(read->FromNetworkFormat(true, clean, error)) << error;
    }
}

// A value of a set may hold any text; the store, not the reader, refuses
// one it cannot keep whole.
TEST(MessageNulText, ASetValueHoldingANulIsReadWhole)
{
    std::unique_ptr<Message> set(MessageFactoryMap::Find("set")());
    std::string error;
    ASSERT_TRUE(set->FromNetworkFormat(true, R"({"path":"/a/b","value":"abc\u0000def"})", error)) << error;
    EXPECT_NE(set->ToNetworkFormat(true).find(R"(abc\u0000def)"), std::string::npos) << set->ToNetworkFormat(true);
}

} // namespace
