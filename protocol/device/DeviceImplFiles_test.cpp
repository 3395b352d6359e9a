// The files and firmware requests of the device handle and the decoding of
// their replies, against the fake engine.

#include "device/DeviceImpl.h"

#include "device/testsupport/FakeDeviceEngine.h"
#include "messages/ScopedLogCapture.h"
#include "services/IFileTransferService.h"
#include "discovery/IServiceBaseImpl.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

using namespace Quintrel;
using namespace Quintrel::Testing;
using ::testing::HasSubstr;
using ::testing::Not;

namespace {

// Records what the handle hands to the file transfer service.
class RecordingTransferService : public IServiceBaseImpl<IFileTransferService> {
public:
    struct Call {
        bool put = false;
        std::vector<std::string> devices;
        FilePairs files;
        uint64_t blockSize = 0;
        CompletionCallback completion;
    };

    void OnMessage(MessageSignalData&) override {}
    void PrepareNextBlock(TcpSocket*, const MessageForwardInfo&) override {}
    void WriteReceivedBlock(TcpSocket*) override {}
    uint64_t GetTransferCount() const override { return 1; }
    void SendDeleteFile(Socket*, const char*, const MessageForwardInfo&) override {}
    void SendListFiles(Socket*, const char*, const MessageForwardInfo&) override {}
    void SendFreeSpace(Socket*, const char*, const MessageForwardInfo&) override {}
    void SendMkdir(Socket*, const char*, const MessageForwardInfo&) override {}
    void SendRmdir(Socket*, const char*, const MessageForwardInfo&) override {}
    void SendFirmwareUpdate(Socket*, const std::string&, const MessageForwardInfo&) override {}
    void OnConnectionClosed(TcpSocket*) override {}
    void SetPutFileCallback(PutFileCallback) override {}
    void SetGetFileCallback(GetFileCallback) override {}
    void SetBlockCallback(BlockCallback) override {}
    void SetTransferProgressCallback(ProgressCallback callback) override { progress = std::move(callback); }
    std::string SetStorageRootPath(std::string) override { return {}; }
    std::string GetStorageRootPath() override { return {}; }
    void SetTransferCount(uint64_t) override {}
    void SetTransferInterval(uint64_t) override {}
    uint64_t GetTransferInterval() override { return 250; }
    uint64_t SetBlockSize(uint64_t size) override { return size; }
    uint64_t GetBlockSize() override { return 65536; }
    bool PutFile(const std::vector<std::string>& devices, const FilePairs& files, uint64_t blockSize,
                 CompletionCallback completion) override
    {
        calls.push_back({true, devices, files, blockSize, std::move(completion)});
        return true;
    }
    bool GetFile(const std::vector<std::string>& devices, const FilePairs& files, uint64_t blockSize,
                 CompletionCallback completion) override
    {
        calls.push_back({false, devices, files, blockSize, std::move(completion)});
        return true;
    }
    void CancelTransfer(const std::string&, const std::string&) override {}

    std::vector<Call> calls;
    ProgressCallback progress;
};

DeviceRecord MakeRecord()
{
    DeviceRecord record(DeviceRecord::Guid{});
    record.ipAddress = boost::asio::ip::make_address("127.0.0.1");
    record.info.name = "dev";
    record.info.guid = "0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0";
    record.info.ipAddress = "127.0.0.1";
    record.info.port = 4197;
    return record;
}

class DeviceImplFilesTest : public ::testing::Test {
protected:
    DeviceImplFilesTest()
    {
        engine->fileTransfer = &service;
        device->AddConnection(connection);
        engine->lines.clear();
    }

    // The lines written so far, then forgotten.
    std::vector<std::string> Lines()
    {
        std::vector<std::string> out;
        for (auto& [on, line] : engine->lines)
            out.push_back(line);
        engine->lines.clear();
        return out;
    }

    ScopedLogCapture log;
    RecordingTransferService service;
    std::shared_ptr<FakeDeviceEngine> engine = std::make_shared<FakeDeviceEngine>();
    std::shared_ptr<DeviceImpl> device = std::make_shared<DeviceImpl>(engine, MakeRecord(), 0);
    std::shared_ptr<TcpSocket> connection = engine->OpenConnection();
};

// ---------------------------------------------------------------- requests

TEST_F(DeviceImplFilesTest, EachFileRequestWritesItsWordWithThePath)
{
    struct Case {
        const char* word;
        std::function<bool(DeviceImpl&)> send;
    };
    const Case cases[] = {
        {"freespace", [](DeviceImpl& d) { return d.FreeSpace("/media"); }},
        {"deletefile", [](DeviceImpl& d) { return d.DeleteFile("/media"); }},
        {"listfiles", [](DeviceImpl& d) { return d.ListFiles("/media"); }},
        {"mkdir", [](DeviceImpl& d) { return d.CreateDir("/media"); }},
        {"rmdir", [](DeviceImpl& d) { return d.RemoveDir("/media"); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.word);
        ASSERT_TRUE(c.send(*device));
        const auto lines = Lines();
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0].rfind(std::string(c.word) + " ", 0), 0u) << lines[0];
        EXPECT_THAT(lines[0], HasSubstr(R"("path":"/media")"));
    }
}

TEST_F(DeviceImplFilesTest, FirmwareUpdateAndCancelWriteTheirWords)
{
    ASSERT_TRUE(device->SendFirmwareUpdate("--image update.bin"));
    ASSERT_TRUE(device->CancelPutFile());
    const auto lines = Lines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].rfind("fwupdate ", 0), 0u) << lines[0];
    EXPECT_THAT(lines[0], HasSubstr(R"("arguments":"--image update.bin")"));
    EXPECT_EQ(lines[1].rfind("cancelputfile", 0), 0u) << lines[1];
}

// The C-text paths: null, empty and 260 characters or more are refused
// before anything is written; 259 characters pass.
TEST_F(DeviceImplFilesTest, PathChecksOfFreeSpaceAndDeleteFile)
{
    const std::string at259(259, 'a');
    const std::string at260(260, 'a');
    struct Case {
        const char* path;
        bool sent;
        const char* freeSpaceLog;
        const char* deleteLog;
    };
    const Case cases[] = {
        {at259.c_str(), true, nullptr, nullptr},
        {at260.c_str(), false, "QN6666E SendFreespaceCommand invalid path", "QN6668E SendDeletefileCommand invalid path"},
        {"", false, "QN6666E SendFreespaceCommand invalid path", "QN6668E SendDeletefileCommand invalid path"},
        {nullptr, false, "QN6665E SendFreespaceCommand missing path", "QN6667E SendDeletefileCommand missing path"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path ? std::to_string(std::strlen(c.path)) + " characters" : "null");
        log.Clear();
        EXPECT_EQ(device->FreeSpace(c.path), c.sent);
        EXPECT_EQ(device->DeleteFile(c.path), c.sent);
        EXPECT_EQ(Lines().size(), c.sent ? 2u : 0u);
        if (c.freeSpaceLog) {
            EXPECT_EQ(log.Count(c.freeSpaceLog), 1u);
            EXPECT_EQ(log.Count(c.deleteLog), 1u);
        }
    }
}

TEST_F(DeviceImplFilesTest, EmptyPathsOfTheFolderRequestsAreRefused)
{
    EXPECT_FALSE(device->ListFiles(""));
    EXPECT_FALSE(device->CreateDir(""));
    EXPECT_FALSE(device->RemoveDir(""));
    EXPECT_TRUE(Lines().empty());
    EXPECT_EQ(log.Count("QN6669E Listfiles missing path"), 1u);
    EXPECT_EQ(log.Count("QN6670E CreateDir missing path"), 1u);
    EXPECT_EQ(log.Count("QN6671E RemoveDir missing path"), 1u);
}

TEST_F(DeviceImplFilesTest, WithoutTheServiceNothingIsSentOrHandedOver)
{
    engine->fileTransfer = nullptr;
    EXPECT_FALSE(device->FreeSpace("/a"));
    EXPECT_FALSE(device->DeleteFile(nullptr)); // silent: the service check comes first
    EXPECT_FALSE(device->ListFiles("/a"));
    EXPECT_FALSE(device->CreateDir("/a"));
    EXPECT_FALSE(device->RemoveDir("/a"));
    EXPECT_FALSE(device->SendFirmwareUpdate("x"));
    EXPECT_FALSE(device->PutFile("/tmp/a", "a", 1024, {}));
    EXPECT_FALSE(device->GetFile("/tmp/a", "a", 1024, {}));
    EXPECT_TRUE(Lines().empty());
    EXPECT_EQ(log.Count("QN6667E"), 0u);
    EXPECT_EQ(log.Count("QN6646W File Transfer Service is not avaliable"), 1u);
    EXPECT_EQ(log.Count("QN6648W File Transfer Service is not avaliable"), 1u);
    EXPECT_EQ(log.Count("QN6653W File Transfer Service is not avaliable"), 1u);
}

TEST_F(DeviceImplFilesTest, RequestWithoutAnyConnectionReportsNotSent)
{
    device->RemoveConnection(connection);
    EXPECT_FALSE(device->FreeSpace("/a"));
    EXPECT_FALSE(device->CancelPutFile());
    EXPECT_TRUE(Lines().empty());
}

// ---------------------------------------------------------------- transfers

TEST_F(DeviceImplFilesTest, PutAndGetFileHandTheDeviceGuidAndOnePairToTheService)
{
    bool completed = false;
    ASSERT_TRUE(device->PutFile("/tmp/local.bin", "remote.bin", 4096, [&](bool ok, std::string&) { completed = ok; }));
    ASSERT_TRUE(device->GetFile("/tmp/back.bin", "remote.bin", 8192, {}));
    ASSERT_EQ(service.calls.size(), 2u);
    const auto& put = service.calls[0];
    EXPECT_TRUE(put.put);
    EXPECT_EQ(put.devices, std::vector<std::string>{"0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0"});
    ASSERT_EQ(put.files.size(), 1u);
    EXPECT_EQ(put.files[0], std::make_pair(std::string("/tmp/local.bin"), std::string("remote.bin")));
    EXPECT_EQ(put.blockSize, 4096u);
    std::string text;
    ASSERT_TRUE(put.completion);
    put.completion(true, text);
    EXPECT_TRUE(completed);
    const auto& get = service.calls[1];
    EXPECT_FALSE(get.put);
    EXPECT_EQ(get.files[0], std::make_pair(std::string("/tmp/back.bin"), std::string("remote.bin")));
    EXPECT_EQ(get.blockSize, 8192u);
    EXPECT_TRUE(Lines().empty()) << "transfers use no connection of the handle";
}

TEST_F(DeviceImplFilesTest, ProgressCallbackIsRefusedWhenEmptyAndHandedOnOtherwise)
{
    device->SetTransferProgressCallback({});
    EXPECT_FALSE(service.progress);
    EXPECT_EQ(log.Count("QN6659W File Transfer Progress Callback is empty"), 1u);

    double seen = -1;
    device->SetTransferProgressCallback([&](double& percent, std::string&) { seen = percent; });
    ASSERT_TRUE(service.progress);
    double percent = 42;
    std::string guid = "g";
    service.progress(percent, guid);
    EXPECT_EQ(seen, 42);

    // A later empty one leaves the service's function in place.
    device->SetTransferProgressCallback({});
    EXPECT_TRUE(service.progress);
}

// ---------------------------------------------------------------- replies

TEST_F(DeviceImplFilesTest, FreeSpaceRepliesDecodeTheSize)
{
    struct Case {
        const char* body;
        bool success;
        int64_t size;
        const char* error;
    };
    const Case cases[] = {
        {R"({"path":"/","size":"1048576"})", true, 1048576, ""},
        {R"({"path":"/","size":"12x"})", true, 12, ""},
        {R"({"path":"/","size":"x12"})", false, 0, "Operation failed"},
        {R"({"path":"/","size":"99999999999999999999"})", false, 0, "Operation failed"},
        {R"({"path":"/","size":"9223372036854775807"})", true, INT64_MAX, ""},
        {R"({"path":"/"})", false, 0, "Operation failed"},
        {R"({"path":"/","error":"Path not found or Access denied"})", false, 0, "Path not found or Access denied"},
    };
    std::vector<std::tuple<bool, int64_t, std::string>> got;
    device->SetFreeSpaceCallback([&](bool ok, int64_t& size, std::string& error) { got.emplace_back(ok, size, error); });
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        got.clear();
        engine->Deliver(connection, "freespace", c.body);
        ASSERT_EQ(got.size(), 1u);
        EXPECT_EQ(std::get<0>(got[0]), c.success);
        EXPECT_EQ(std::get<1>(got[0]), c.size);
        EXPECT_EQ(std::get<2>(got[0]), c.error);
    }
}

TEST_F(DeviceImplFilesTest, StatusRepliesSucceedWithoutAnError)
{
    std::vector<std::pair<bool, std::string>> deletes, mkdirs, rmdirs;
    device->SetDeleteFileCallback([&](bool ok, std::string& e) { deletes.emplace_back(ok, e); });
    device->SetCreateDirCallback([&](bool ok, const std::string& e) { mkdirs.emplace_back(ok, e); });
    device->SetRemoveDirCallback([&](bool ok, const std::string& e) { rmdirs.emplace_back(ok, e); });
    for (const char* word : {"deletefile", "mkdir", "rmdir"}) {
        engine->Deliver(connection, word, R"({"path":"/a"})");
        engine->Deliver(connection, word, R"({"path":"/a","error":"Path not found"})");
    }
    const std::vector<std::pair<bool, std::string>> expected{{true, ""}, {false, "Path not found"}};
    EXPECT_EQ(deletes, expected);
    EXPECT_EQ(mkdirs, expected);
    EXPECT_EQ(rmdirs, expected);
}

TEST_F(DeviceImplFilesTest, ListFilesRepliesDecodeEveryEntry)
{
    bool success = false;
    std::vector<ListFilesItem> files;
    std::string error = "unset";
    device->SetListFilesCallback([&](bool ok, const std::vector<ListFilesItem>& f, const std::string& e) {
        success = ok;
        files = f;
        error = e;
    });
    engine->Deliver(connection, "listfiles",
                    R"({"path":"/media","files":[)"
                    R"({"name":"a.wav","size":1234,"creationdate":1700000000,"modifieddate":1700000100,)"
                    R"("checksum":"abcd","version":"1.2","readonly":true},)"
                    R"({"name":"b.txt","size":0,"creationdate":null,"modifieddate":null,)"
                    R"("checksum":null,"version":null,"readonly":null}]})");
    EXPECT_TRUE(success);
    EXPECT_EQ(error, "");
    ASSERT_EQ(files.size(), 2u);
    EXPECT_EQ(files[0].name, "a.wav");
    EXPECT_EQ(files[0].size, 1234);
    EXPECT_TRUE(files[0].hasCreationDate);
    EXPECT_EQ(files[0].creationDate, 1700000000);
    EXPECT_TRUE(files[0].hasModificationDate);
    EXPECT_EQ(files[0].modificationDate, 1700000100);
    EXPECT_TRUE(files[0].hasChecksum);
    EXPECT_EQ(files[0].checksum, "abcd");
    EXPECT_TRUE(files[0].hasVersion);
    EXPECT_EQ(files[0].version, "1.2");
    EXPECT_TRUE(files[0].hasReadOnly);
    EXPECT_TRUE(files[0].readOnly);
    EXPECT_EQ(files[1].name, "b.txt");
    EXPECT_FALSE(files[1].hasCreationDate);
    EXPECT_FALSE(files[1].hasModificationDate);
    EXPECT_FALSE(files[1].hasChecksum);
    EXPECT_FALSE(files[1].hasVersion);
    EXPECT_FALSE(files[1].hasReadOnly);

    engine->Deliver(connection, "listfiles", R"({"path":"/media","error":"Path not found"})");
    EXPECT_FALSE(success);
    EXPECT_TRUE(files.empty());
    EXPECT_EQ(error, "Path not found");
}

TEST_F(DeviceImplFilesTest, FirmwareUpdateRepliesAndRequestsReachTheirOwnCallbacks)
{
    std::vector<std::string> results, requests;
    device->SetFWUpdateResultCallback([&](const std::string& t) { results.push_back(t); });
    device->SetFWUpdateCallback([&](const std::string& t) { requests.push_back(t); });
    EXPECT_EQ(log.Count("QN6654I FWUpdate cookie is already connected"), 1u) << "one handler for both";

    engine->Deliver(connection, "fwupdate", R"({"error":"busy"})", true);
    engine->Deliver(connection, "fwupdate", R"({})", true);
    engine->Deliver(connection, "fwupdate", R"({"arguments":"--now"})", false);
    EXPECT_EQ(results, (std::vector<std::string>{"busy", ""}));
    EXPECT_EQ(requests, (std::vector<std::string>{"--now"}));

    // Empty functions are stored anyway (with a warning): nothing is called.
    device->SetFWUpdateResultCallback({});
    EXPECT_EQ(log.Count("QN6657W FWUpdate Result Callback function is empty"), 1u);
    engine->Deliver(connection, "fwupdate", R"({"error":"late"})", true);
    EXPECT_EQ(results.size(), 2u);
}

TEST_F(DeviceImplFilesTest, RepliesOfOtherConnectionsAndRequestsAreIgnored)
{
    int calls = 0;
    device->SetDeleteFileCallback([&](bool, std::string&) { ++calls; });
    engine->Deliver(engine->OpenConnection(), "deletefile", R"({"path":"/a"})");
    engine->Deliver(connection, "deletefile", R"({"path":"/a"})", false);
    EXPECT_EQ(calls, 0);
    engine->Deliver(connection, "deletefile", R"({"path":"/a"})");
    EXPECT_EQ(calls, 1);
}

TEST_F(DeviceImplFilesTest, SecondSetterReplacesTheFirstAndConnectsOnce)
{
    int first = 0, second = 0;
    device->SetCreateDirCallback([&](bool, const std::string&) { ++first; });
    device->SetCreateDirCallback([&](bool, const std::string&) { ++second; });
    EXPECT_EQ(engine->signals["mkdir"].num_slots(), 1u);
    engine->Deliver(connection, "mkdir", R"({"path":"/a"})");
    EXPECT_EQ(first, 0);
    EXPECT_EQ(second, 1);
}

TEST_F(DeviceImplFilesTest, SetterBeforeTheServiceExistsConnectsOnTheNextCall)
{
    engine->fileTransfer = nullptr;
    int calls = 0;
    auto count = [&](bool, std::string&) { ++calls; };
    device->SetDeleteFileCallback(count);
    EXPECT_EQ(engine->signals["deletefile"].num_slots(), 0u);
    engine->fileTransfer = &service;
    device->SetDeleteFileCallback(count);
    engine->Deliver(connection, "deletefile", R"({"path":"/a"})");
    EXPECT_EQ(calls, 1);
}

TEST_F(DeviceImplFilesTest, DisconnectReleasesTheFileHandlers)
{
    int calls = 0;
    device->SetListFilesCallback([&](bool, const std::vector<ListFilesItem>&, const std::string&) { ++calls; });
    device->SetFWUpdateResultCallback([&](const std::string&) { ++calls; });
    device->Disconnect();
    device->AddConnection(connection);
    engine->Deliver(connection, "listfiles", R"({"path":"/a","files":[]})");
    engine->Deliver(connection, "fwupdate", R"({})");
    EXPECT_EQ(calls, 0);
    // Set again, they connect anew.
    device->SetListFilesCallback([&](bool, const std::vector<ListFilesItem>&, const std::string&) { ++calls; });
    engine->Deliver(connection, "listfiles", R"({"path":"/a","files":[]})");
    EXPECT_EQ(calls, 1);
}

} // namespace

namespace {

TEST_F(DeviceImplFilesTest, RetirementReleasesWhatTheFileCallbacksHold)
{
    auto held = std::make_shared<int>(0);
    device->SetFreeSpaceCallback([held](bool, int64_t&, std::string&) {});
    device->SetListFilesCallback([held](bool, const std::vector<ListFilesItem>&, const std::string&) {});
    device->SetFWUpdateCallback([held](const std::string&) {});
    device->SetRemoveDirCallback([held](bool, const std::string&) {});
    ASSERT_GT(held.use_count(), 1);
    device->Shutdown();
    EXPECT_EQ(held.use_count(), 1);
    engine->Deliver(connection, "freespace", R"({"path":"/","size":"1"})");
}

} // namespace

namespace {

TEST_F(DeviceImplFilesTest, TransfersOfARecordWithoutGuidTextUseItsBinaryGuid)
{
    DeviceRecord::Guid guid{};
    guid[0] = 0xab;
    guid[15] = 0x01;
    DeviceRecord record(guid);
    record.info.name = "bare";
    auto bare = std::make_shared<DeviceImpl>(engine, record, 0);
    ASSERT_TRUE(bare->PutFile("/tmp/a", "a", 1024, {}));
    ASSERT_EQ(service.calls.size(), 1u);
    EXPECT_EQ(service.calls[0].devices, std::vector<std::string>{"ab000000-0000-0000-0000-000000000001"});
}

} // namespace
