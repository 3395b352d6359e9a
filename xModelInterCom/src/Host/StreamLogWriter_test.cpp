/*
 * Checks both forms of the stream writer: the string form by reading its collected text, the file
 * form by reading the file back. The expected texts also pin the default format, where an Info
 * line shows no level name and an empty channel no brackets.
 */
#include "Host/StreamLogWriter.h"
#include "Storage/testsupport/TempFolder.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <unistd.h>

namespace XModel::Log {
namespace {

std::shared_ptr<Writer> share(std::shared_ptr<StringStreamLogWriter> writer) { return writer; }

TEST(StreamLogWriterTest, CollectsOneLinePerMessageAndClears)
{
    auto writer = std::make_shared<StringStreamLogWriter>();
    message(share(writer), Info, "Chan").stream() << "first";
    writer->setEnabled(0);
    // A message sent while the writer is off is lost, not held back until it is switched on again.
    message(share(writer), Info, "Chan").stream() << "dropped";
    writer->setEnabled(1);
    message(share(writer), Error, "").stream() << "second";
    EXPECT_EQ(writer->text(), "[Chan]  first\nError: second\n");
    writer->clear();
    EXPECT_EQ(writer->text(), "");
    message(share(writer), Info, "").stream() << "again";
    EXPECT_EQ(writer->text(), "again\n");
}

TEST(StreamLogWriterTest, FormatterTextKeepsItsOwnEndings)
{
    auto writer = std::make_shared<StringStreamLogWriter>();
    writer->setFormatter([](const Message& m) { return m.body() + "\r"; });
    message(share(writer), Info, "").stream() << "x";
    // The writer adds its own newline after whatever the formatter returns, so "x" plus "\r" ends
    // as "x\r\n".
    EXPECT_EQ(writer->text(), "x\r\n");
}

TEST(StreamLogWriterTest, SeveralWritersSitSideBySide)
{
    StringStreamLogWriter a;
    StringStreamLogWriter b;
    EXPECT_FALSE(a.isSameAs(b));
    // Even a writer compared with itself answers false.
    EXPECT_FALSE(a.isSameAs(a));
}

TEST(StreamLogWriterTest, FileWriterEmptiesItsFileAndWritesLines)
{
    const XModel::testsupport::TempFolder folder("xintercom-log");
    const auto path = folder.path() / "log.txt";
    {
        // Old content is put there to show that opening the writer empties the file.
        std::ofstream old(path);
        old << "old content\n";
    }
    {
        auto writer = std::make_shared<FileLogWriter>(path.string());
        EXPECT_TRUE(writer->isOpen());
        message(std::shared_ptr<Writer>(writer), Info, "Ch").stream() << "one";
        // The file is read while the writer still has it open, which works because each line is
        // flushed as it is written.
        std::ifstream in(path);
        std::stringstream text;
        text << in.rdbuf();
        EXPECT_EQ(text.str(), "[Ch]  one\n");
    }
    // A path that cannot be opened leaves a quiet writer.
    auto nowhere = std::make_shared<FileLogWriter>("/nonexistent-folder/x.log");
    EXPECT_FALSE(nowhere->isOpen());
    // Output to a stream that failed to open is discarded without an exception.
    message(std::shared_ptr<Writer>(nowhere), Info, "").stream() << "lost";
}

} // namespace
} // namespace XModel::Log
