#include "messages/MessageFactoryMap.h"
#include "messages/ListFiles.h"
#include "messages/ListFolder.h"
#include "messages/RecurseFolder.h"
#include "messages/Message.h"
#include "messages/NavigateFolder.h"
#include "protocol/messages/testsupport/GoldenLines.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>

using namespace Quintrel;
using namespace QuintrelGolden;

namespace {

void CheckWrites(const char* family)
{
    int count = 0;
    for (const auto& c : WriteCases()) {
        if (std::strcmp(c.family, family) != 0)
            continue;
        ++count;
        std::unique_ptr<Message> m(MessageFactoryMap::Create(c.word));
        ASSERT_NE(m, nullptr) << c.word;
        for (const auto& [name, value] : c.params)
            ASSERT_TRUE(m->SetParameter(name, value)) << c.word << " " << name;
        EXPECT_EQ(m->ToNetworkFormat(c.request), c.line) << c.word;
        EXPECT_EQ(m->Build(c.request), std::string(c.line) + "\n") << c.word;
    }
    EXPECT_GT(count, 0);
}

void CheckReads(const char* family)
{
    int count = 0;
    for (const auto& c : ReadCases()) {
        if (std::strcmp(c.family, family) != 0)
            continue;
        ++count;
        std::unique_ptr<Message> m(MessageFactoryMap::Create(c.word));
        ASSERT_NE(m, nullptr) << c.word;
        std::string error;
        EXPECT_EQ(m->FromNetworkFormat(c.request, c.line, error), c.ok) << c.line;
        EXPECT_EQ(error, c.error) << c.line;
        for (const auto& [name, value] : c.expected) {
            const char* got = m->GetParameter(name);
            if (!value)
                EXPECT_TRUE(!got || std::strcmp(got, name) == 0) << c.line << ": " << name << " = " << got;
            else if (!got)
                ADD_FAILURE() << c.line << ": " << name << " absent";
            else
                EXPECT_STREQ(got, value) << c.line << ": " << name;
        }
        // The reader never stores the routing header; the receiver does.
        EXPECT_TRUE(m->GetMessageForwardInfo().IsEmpty()) << c.line;
    }
    EXPECT_GT(count, 0);
}

} // namespace

TEST(DiscoveryMessagesGolden, ObjectToLine) { CheckWrites("discovery"); }
TEST(DiscoveryMessagesGolden, LineToParameters) { CheckReads("discovery"); }
TEST(CommandMessagesGolden, ObjectToLine) { CheckWrites("commands"); }
TEST(CommandMessagesGolden, LineToParameters) { CheckReads("commands"); }

// Written lines read back by the same class give the same line again. Empty
// strings are left out: the typed readers take only non-empty texts.
TEST(MessageGolden, WrittenLinesReadBack)
{
    for (const auto& c : WriteCases()) {
        if (!*c.line || std::strstr(c.line, "\"\""))
            continue;
        std::unique_ptr<Message> m(MessageFactoryMap::Create(c.word));
        std::string error;
        ASSERT_TRUE(m->FromNetworkFormat(c.request, c.line, error)) << c.line << ": " << error;
        EXPECT_EQ(m->ToNetworkFormat(c.request), c.line) << c.word;
    }
}

// QNTL_WRITE_SEEDS=<dir> writes every golden line as one seed file of the
// message fuzzer; without it the test only checks that there are lines.
TEST(MessageGolden, FuzzSeeds)
{
    const char* dir = std::getenv("QNTL_WRITE_SEEDS");
    int n = 0;
    auto write = [&](const std::string& text) {
        if (!dir)
            return;
        std::ofstream out(std::string(dir) + "/golden_" + std::to_string(n) + ".txt", std::ios::binary);
        out << text;
        ++n;
    };
    for (const auto& c : WriteCases())
        if (*c.line)
            write(std::string(c.line) + "\n");
    for (const auto& c : ReadCases())
        write(std::string(c.line) + "\n");
    EXPECT_FALSE(WriteCases().empty());
}

TEST(CommandMessagesGolden, ListFilesEntries)
{
    std::unique_ptr<Message> m(MessageFactoryMap::Create("listfiles"));
    auto& list = dynamic_cast<ListFiles&>(*m);
    const char* line = "@listfiles {\"files\":[{\"checksum\":\"ab\",\"creationdate\":5,\"modifieddate\":6,\"name\":\"a\","
                       "\"readonly\":true,\"size\":10,\"version\":\"1\"},{\"name\":\"b\",\"size\":1.5,\"readonly\":1},7],"
                       "\"path\":\"/\"}";
    std::string error;
    ASSERT_TRUE(list.FromNetworkFormat(false, line, error)) << error;
    ASSERT_EQ(list.Entries().size(), 2u);
    EXPECT_STREQ(list.Entries()[0].GetParameter("readonly"), "1");
    EXPECT_STREQ(list.Entries()[0].GetParameter("size"), "10");
    EXPECT_EQ(list.Entries()[1].GetParameter("size"), nullptr);
    EXPECT_EQ(list.Entries()[1].GetParameter("readonly"), nullptr);
    EXPECT_EQ(list.ToNetworkFormat(false),
              "@listfiles {\"files\":[{\"checksum\":\"ab\",\"creationdate\":5,\"modifieddate\":6,\"name\":\"a\","
              "\"readonly\":true,\"size\":10,\"version\":\"1\"},{\"checksum\":null,\"creationdate\":null,"
              "\"modifieddate\":null,\"name\":\"b\",\"readonly\":null,\"size\":null,\"version\":null}],\"path\":\"/\"}");
}

TEST(CommandMessagesGolden, FolderReplyText)
{
    NavigateFolder cd;
    cd.SetParameter("path", "/a");
    cd.SetReplyText("{\"path\":\"/a/b\"}");
    // The request reached its final destination "dev" from "ctrl"; the
    // reply goes back addressed to "ctrl".
    cd.SetMessageForwardInfo(MessageForwardInfo("dev", "ctrl", "dev"));
    EXPECT_EQ(cd.Build(false), "[ctrl][dev] @cd {\"path\":\"/a/b\"}\n");
    cd.SetMessageForwardInfo(MessageForwardInfo("dev", "ctrl", "ctrl"));
    EXPECT_EQ(cd.Build(true), "[dev][ctrl] cd {\"path\":\"/a\"}\n");
    ListFolder ls;
    ls.SetReplyText("[]");
    EXPECT_EQ(ls.Build(false), "@ls []\n");
    ls.SetParameter("error", "Path not found.");
    EXPECT_EQ(ls.Build(false), "@ls {\"error\":\"Path not found.\"}\n");
}

// A received listing keeps its body, so that the reader can take the items
// from it; the other bodies are read as parameters.
template <typename Listing>
void ExpectListingRead(const char* word)
{
    SCOPED_TRACE(word);
    const std::string items = R"([{"path":"/a/b","value":"1"},{"path":"/a/c","value":""}])";
    Listing reply;
    std::string error;
    ASSERT_TRUE(reply.FromNetworkFormat(false, items, error)) << error;
    EXPECT_EQ(reply.ReplyText(), items);
    EXPECT_EQ(reply.Build(false), std::string("@") + word + " " + items + "\n");

    Listing failed;
    ASSERT_TRUE(failed.FromNetworkFormat(false, R"({"error":"Path not found."})", error));
    EXPECT_TRUE(failed.ReplyText().empty());
    EXPECT_EQ(failed.GetParamValue("error"), "Path not found.");

    Listing request;
    ASSERT_TRUE(request.FromNetworkFormat(true, R"({"path":"/a"})", error));
    EXPECT_EQ(request.GetParamValue("path"), "/a");
    EXPECT_TRUE(request.ReplyText().empty());

    Listing broken;
    EXPECT_FALSE(broken.FromNetworkFormat(false, "[{", error));
}

TEST(CommandMessagesGolden, ReceivedListingKeepsItsItems)
{
    ExpectListingRead<ListFolder>("ls");
    ExpectListingRead<RecurseFolder>("rls");
}
