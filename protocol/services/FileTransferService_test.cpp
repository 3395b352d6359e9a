// The file-transfer service against a fake engine: settings, the storage
// root, the confinement of peers' paths, the file operations and the
// server's side of transfers fed message by message.

#include "services/FileTransferService.h"

#include "services/IDeviceState.h"
#include "messages/Base64.h"
#include "messages/BlockTransfer.h"
#include "messages/DelFile.h"
#include "messages/FirmwareUpdateMode.h"
#include "messages/FreeSpace.h"
#include "messages/GetFile.h"
#include "messages/ListFiles.h"
#include "messages/MD5Digest.h"
#include "messages/MKDIR.h"
#include "messages/PutFile.h"
#include "messages/RMDIR.h"
#include "services/ConfinedPath.h"
#include "services/testsupport/FakeServiceEngine.h"
#include "testsupport/FileSizeLimit.h"
#include "testsupport/TempFolder.h"
#include "transport/CryptoInfo.h"
#include "transport/TcpSocket.h"

#include <algorithm>
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <future>
#include <thread>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using namespace Quintrel;
using Quintrel::testing::FakeServiceEngine;

namespace {

// Feeds hand-written message bodies to the file-transfer service and checks the replies a fake
// engine collects, the files on disk and the job counts. The fixture joins engine, state stub,
// service, one connection and a temporary root: Deliver parses a body and passes it in, LastReply
// reads the answer, and the connection ties the messages of one transfer together. A served upload
// runs in a fixed order: opening putfile, numbered blocks with WriteReceivedBlock after each, an
// empty block, closing putfile. Queued jobs move only when a test calls ActivationTick. Tests of
// settings, queueing, paths and block parsing need no fixture.
class FirmwareState : public IDeviceState {
public:
    std::string GetStateText() override { return ""; }
    std::string GetPresetPath() override { return ""; }
    bool SetIP(const std::string&, const std::string&, const std::string&, const std::string&, const bool&) override
    {
        return false;
    }
    // Records the arguments and hands back the preset answer. The error text is written whether or
    // not the request is accepted, so a test can tell from the reply which of the two the service
    // goes by.
    bool EnterFirmwareUpdateMode(std::string& error, std::string arguments) override
    {
        lastArguments = arguments;
        error = errorText;
        return accept;
    }
    // Refusing is the default, and with errorText left empty it is a refusal without a reason, the
    // case the firmware test checks first.
    bool accept = false;
    std::string errorText;
    std::string lastArguments;
};

void WriteFile(const fs::path& path, const std::string& content)
{
    // The stream is a temporary, so it is flushed and closed at the end of this statement and the
    // file is complete when the function returns. An existing file is truncated.
    std::ofstream(path, std::ios::binary) << content;
}

std::string ReadFile(const fs::path& path)
{
    // A file that cannot be opened yields an empty string and no exception, so a missing target
    // shows up as a failed comparison with the expected content.
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

class FileTransferServiceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The activation timer posts to the engine; those posts are never run
        // here, so every step happens on the test's thread.
        _engine.holdPosts = true;
        // The service gets the addresses of the engine and the state, so both have to outlive it;
        // they are declared before it for that reason as well.
        _service = std::make_unique<FileTransferService>(&_engine, &_state);
        _service->GiveMessageMapToMessageReceiver(&_engine);
        ASSERT_EQ(_service->SetStorageRootPath(_root.string()), "");
        // Nothing here opens this socket. It serves as the identity of the peer: messages
        // delivered with the same object belong to the same transfer, and a test that wants a new
        // peer replaces it.
        _connection = std::make_shared<TcpSocket>(_io, _tls, false, 0);
    }
    void TearDown() override
    {
        // Members are destroyed in reverse order of declaration, which would take the folder and
        // the connection before the service. Resetting it here ends the service while everything
        // it works with still exists.
        _service.reset();
    }

    // Hands one received line's body to the service as the engine would.
    void Deliver(Message* message, const std::string& body, bool isReply = false)
    {
        // The reply flag is set before parsing, and the parser gets its opposite as the request
        // flag; the two have to agree, or the body would be read as the wrong kind of message.
        message->SetIsReply(isReply);
        std::string error;
        // A failed ASSERT leaves only this helper, not the calling test. The message is then not
        // delivered, and the caller's next LastReply still shows an earlier answer.
        ASSERT_TRUE(message->FromNetworkFormat(!isReply, body, error)) << error;
        // The data names the connection twice, as a plain Socket pointer and as the shared
        // pointer. The same plain pointer later identifies the transfer in WriteReceivedBlock and
        // OnConnectionClosed.
        MessageSignalData data(static_cast<Socket*>(_connection.get()), _connection, true, message);
        _service->OnMessage(data);
    }

    // Reads the newest message the engine was given, which is the answer only if nothing was sent
    // after it. Opening a download can send more than one message, so the block-size test indexes
    // the list of sent messages instead.
    Json::Value LastReply() const { return _engine.Last().Body(); }

    // Counts unfinished uploads anywhere below the root by the ".part-" in their names. Zero after
    // a transfer has ended, well or badly, means that nothing was left behind.
    int PartFiles() const
    {
        int count = 0;
        // The iterator does not follow folder links by default, so a link that leads out of the
        // root cannot add files from elsewhere to the count.
        for (const auto& entry : fs::recursive_directory_iterator(_root))
            count += entry.path().filename().string().find(".part-") != std::string::npos;
        return count;
    }

    boost::asio::io_context _io;
    boost::asio::ssl::context _tls{CryptoInfo::NewContext()};
    // Declared before the service, as is the state below, so that both are constructed first and
    // destroyed last.
    FakeServiceEngine _engine;
    FirmwareState _state;
    std::unique_ptr<FileTransferService> _service;
    std::shared_ptr<TcpSocket> _connection;
    const QntlTestSupport::TempFolder _folder{"qntl_fxs"};
    // Initialised from _folder and therefore declared after it; swapping the two would read the
    // path of an object not yet constructed.
    const fs::path _root = _folder.Path();
};

TEST(FileTransferStatusTest, TableHoldsAllCodesWithTheirTexts)
{
    // With 25 entries the codes run from 0 to 24, and the checks cover both ends. Code 200 lies
    // outside and gets the text "error", the same as code 13, so a lookup with an unknown code
    // still yields usable text.
    const auto& table = FileTransferStatusTable();
    ASSERT_EQ(table.size(), 25u);
    EXPECT_STREQ(FileTransferStatusText(0), "ready");
    EXPECT_STREQ(FileTransferStatusText(13), "error");
    EXPECT_STREQ(FileTransferStatusText(15), "transfer completed");
    EXPECT_STREQ(FileTransferStatusText(23), "path parameter invalid");
    EXPECT_STREQ(FileTransferStatusText(24), "end-point disconnected");
    EXPECT_STREQ(FileTransferStatusText(200), "error");
}

TEST(FileTransferWordsTest, OnlyTheExactTransferWordsBypassTheMap)
{
    // The comparison is exact: another case, a leading "@" as replies carry it, or an empty word
    // does not count. "fwupdate" does not count either, although this service answers it.
    for (const char* word : {"block", "putfile", "getfile", "cancelputfile", "deletefile", "freespace", "listfiles",
                             "mkdir", "rmdir"})
        EXPECT_TRUE(IFileTransferService::IsTransferCommand(word)) << word;
    for (const char* word : {"fwupdate", "Block", "@block", "exec", ""})
        EXPECT_FALSE(IFileTransferService::IsTransferCommand(word)) << word;
}

TEST(ConfinedPathTest, OnlyPathsInsideTheRootResolve)
{
    // The folder beside the root has a name that starts with the root's.
    const QntlTestSupport::TempFolder folder("qntl_confined");
    const fs::path root = folder.Path() / "root";
    // The name is built by appending to the root's own path, so a comparison of bare string
    // prefixes would take this folder for a part of the root.
    const fs::path outside = root.string() + "_outside";
    fs::create_directories(root / "sub");
    fs::create_directories(outside);
    // One link leads out of the root and one stays inside. Together they show that the place a
    // link leads to decides, not the mere presence of a link.
    fs::create_directory_symlink(outside, root / "out");
    fs::create_directory_symlink(root / "sub", root / "in");
    struct Case {
        std::string request;
        bool ok;
    };
    // A path whose folders do not exist yet resolves, as "new/deeper/file" does, because an upload
    // or mkdir may name one. "sub/../file" is refused although it would end inside the root: a
    // step upwards is not accepted even when it is harmless. The string with a zero byte needs its
    // explicit length; without it the literal would end at "a", which is a valid name.
    const Case cases[] = {
        {"file.bin", true},      {"sub/file.bin", true},     {"in/file.bin", true},  {"new/deeper/file", true},
        {"", false},             {"..", false},              {"../x", false},        {"sub/../../x", false},
        {"sub/../file", false},  {"/etc/passwd", false},     {"out/file", false},    {"out", false},
        {".", false},            {std::string("a\0b", 3), false},
    };
    for (const Case& c : cases) {
        std::string full;
        EXPECT_EQ(ResolveConfinedPath(root.string(), c.request, full), c.ok) << c.request;
        if (c.ok) {
            // The root is made canonical first, since the result has its links resolved and the
            // temporary folder may itself be reached through one. The added "/" keeps the
            // neighbour "root_outside" from matching, and rfind with position 0 is a starts-with
            // test.
            EXPECT_EQ(full.rfind(fs::canonical(root).string() + "/", 0), 0u) << full;
        }
    }
    std::string full;
    // The root itself resolves only when the last argument allows it; the same "." is refused in
    // the table above, where the argument is left out.
    EXPECT_TRUE(ResolveConfinedPath(root.string(), ".", full, true));
    // Without a root there is nothing to confine to, so even a plain file name is refused instead
    // of being taken relative to the working directory.
    EXPECT_FALSE(ResolveConfinedPath("", "file.bin", full));
}

TEST(FileTransferSettingsTest, SettingsAreClampedAndDefaultsHold)
{
    // Settings touch neither the engine nor the state, so both may be null here.
    FileTransferService service(nullptr, nullptr);
    EXPECT_EQ(service.GetStorageRootPath(), "");
    EXPECT_EQ(service.GetTransferCount(), 100u);
    EXPECT_EQ(service.GetBlockSize(), 65536u);
    EXPECT_EQ(service.GetTransferInterval(), 250u);
    struct Case {
        uint64_t in, out;
    };
    // The count is held between 1 and 100: 0 becomes 1, 500 becomes 100, and 7 passes unchanged.
    // The default of 100 is thus also the upper limit.
    for (auto [in, out] : {Case{0, 1}, Case{500, 100}, Case{7, 7}}) {
        service.SetTransferCount(in);
        EXPECT_EQ(service.GetTransferCount(), out);
    }
    // Block sizes are held between 512 and 268435456 bytes. The setter returns the value it
    // stored, so a caller learns at once that 100 became 512.
    for (auto [in, out] : {Case{100, 512}, Case{300000000, 268435456}, Case{1 << 20, 1 << 20}}) {
        EXPECT_EQ(service.SetBlockSize(in), out);
        EXPECT_EQ(service.GetBlockSize(), out);
    }
    // The interval between ticks is held between 50 and 1000; a value inside the range, such as
    // 300, is kept as it is.
    for (auto [in, out] : {Case{10, 50}, Case{5000, 1000}, Case{300, 300}}) {
        service.SetTransferInterval(in);
        EXPECT_EQ(service.GetTransferInterval(), out);
    }
}

// A root that is set sweeps the unfinished uploads below it, so the root
// here is a folder of its own: the system's temporary folder would lose the
// unfinished files of whatever runs meanwhile, another program's download
// among them (which then cannot take its place).
TEST(FileTransferSettingsTest, StorageRootIsCheckedWhenAbsolute)
{
    const QntlTestSupport::TempFolder own("qntl_fxroot");
    const QntlTestSupport::TempFolder neighbour("qntl_fxnext");
    // The name has the form of an unfinished upload, so a sweep that reached this folder would
    // delete the file. It lies in a neighbouring folder and has to survive every change of root
    // below.
    const fs::path live = neighbour.Path() / "fetched.json.part-6f1c2a8e-3b4d-4e5f-9a6b-7c8d9e0f1a2b";
    WriteFile(live, "in progress");
    FileTransferService service(nullptr, nullptr);
    const std::string existing = own.Path().string();
    EXPECT_EQ(service.SetStorageRootPath(existing), "");
    // A refused root leaves the one set before in force, which the getter confirms here and again
    // after the URL.
    EXPECT_EQ(service.SetStorageRootPath("/no/such/folder/anywhere"), "Does Not Exist");
    EXPECT_EQ(service.GetStorageRootPath(), existing);
    EXPECT_EQ(service.SetStorageRootPath("https://example"), "Invalid");
    EXPECT_EQ(service.GetStorageRootPath(), existing);
    // A relative root is taken without asking whether it exists; the check for existence applies
    // to absolute paths.
    EXPECT_EQ(service.SetStorageRootPath("relative/root"), "");
    EXPECT_EQ(service.GetStorageRootPath(), "relative/root");
    // The word "null" clears the root just as an empty string does further down. The root is set
    // again in between, so that the second clearing has something to clear.
    EXPECT_EQ(service.SetStorageRootPath("null"), "");
    EXPECT_EQ(service.GetStorageRootPath(), "");
    EXPECT_EQ(service.SetStorageRootPath(existing), "");
    EXPECT_EQ(service.SetStorageRootPath(""), "");
    EXPECT_EQ(service.GetStorageRootPath(), "");
    EXPECT_TRUE(fs::exists(live)) << "a sweep reached beyond its root";
}

TEST(FileTransferQueueTest, RepeatedRequestsMergeIntoThePendingJob)
{
    FileTransferService service(nullptr, nullptr);
    // Requests are only queued here, as no tick runs, so neither the null engine nor the file
    // named matters. A job is described by its devices, its pairs of local and remote file, and
    // its block size.
    service.PutFile({"A"}, {{"/tmp/f", "r"}}, 65536, {});
    // The same device, files and block size add nothing, so a caller may repeat a request while it
    // is pending without the file being sent twice.
    service.PutFile({"A"}, {{"/tmp/f", "r"}}, 65536, {});
    EXPECT_EQ(service.PendingJobCount(), 1u);
    service.PutFile({"B"}, {{"/tmp/f", "r"}}, 65536, {});
    EXPECT_EQ(service.PendingJobCount(), 1u); // B joins A's job
    service.PutFile({"C"}, {{"/tmp/f", "r"}}, 4096, {});
    EXPECT_EQ(service.PendingJobCount(), 2u); // another block size, another job
    service.PutFile({"A"}, {{"/tmp/f", "r2"}}, 65536, {});
    EXPECT_EQ(service.PendingJobCount(), 3u); // A is already in the first job
}

TEST_F(FileTransferServiceTest, WordsOfTheMapReachHandlers)
{
    int heard = 0;
    // Only words held in the service's message map can be listened to. For "putfile" the call
    // returns a connection that is not connected, so a caller has to check connected() to learn
    // that its handler will not run.
    auto connection = _service->ConnectMessageHandler("freespace", [&](MessageSignalData&) { ++heard; });
    EXPECT_TRUE(connection.connected());
    EXPECT_FALSE(_service->ConnectMessageHandler("putfile", [](MessageSignalData&) {}).connected());
    Deliver(new FreeSpace, R"({"size":"10"})", true);
    EXPECT_EQ(heard, 1);
    EXPECT_TRUE(_engine.sent.empty()); // a reply is not answered
}

TEST_F(FileTransferServiceTest, FileOperationsStayInsideTheRoot)
{
    // The folder and file are the start state for the table below, whose cases run in order and
    // build on each other.
    fs::create_directories(_root / "a");
    WriteFile(_root / "a" / "f.txt", "hello");
    struct Case {
        Message* request;
        std::string body;
        std::string error; // empty: success without "error"
    };
    // The order of the cases matters. The first mkdir makes all three levels at once, so the
    // second finds them present. The file is refused by rmdir before delfile removes it. The final
    // rmdir takes "a" while "a/b/c" is still inside, so it removes a folder with its contents. The
    // root itself is refused by rmdir, though "." is a valid path for freespace and listfiles.
    const Case cases[] = {
        {new MKDIR, R"({"path":"a/b/c"})", ""},
        {new MKDIR, R"({"path":"a/b/c"})", "Path already exists"},
        {new MKDIR, R"({})", "Path is required"},
        {new MKDIR, R"({"path":"../evil"})", "path parameter invalid"},
        {new DelFile, R"({"path":"a"})", "Path is a folder. Try rmdir"},
        {new DelFile, R"({"path":"missing"})", "File not found"},
        {new DelFile, R"({"path":"/etc/hostname"})", "path parameter invalid"},
        {new RMDIR, R"({"path":"a/f.txt"})", "Path is required or path is not a directory"},
        {new RMDIR, R"({"path":"."})", "Path is required or path is not a directory"},
        {new FreeSpace, R"({})", "Path is missing"},
        {new FreeSpace, R"({"path":"../.."})", "path parameter invalid"},
        {new DelFile, R"({"path":"a/f.txt"})", ""},
        {new RMDIR, R"({"path":"a"})", ""},
    };
    for (const Case& c : cases) {
        // The word is read before the message is delivered; the test does not touch the request
        // afterwards.
        const std::string word = c.request->CommandName();
        Deliver(c.request, c.body);
        const Json::Value reply = LastReply();
        // Errors travel in a reply with the request's own word behind "@", the same as a success,
        // so a peer can match an answer to its request either way.
        EXPECT_EQ(_engine.Last().Word(), "@" + word) << c.body;
        if (c.error.empty())
            EXPECT_FALSE(reply.isMember("error")) << word << " " << c.body << ": " << reply.toStyledString();
        else
            EXPECT_EQ(reply["error"].asString(), c.error) << word << " " << c.body;
    }
    // The first check proves that the last rmdir worked, the second that the refused mkdir left
    // nothing beside the root.
    EXPECT_FALSE(fs::exists(_root / "a"));
    EXPECT_FALSE(fs::exists(_root.parent_path() / "evil"));
}

TEST_F(FileTransferServiceTest, FreeSpaceAndListingOfTheRoot)
{
    fs::create_directories(_root / "folder");
    WriteFile(_root / "empty.bin", "");
    Deliver(new FreeSpace, R"({"path":"."})");
    const std::string size = LastReply()["size"].asString();
    // Needed beside the digit check: an empty string contains no wrong character and would pass
    // that one.
    EXPECT_FALSE(size.empty());
    EXPECT_EQ(size.find_first_not_of("0123456789"), std::string::npos);

    Deliver(new ListFiles, R"({"path":"."})");
    const Json::Value reply = LastReply();
    ASSERT_TRUE(reply["files"].isArray()) << reply.toStyledString();
    // Exactly two entries: the listing names neither the root itself nor its parent.
    ASSERT_EQ(reply["files"].size(), 2u);
    for (const Json::Value& entry : reply["files"]) {
        // Reading a member of a const value yields null when the member is absent, so these checks
        // accept a null member and a missing one alike.
        EXPECT_TRUE(entry["version"].isNull());
        EXPECT_TRUE(entry["readonly"].isNull());
        // A folder has no checksum, while a file has one even when it is empty, so a peer can tell
        // an empty file from a folder by this field.
        EXPECT_TRUE(entry["modifieddate"].isUInt64());
        if (entry["name"].asString() == "folder")
            EXPECT_TRUE(entry["checksum"].isNull());
        else
            EXPECT_EQ(entry["checksum"].asString(), "d41d8cd98f00b204e9800998ecf8427e");
    }
    Deliver(new ListFiles, R"({"path":"empty.bin"})");
    EXPECT_EQ(LastReply()["error"].asString(), "Path is a file");
    Deliver(new ListFiles, R"({"path":"nothing"})");
    EXPECT_EQ(LastReply()["error"].asString(), "Path not found");
}

TEST_F(FileTransferServiceTest, ListingHoldsWhatATransferOfTheSamePathWouldReach)
{
    // Placed beside the root and not below it, so that the links made next really lead outside.
    const fs::path outside = _root.string() + "_outside";
    fs::create_directories(outside);
    WriteFile(outside / "secret.txt", "not for peers");
    WriteFile(_root / "inner.txt", "abc");
    // Four links: one to a file outside, one to a folder outside, one to a file inside, and one to
    // the parent folder. Only the third may appear in the listing.
    fs::create_symlink(outside / "secret.txt", _root / "out-file");
    fs::create_directory_symlink(outside, _root / "out-folder");
    fs::create_symlink("inner.txt", _root / "in-file");
    fs::create_symlink("..", _root / "up");

    Deliver(new ListFiles, R"({"path":"."})");
    const Json::Value reply = LastReply();
    // Keyed by name, because the order in which a folder is read is not fixed.
    std::map<std::string, Json::Value> entries;
    for (const Json::Value& entry : reply["files"])
        entries[entry["name"].asString()] = entry;
    // Two entries remain of the five names in the folder. This is an ASSERT because the lookups
    // below would otherwise create empty entries for missing names.
    ASSERT_EQ(entries.size(), 2u) << reply.toStyledString();
    EXPECT_EQ(entries["inner.txt"]["checksum"].asString(), "900150983cd24fb0d6963f7d28e17f72");
    EXPECT_EQ(entries["in-file"]["checksum"].asString(), "900150983cd24fb0d6963f7d28e17f72");
    // The size is that of the file the link leads to, 3 bytes of "abc", and not the length of the
    // link's own text.
    EXPECT_EQ(entries["in-file"]["size"].asUInt64(), 3u);
    // A transfer of a left-out name is refused the same way.
    Deliver(new GetFile, R"({"path":"out-file","state":"begin"})");
    EXPECT_EQ(LastReply()["error"].asString(), "path parameter invalid");
    // The folder lies outside the fixture's temporary one, so it has to be removed here by hand.
    fs::remove_all(outside);
}

TEST_F(FileTransferServiceTest, WithoutRootFileOperationsAreRefused)
{
    ASSERT_EQ(_service->SetStorageRootPath("null"), "");
    // The same body goes to all four requests, and all four give the same error: the missing root
    // is noticed before the path is looked at.
    for (Message* request : std::initializer_list<Message*>{new MKDIR, new DelFile, new FreeSpace, new ListFiles}) {
        Deliver(request, R"({"path":"x"})");
        EXPECT_EQ(LastReply()["error"].asString(), "No storage root set");
    }
    // An empty root joined with "x" would name a file in the working directory, so this proves
    // that the mkdir did not fall back to it.
    EXPECT_FALSE(fs::exists("x"));
}

TEST_F(FileTransferServiceTest, FirmwareUpdateAnswersWithTheProgramsError)
{
    _state.accept = false;
    Deliver(new FirmwareUpdateMode, R"({"arguments":"now"})");
    EXPECT_EQ(_state.lastArguments, "now");
    // The presence of the member is what reports a refusal. Its text may be empty, so a peer that
    // looks only at the text would take this answer for a success.
    ASSERT_TRUE(LastReply().isMember("error"));
    EXPECT_EQ(LastReply()["error"].asString(), "");
    _state.accept = true;
    // The arguments may be left out. Once the program accepts, the reply has no "error" member at
    // all.
    Deliver(new FirmwareUpdateMode, R"({})");
    EXPECT_FALSE(LastReply().isMember("error"));
}

TEST_F(FileTransferServiceTest, PeersBlockSizeIsCappedByOurSetting)
{
    // The file must exist and hold data, or the opening would be refused before a block size is
    // agreed.
    WriteFile(_root / "f.bin", std::string(2000, 'x'));
    struct Case {
        const char* asked; // null: none sent
        uint64_t setting;
        const char* granted;
    };
    // What is granted never exceeds our setting and never falls below 512: "513" is cut to 512,
    // "100" is raised to 512 and "300000000" is capped at the setting. No value at all, or a
    // negative one, gets the setting itself. The case with 1 << 20 shows that the cap follows the
    // setting and is not a fixed number.
    const Case cases[] = {{"513", 65536, "512"},          {"100", 65536, "512"},
                          {"300000000", 65536, "65536"},  {nullptr, 65536, "65536"},
                          {"300000000", 1 << 20, "1048576"}, {"-5", 65536, "65536"}};
    for (const Case& c : cases) {
        _service->SetBlockSize(c.setting);
        std::string body = R"({"path":"f.bin","state":"begin")";
        if (c.asked)
            body += std::string(R"(,"blocksize":")") + c.asked + "\"";
        body += "}";
        // Opening a download may send more than the reply, so the position is noted first and the
        // reply is read from there. LastReply could return a later message.
        const std::size_t before = _engine.sent.size();
        Deliver(new Quintrel::GetFile, body);
        ASSERT_GT(_engine.sent.size(), before);
        EXPECT_EQ(_engine.sent[before].Body()["blocksize"].asString(), c.granted) << (c.asked ? c.asked : "none");
        // A fresh connection for the next opening.
        _service->OnConnectionClosed(_connection.get());
        _connection = std::make_shared<TcpSocket>(_io, _tls, false, 0);
    }
}

TEST_F(FileTransferServiceTest, OpeningRequestsWithBadParametersAreRefused)
{
    fs::create_directories(_root / "dir");
    WriteFile(_root / "empty.bin", "");
    struct Case {
        bool put;
        std::string body;
        std::string error;
    };
    // The first two cases name a file that does not exist and still get the error about the state,
    // so the state is judged before the file is looked up. A path that is absent and one that is
    // empty have different texts. For uploads a length of zero is refused both as a number and as
    // text.
    const Case cases[] = {
        {false, R"({"path":"f"})", "state parameter missing"},
        {false, R"({"path":"f","state":"end"})", "state parameter invalid"},
        {false, R"({"state":"begin"})", "path parameter missing"},
        {false, R"({"path":"","state":"begin"})", "path parameter invalid"},
        {false, R"({"path":"none","state":"begin"})", "file is missing"},
        {false, R"({"path":"dir","state":"begin"})", "source is a folder"},
        {false, R"({"path":"empty.bin","state":"begin"})", "local file is empty"},
        {true, R"({"path":"f","state":"begin"})", "length parameter missing"},
        {true, R"({"path":"f","state":"begin","length":"abc"})", "length parameter invalid"},
        {true, R"({"path":"f","state":"begin","length":0})", "length parameter invalid"},
        {true, R"({"path":"f","state":"begin","length":"0"})", "length parameter invalid"},
        {true, R"({"path":"dir","state":"begin","length":"5"})", "source is a folder"},
        {true, R"({"path":"../f","state":"begin","length":"5"})", "path parameter invalid"},
    };
    for (const Case& c : cases) {
        if (c.put)
            Deliver(new Quintrel::PutFile, c.body);
        else
            Deliver(new Quintrel::GetFile, c.body);
        EXPECT_EQ(LastReply()["error"].asString(), c.error) << c.body;
    }
    // A refused opening leaves no job behind. That also lets the cases share one connection, since
    // none of them occupies it.
    EXPECT_EQ(_service->ActiveJobCount(), 0u);
}

TEST_F(FileTransferServiceTest, UploadIsStoredOnlyAfterLengthAndChecksumMatch)
{
    // The target exists beforehand, so the test can see when its content is replaced and not only
    // when it appears.
    WriteFile(_root / "t.bin", "old");
    MD5Digest digest;
    digest.Update(std::string("abc"));
    const std::string md5 = digest.GetDigest();
    // Without a length an upload is not opened, so the opening already names the 3 bytes to come.
    Deliver(new Quintrel::PutFile, R"({"path":"t.bin","state":"begin","length":3,"blocksize":512})");
    EXPECT_EQ(LastReply()["state"].asString(), "begin");
    Deliver(new BlockTransfer, R"({"blockno":1,"data":"YWJj"})");
    _service->WriteReceivedBlock(_connection.get());
    EXPECT_EQ(ReadFile(_root / "t.bin"), "old"); // not yet
    // A block without a number or data tells the receiver that no more blocks follow. It comes
    // before the closing putfile, as the sender's last step of the block phase.
    Deliver(new BlockTransfer, R"({})");
    Deliver(new Quintrel::PutFile, R"({"state":"end","length":3,"checksum":")" + md5 + "\"}");
    EXPECT_FALSE(LastReply().isMember("error")) << LastReply().toStyledString();
    // The reply carries the receiver's own checksum, which lets the sender compare as well.
    EXPECT_EQ(LastReply()["checksum"].asString(), md5);
    EXPECT_EQ(ReadFile(_root / "t.bin"), "abc");
    EXPECT_EQ(PartFiles(), 0);
}

// A received block is answered first and reaches the file once the answer
// has been written (the socket's notice), so that its write overlaps the
// sender's next block; by the end of that notice's step it is in the file,
// whatever the block size (large blocks are hashed on the digest's thread,
// never written there). A write that fails after the answer fails the
// transfer at once: the answer to the next block names the error, so does
// the closing step even when the figures match, and the target file is
// never put in place. Here the process may write no file past the first
// block (RLIMIT_FSIZE), so the second block's write fails.
TEST_F(FileTransferServiceTest, BlocksAreWrittenAfterTheirAnswerAndAFailedWriteFailsThePut)
{
    // Returns the size of the unfinished upload, or -1 when there is none. The two have to differ,
    // because a part file of 0 bytes is the expected state after the first answer.
    auto partSize = [this] {
        for (const auto& entry : fs::recursive_directory_iterator(_root))
            if (entry.path().filename().string().find(".part-") != std::string::npos)
                return static_cast<int64_t>(fs::file_size(entry.path()));
        return int64_t{-1};
    };
    const std::pair<std::size_t, bool> cases[] = {{1024, false}, {1024, true}, {65536, false}, {65536, true}};
    for (const auto& [blockSize, failing] : cases) {
        SCOPED_TRACE(::testing::Message() << blockSize << (failing ? ": the second write fails" : ": all written"));
        // Base64 carries 3 bytes in 4 characters and the block size counts the characters: 1024
        // gives 768 bytes and 65536 gives 49152.
        const std::size_t raw = blockSize / 4 * 3;
        std::string bytes(2 * raw, '\0');
        // The bytes vary with their position, so blocks that were stored twice or in the wrong
        // order would show when the file is compared at the end.
        for (std::size_t i = 0; i < bytes.size(); ++i)
            bytes[i] = static_cast<char>((i * 2654435761u) >> 13);
        MD5Digest digest;
        digest.Update(bytes);
        const std::string length = std::to_string(bytes.size());
        // A name of its own for each case; with a shared one, a file stored by an earlier case
        // would upset the check that a failed upload leaves no target.
        const std::string name = std::to_string(blockSize) + (failing ? "failed.bin" : "whole.bin");
        Deliver(new Quintrel::PutFile, R"({"path":")" + name + R"(","state":"begin","length":)" + length +
                                           R"(,"blocksize":)" + std::to_string(blockSize) + "}");
        ASSERT_EQ(LastReply()["state"].asString(), "begin") << LastReply().toStyledString();
        {
            // The limit equals one block's bytes, so the first write just fits and the second does
            // not. The object lives in this inner scope, which holds the closing step too, and is
            // gone before the result is checked.
            const QntlTestSupport::FileSizeLimit limit(failing ? raw : 0);
            ASSERT_TRUE(limit.Applied());
            for (std::size_t number = 1; number <= 2; ++number) {
                std::string data;
                Base64::Encode(bytes.substr((number - 1) * raw, raw), data);
                Deliver(new BlockTransfer,
                        R"({"blockno":)" + std::to_string(number) + R"(,"data":")" + data + "\"}");
                EXPECT_EQ(_engine.Last().Word(), "@block");
                EXPECT_EQ(LastReply()["blockno"].asString(), std::to_string(number));
                // Holds for the failing case too: the second block is answered before its write is
                // tried, so its answer cannot know of the failure yet.
                EXPECT_FALSE(LastReply().isMember("error")) << LastReply().toStyledString();
                // Answered, not yet written: the bytes wait for the answer's
                // notice (the block before may still be on its way).
                EXPECT_GE(partSize(), 0);
                // For the first block this allows exactly 0 bytes, for the second at most one
                // block's worth.
                EXPECT_LE(partSize(), static_cast<int64_t>((number - 1) * raw));
                _service->WriteReceivedBlock(_connection.get());
                const bool written = !failing || number == 1;
                // With 768 bytes a block the sizes are 768 and then 1536. When the second write
                // fails the file stays at 768, so no partial block is left in it.
                EXPECT_EQ(partSize(), static_cast<int64_t>((written ? number : number - 1) * raw));
            }
            Deliver(new BlockTransfer, R"({})");
            EXPECT_EQ(_engine.Last().Word(), "@block");
            // The empty block is the first message after the failed write, so its answer is the
            // first that can name the error. The closing putfile repeats it even though the length
            // and checksum it names are right.
            EXPECT_EQ(LastReply().isMember("error"), failing) << LastReply().toStyledString();
            Deliver(new Quintrel::PutFile, R"({"state":"end","length":)" + length + R"(,"checksum":")" +
                                               digest.GetDigest() + "\"}");
        }
        EXPECT_EQ(LastReply().isMember("error"), failing) << LastReply().toStyledString();
        EXPECT_EQ(fs::exists(_root / name), !failing);
        if (!failing) {
            EXPECT_EQ(ReadFile(_root / name), bytes);
        }
        EXPECT_EQ(PartFiles(), 0);
        EXPECT_EQ(_service->ActiveJobCount(), 0u);
    }
}

// The resolver takes discovery's and a device's locks, which are held while
// connections close and report here: it has to run with the transfer lock
// free, or a close on another thread deadlocks against the tick.
TEST_F(FileTransferServiceTest, ResolverRunsWithTheTransferLockFree)
{
    WriteFile(_root / "up.bin", "abc");
    // Declared outside the resolver so that the thread can be joined after the tick. Joining
    // inside the resolver would hang for good if the tick held the lock.
    std::thread other;
    std::promise<void> entered;
    bool otherGotTheLock = false;
    _service->SetConnectionResolver([&](const std::string& device, MessageForwardInfo&) {
        EXPECT_EQ(device, "dev");
        // The second thread stands for a connection that closes during the tick. PendingJobCount
        // needs the transfer lock, so the promise is fulfilled in time only if the tick does not
        // hold it while it calls the resolver.
        other = std::thread([&] {
            _service->PendingJobCount();
            entered.set_value();
        });
        // The deadline only keeps a regression from hanging the run.
        otherGotTheLock = entered.get_future().wait_for(std::chrono::seconds(10)) == std::future_status::ready;
        // A null socket means that the device cannot be reached, which ends the job with the
        // NoConnection status checked below.
        return std::shared_ptr<TcpSocket>();
    });
    std::vector<std::string> results;
    // The local path is absolute, while the name at the peer is relative to the peer's own root.
    _service->PutFile({"dev"}, {{(_root / "up.bin").string(), "copy.bin"}}, 4096,
                      [&](bool ok, std::string& text) { results.push_back((ok ? "1 " : "0 ") + text); });
    _service->ActivationTick();
    // If the resolver was never called there is no thread, and joining an empty one would throw.
    // The checks below would then report the failure.
    if (other.joinable())
        other.join();
    EXPECT_TRUE(otherGotTheLock);
    // The callback is heard exactly once for the job, and before the tick returns.
    EXPECT_EQ(results, std::vector<std::string>{std::string("0 ") + FileTransferStatusText(FileTransferStatusCode::NoConnection)});
    EXPECT_EQ(_service->ActiveJobCount(), 0u);
    EXPECT_EQ(_service->PendingJobCount(), 0u);
}

// A served upload of three announced bytes, fed block by block, then closed.
struct UploadClosing {
    // Becomes part of the test's name, so it must be unique in the list and consist of letters,
    // digits or underscores.
    const char* name;
    std::vector<std::string> blocks; // "data" of blocks 1, 2, ...
    std::string closing;             // body of the closing request
    std::string error;               // the server's answer to it; empty: completed
    std::string stored;              // the target afterwards
};

// A class of its own is needed because GoogleTest does not let plain and parameterised tests share
// one suite; the set-up and helpers come from the fixture.
class FileTransferClosingTest : public FileTransferServiceTest, public ::testing::WithParamInterface<UploadClosing> {};

TEST_P(FileTransferClosingTest, OnlyNamedFiguresAreChecked)
{
    const UploadClosing& c = GetParam();
    WriteFile(_root / "t.bin", "old");
    Deliver(new Quintrel::PutFile, R"({"path":"t.bin","state":"begin","length":3,"blocksize":512})");
    // Block numbers start at 1. Each block is written before the next arrives, so a bad one has
    // already failed the transfer when the closing request is read.
    for (std::size_t i = 0; i < c.blocks.size(); ++i) {
        Deliver(new BlockTransfer, R"({"blockno":)" + std::to_string(i + 1) + R"(,"data":")" + c.blocks[i] + "\"}");
        _service->WriteReceivedBlock(_connection.get());
    }
    Deliver(new BlockTransfer, R"({})");
    Deliver(new Quintrel::PutFile, c.closing);
    const Json::Value reply = LastReply();
    EXPECT_EQ(_engine.Last().Word(), "@putfile");
    // The state is "end" in failures too; only the "error" member tells the two outcomes apart.
    EXPECT_EQ(reply["state"].asString(), "end");
    if (c.error.empty())
        EXPECT_FALSE(reply.isMember("error")) << reply.toStyledString();
    else
        EXPECT_EQ(reply["error"].asString(), c.error);
    // The reply names what this side stored, asked for or not.
    if (c.error.empty()) {
        MD5Digest digest;
        digest.Update(c.stored);
        EXPECT_EQ(reply["checksum"].asString(), digest.GetDigest());
        EXPECT_EQ(reply["length"].asString(), std::to_string(c.stored.size()));
    }
    // The target is replaced as a whole or not at all: after an error it still reads "old".
    EXPECT_EQ(ReadFile(_root / "t.bin"), c.stored);
    EXPECT_EQ(PartFiles(), 0);
    EXPECT_EQ(_service->ActiveJobCount(), 0u);
}

const std::string Abc = "900150983cd24fb0d6963f7d28e17f72"; // MD5 of "abc"

// All cases announce 3 bytes. That figure alone does not fail a shorter upload: 2 bytes are stored
// when the closing request names no length. A block that starts before the announced end may run
// past it, so 6 bytes in one block are kept. One that starts at byte 3 is refused. Length is
// checked before checksum, so with both wrong the answer is "length mismatch". Correct closing
// figures do not rescue an upload whose block could not be decoded.
INSTANTIATE_TEST_SUITE_P(
    Cases, FileTransferClosingTest,
    ::testing::Values(
        UploadClosing{"BothFigures", {"YWJj"}, R"({"state":"end","length":3,"checksum":")" + Abc + "\"}", "", "abc"},
        UploadClosing{"UpperCaseChecksum", {"YWJj"},
                      R"({"state":"end","length":3,"checksum":"900150983CD24FB0D6963F7D28E17F72"})", "", "abc"},
        UploadClosing{"NoFigures", {"YWJj"}, R"({"state":"end"})", "", "abc"},
        UploadClosing{"NoLength", {"YWJj"}, R"({"state":"end","checksum":")" + Abc + "\"}", "", "abc"},
        UploadClosing{"NoChecksum", {"YWJj"}, R"({"state":"end","length":3})", "", "abc"},
        // A sender that cuts its data in fixed chunks sends the last one whole.
        UploadClosing{"LastBlockRunsPastTheLength", {"YWJjZGVm"}, R"({"state":"end"})", "", "abcdef"},
        UploadClosing{"ShortOfTheLength", {"YWI="}, R"({"state":"end"})", "", "ab"},
        UploadClosing{"BlockBeyondTheLength", {"YWJj", "ZGVm"}, R"({"state":"end"})", "error", "old"},
        UploadClosing{"NotBase64", {"!!!*"}, R"({"state":"end","length":3,"checksum":")" + Abc + "\"}", "error", "old"},
        UploadClosing{"WrongLength", {"YWJj"}, R"({"state":"end","length":4,"checksum":"bad"})", "length mismatch",
                      "old"},
        UploadClosing{"LengthNoCount", {"YWJj"}, R"({"state":"end","length":"three"})", "length mismatch", "old"},
        UploadClosing{"WrongChecksum", {"YWJj"}, R"({"state":"end","length":3,"checksum":"bad"})",
                      "checksum mismatch", "old"},
        UploadClosing{"WrongChecksumOnly", {"YWJj"}, R"({"state":"end","checksum":"bad"})", "checksum mismatch",
                      "old"},
        UploadClosing{"PeerError", {"YWJj"}, R"({"state":"end","error":"gave up"})", "gave up", "old"}),
    [](const ::testing::TestParamInfo<UploadClosing>& info) { return info.param.name; });

// The agreed block size says what a sender should send; what it may send is
// bounded by this side's own setting.
TEST_F(FileTransferServiceTest, ReceivedBlocksAreBoundByOurBlockSize)
{
    struct Case {
        std::size_t bytes; // in the one block sent
        const char* error; // of the closing reply; null: completed
    };
    // The agreed 512 characters carry 384 bytes, yet a block five times that size is accepted. Our
    // default setting of 65536 characters carries 49152 bytes, which still fits; 49155 bytes need
    // 65540 characters and fail the upload. All four sizes are multiples of 3, so the encoding has
    // no padding to blur the limit.
    const Case cases[] = {{384, nullptr}, {1920, nullptr}, {49152, nullptr}, {49155, "error"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bytes);
        const std::string content(c.bytes, 'q');
        const std::vector<unsigned char> encoded = Base64::Encode(content);
        // The announced length stays at 384 in each case. Larger blocks pass because they start at
        // byte 0, before that end, and the closing request names no length.
        Deliver(new Quintrel::PutFile, R"({"path":"b.bin","state":"begin","length":384,"blocksize":512})");
        EXPECT_EQ(LastReply()["blocksize"].asString(), "512");
        Deliver(new BlockTransfer, R"({"blockno":1,"data":")" + std::string(encoded.begin(), encoded.end()) + "\"}");
        _service->WriteReceivedBlock(_connection.get());
        Deliver(new BlockTransfer, R"({})");
        Deliver(new Quintrel::PutFile, R"({"state":"end"})");
        if (c.error) {
            EXPECT_EQ(LastReply()["error"].asString(), c.error);
        } else {
            EXPECT_FALSE(LastReply().isMember("error")) << LastReply().toStyledString();
            // Everything the block carried is stored, not just the 384 bytes announced.
            EXPECT_EQ(ReadFile(_root / "b.bin"), content);
        }
    }
}

TEST_F(FileTransferServiceTest, BlockCallbackHearsEveryBlockOfATransfer)
{
    std::vector<std::string> heard;
    // Each entry records direction, block number, size and percentage. The cast cuts the fraction
    // off the percentage, so the strings compare exactly.
    _service->SetBlockCallback([&](BlockInfo& info) {
        heard.push_back(std::string(info.isReply ? "reply " : "request ") + info.blockNumber + " " +
                        std::to_string(info.size) + " " + std::to_string(static_cast<int>(info.percentage)));
    });
    // A served upload: requests.
    Deliver(new Quintrel::PutFile, R"({"path":"u.bin","state":"begin","length":4,"blocksize":512})");
    Deliver(new BlockTransfer, R"({"blockno":1,"data":"YWJj"})");
    _service->WriteReceivedBlock(_connection.get());
    Deliver(new BlockTransfer, R"({"blockno":2,"data":"ZA=="})");
    _service->WriteReceivedBlock(_connection.get());
    Deliver(new BlockTransfer, R"({})");
    Deliver(new Quintrel::PutFile, R"({"state":"end"})");
    // Of the 4 bytes announced, the first block brings 3, which is 75 percent, and the second the
    // last one. The empty block is heard too; its number is empty, hence the two spaces in its
    // entry.
    EXPECT_EQ(heard, (std::vector<std::string>{"request 1 3 75", "request 2 1 100", "request  0 100"}));
    // A served download: the acknowledgements of the blocks it sends.
    heard.clear();
    WriteFile(_root / "d.bin", std::string(400, 'x'));
    // 512 characters carry 384 bytes, so the 400-byte file goes out in two blocks: 384 of 400 is
    // 96 percent, and the remaining 16 complete it.
    Deliver(new Quintrel::GetFile, R"({"path":"d.bin","state":"begin","blocksize":512})");
    Deliver(new BlockTransfer, R"({"blockno":1})", true);
    Deliver(new BlockTransfer, R"({"blockno":2})", true);
    Deliver(new BlockTransfer, R"({})", true);
    // Acknowledgements carry no data, so their size is 0. The percentage still moves, as it counts
    // what the acknowledged blocks held.
    EXPECT_EQ(heard, (std::vector<std::string>{"reply 1 0 96", "reply 2 0 100", "reply  0 100"}));
    // A block on a connection without a transfer is no transfer's.
    heard.clear();
    Deliver(new Quintrel::GetFile, R"({"state":"end"})");
    // The new socket has no transfer, so the block below matches none, and the callback stays
    // silent although the block is well formed.
    _connection = std::make_shared<TcpSocket>(_io, _tls, false, 0);
    Deliver(new BlockTransfer, R"({"blockno":9,"data":"YWJj"})");
    EXPECT_TRUE(heard.empty());
}

TEST_F(FileTransferServiceTest, DeleteEndsTheTransfersOfItsConnection)
{
    Deliver(new Quintrel::PutFile, R"({"path":"t.bin","state":"begin","length":3})");
    EXPECT_EQ(_service->ActiveJobCount(), 1u);
    // The part file exists from the opening on, before any block has arrived.
    EXPECT_EQ(PartFiles(), 1);
    // The path has nothing to do with the upload and does not even exist. The request ends the
    // transfer all the same, because it arrives on the same connection, and the part file goes
    // with it.
    Deliver(new DelFile, R"({"path":"unrelated"})");
    EXPECT_EQ(_service->ActiveJobCount(), 0u);
    EXPECT_EQ(PartFiles(), 0);
}

} // namespace

namespace {

TEST(BlockTransferReadTest, ReadsItsOwnFormAndAnyOtherBody)
{
    struct Case {
        std::string body;
        const char* blockno; // null: absent
        const char* data;
    };
    // The first body has the usual order of members; the others are just as valid as JSON and must
    // give the same result: members swapped, a character written as an escape, empty data. Empty
    // data is present and reads as "", while absent data reads as null, and that difference marks
    // the block that ends a transfer.
    const Case cases[] = {
        {R"({"blockno":7,"data":"QQ=="})", "7", "QQ=="},
        {R"({"data":"QQ==","blockno":7})", "7", "QQ=="},
        {R"({"blockno":7,"data":"Q\u0051=="})", "7", "QQ=="},
        {R"({"blockno":7,"data":""})", "7", ""},
        {R"({})", nullptr, nullptr},
    };
    for (const Case& c : cases) {
        BlockTransfer block;
        std::string error;
        ASSERT_TRUE(block.FromNetworkFormat(true, c.body, error)) << c.body << ": " << error;
        const char* blockno = block.GetParameter("blockno");
        const char* data = block.GetParameter("data");
        // A null pointer must not be turned into a std::string, so both sides replace it with a
        // marker before they are compared. The number is read back as text.
        EXPECT_EQ(blockno ? std::string(blockno) : "<none>", c.blockno ? c.blockno : "<none>") << c.body;
        EXPECT_EQ(data ? std::string(data) : "<none>", c.data ? c.data : "<none>") << c.body;
    }
    BlockTransfer block;
    std::string error;
    // The body starts in the usual form but lacks its closing brace, so a reader that stops once
    // it has both values would wrongly accept it.
    EXPECT_FALSE(block.FromNetworkFormat(true, R"({"blockno":7,"data":"QQ==")", error));
}

// The loop that runs the transfers is held up far longer than the time-out
// (a loaded machine): when it runs again, its time-out check may come before
// the blocks that waited meanwhile are read. The transfer goes on; only a
// peer that stays silent while the loop runs on time fails it.
TEST_F(FileTransferServiceTest, ASlowLoopDelaysATransferButNeverDropsIt)
{
    // Time is a variable that the service reads through the clock below, so the test covers
    // minutes without waiting. It moves only where the test adds to it.
    auto now = std::chrono::steady_clock::time_point(std::chrono::hours(1));
    _service->SetClock([&now] { return now; });
    _service->SetExchangeTimeout(std::chrono::milliseconds(30000));
    const auto tick = std::chrono::milliseconds(_service->GetTransferInterval());
    // Lets time pass the way a punctual loop would: one interval forward, one tick, until the span
    // is over. At the default of 250 ms, two seconds make eight ticks.
    auto ticksFor = [&](std::chrono::milliseconds span) {
        for (auto end = now + span; now < end;) {
            now += tick;
            _service->ActivationTick();
        }
    };
    Deliver(new Quintrel::PutFile, R"({"path":"slow.bin","state":"begin","length":4,"blocksize":512})");
    ASSERT_FALSE(LastReply().isMember("error")) << LastReply().toStyledString();
    ticksFor(std::chrono::seconds(2));
    Deliver(new BlockTransfer, R"({"blockno":1,"data":"YWJj"})");
    _service->WriteReceivedBlock(_connection.get());
    ticksFor(std::chrono::seconds(2));

    // The injected delay: the loop ran nothing for 40 s, then the check.
    now += std::chrono::seconds(40);
    // The first tick after a gap of 40 s, longer than the 30 s time-out. Time in which the loop
    // did not run must not be counted as the peer's silence, since its blocks may be waiting
    // unread.
    _service->ActivationTick();
    EXPECT_EQ(_service->ActiveJobCount(), 1u) << "the transfer was dropped while the loop was held";
    // The block that waited is read after the check.
    Deliver(new BlockTransfer, R"({"blockno":2,"data":"ZA=="})");
    EXPECT_FALSE(LastReply().isMember("error")) << LastReply().toStyledString();
    _service->WriteReceivedBlock(_connection.get());
    // Twice the delay, in ticks that each come late but never stop.
    for (int i = 0; i < 40; ++i) {
        // 40 steps of 2 s make 80 s without a block, far beyond the time-out. Each step is eight
        // intervals long, so these ticks count as late as well.
        now += std::chrono::seconds(2);
        _service->ActivationTick();
    }
    EXPECT_EQ(_service->ActiveJobCount(), 1u) << "ticks that come late are a slow loop, not a silent peer";
    Deliver(new BlockTransfer, R"({})");
    Deliver(new Quintrel::PutFile, R"({"state":"end"})");
    EXPECT_FALSE(LastReply().isMember("error")) << LastReply().toStyledString();
    // Both blocks arrived whole, one before the delay and one after it, so the transfer was
    // continued and not started again.
    EXPECT_EQ(ReadFile(_root / "slow.bin"), "abcd");

    // A peer that goes silent while the loop runs on time still fails it.
    Deliver(new Quintrel::PutFile, R"({"path":"silent.bin","state":"begin","length":4,"blocksize":512})");
    ASSERT_EQ(_service->ActiveJobCount(), 1u);
    // 29 s of punctual ticks stay below the time-out, and the 2 s that follow bring the silence to
    // 31 s. The end of the transfer is thus pinned to the 30 s set above.
    ticksFor(std::chrono::seconds(29));
    EXPECT_EQ(_service->ActiveJobCount(), 1u);
    ticksFor(std::chrono::seconds(2));
    EXPECT_EQ(_service->ActiveJobCount(), 0u) << "the peer said nothing for the whole time-out";
    // A transfer that times out also removes its part file.
    EXPECT_EQ(PartFiles(), 0);
}

} // namespace
