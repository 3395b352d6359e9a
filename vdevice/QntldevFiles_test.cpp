// Two qntldev processes on loopback: a controller that reaches a device by
// its static route and drives its files, folders and firmware from the
// console; checked on what both print and on the files they leave.

#include "vdevice/testsupport/QntldevProcess.h"
#include "testsupport/BuildPath.h"

#include <gtest/gtest.h>

#include <json/json.h>

#include <random>

namespace fs = std::filesystem;

namespace {

constexpr const char* kDeviceName = "FileDevice";

std::string ReadFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

std::size_t Count(const std::string& text, const std::string& what)
{
    std::size_t n = 0;
    for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size()))
        ++n;
    return n;
}

// Waits until the text appears at least `count` times.
bool WaitForCount(const QntldevProcess& p, const std::string& text, std::size_t count, int seconds = 30)
{
    for (int i = 0; i < seconds * 20; ++i) {
        if (Count(p.Output(), text) >= count)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

// Sends the line, and waits for `expected` to appear once more than before.
bool Ask(QntldevProcess& p, const std::string& line, const std::string& expected, int seconds = 30)
{
    const std::size_t before = Count(p.Output(), expected);
    p.Send(line);
    return WaitForCount(p, expected, before + 1, seconds);
}

std::string RandomBytes(std::size_t size, unsigned seed)
{
    std::mt19937 gen(seed);
    std::string bytes(size, '\0');
    for (auto& c : bytes)
        c = static_cast<char>(gen() & 0xff);
    return bytes;
}

Json::Value Param(const char* type, Json::Value value)
{
    Json::Value p;
    p[".kind"] = "param";
    p[".type"] = type;
    p[".value"] = std::move(value);
    return p;
}

// The device serves the example with its own name; the controller is the
// example too, renamed, with one static route to the device's listener.
struct FilePair : ::testing::Test {
    QntldevProcess device{"fdev"};
    QntldevProcess controller{"fctl"};
    uint16_t devicePort = 0;

    void SetUp() override
    {
        devicePort = FreeLoopbackPort();
        const uint16_t controllerPort = FreeLoopbackPort();
        device.CopyExample(QNTLDEV_EXAMPLE_DIR);
        controller.CopyExample(QNTLDEV_EXAMPLE_DIR);
        device.WriteFile("qntldev.conf", Conf(devicePort) + "device-name = " + kDeviceName + "\n");
        controller.WriteFile("qntldev.conf", Conf(controllerPort) +
                                                 "device-name = FileController\n"
                                                 "device-guid = {0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d}\n"
                                                 "keepalive-disco-interval = 1000\n"
                                                 "disco-send = true\n");
        AddRoute(controller.Dir() / "Descriptor.json", devicePort);
        ASSERT_TRUE(device.Start(120));
        ASSERT_TRUE(controller.Start(120));
        ASSERT_TRUE(device.WaitFor("QND004I Networking started")) << device.Output();
        ASSERT_TRUE(controller.WaitFor("QND004I Networking started")) << controller.Output();
        // The device is reachable once a request to it is answered.
        bool answered = false;
        for (int i = 0; i < 60 && !answered; ++i)
            answered = Ask(controller, "list devices", "6f1c2a8e-3b4d-4e5f-9a6b-7c8d9e0f1a2b", 1);
        ASSERT_TRUE(answered) << controller.Output();
        // Known is not yet connected: the controller connects once it has
        // found the device, and a loaded one takes its time over it, so the
        // cases start on the connection itself rather than after a pause.
        ASSERT_TRUE(controller.WaitFor("QND812I Device Connected (", 60)) << controller.Output();
    }
    void TearDown() override
    {
        if (HasFailure()) {
            std::cerr << "--- controller\n" << controller.Output() << "\n--- device\n" << device.Output() << "\n";
        }
        controller.Wait();
        device.Wait();
    }

    static std::string Conf(uint16_t port)
    {
        return "listener = 127.0.0.1:" + std::to_string(port) +
               "\nbroadcast = false\nsubnet-broadcast = false\nlocalhost-broadcast = false\n"
               "log-level = info\nstorage-root-path = storage\n";
    }
    static void AddRoute(const fs::path& descriptor, uint16_t port)
    {
        Json::Value root;
        std::ifstream in(descriptor);
        ASSERT_TRUE(Json::parseFromStream(Json::CharReaderBuilder(), in, &root, nullptr));
        Json::Value entry;
        entry[".kind"] = "obj";
        entry["ipaddress"] = Param("string", "127.0.0.1");
        entry["port"] = Param("integer", port);
        Json::Value prototype = entry;
        prototype["ipaddress"][".value"] = "";
        prototype["port"][".value"] = 0;
        Json::Value routes;
        routes[".kind"] = "array";
        routes[".size"] = 1;
        routes[".static"] = true;
        routes[".prototype"] = prototype;
        routes["1"] = entry;
        root["configuration"]["network"]["routes"] = routes;
        std::ofstream(descriptor, std::ios::binary) << Json::writeString(Json::StreamWriterBuilder(), root);
    }
    fs::path Storage() const { return device.Dir() / "storage"; }
    std::string Dev() const { return kDeviceName; }
};

TEST_F(FilePair, PutFileThenGetFileLeaveByteIdenticalFiles)
{
    struct Case {
        const char* local;
        std::size_t size;
        const char* block;
    };
    // One file shorter than a block, one of several hundred KB over many
    // blocks, and one whose length is one byte past a whole block.
    const Case cases[] = {{"small.txt", 1000, "65536"}, {"big.bin", 300 * 1024 + 7, "65536"},
                          {"edge.bin", 3072 + 1, "4096"}};
    int done = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.local);
        controller.Send(std::string("block-size ") + c.block);
        const std::string bytes = RandomBytes(c.size, static_cast<unsigned>(c.size));
        controller.WriteFile(c.local, bytes);
        ASSERT_TRUE(Ask(controller, "putfile " + Dev() + " " + c.local + " up_" + c.local, "QND110I Putfile success"));
        EXPECT_EQ(ReadFile(Storage() / (std::string("up_") + c.local)), bytes);
        const std::string back = std::string("back_") + c.local;
        ASSERT_TRUE(Ask(controller, "getfile " + Dev() + " up_" + c.local + " " + back, "QND628I Getfile success"));
        EXPECT_EQ(ReadFile(controller.Dir() / back), bytes);
        ++done;
    }
    EXPECT_EQ(done, 3);
    // The device printed the messages of the uploads it served.
    EXPECT_NE(device.Output().find("storage/up_small.txt state:begin"), std::string::npos);
    const std::string out = controller.Output();
    EXPECT_EQ(Count(out, "QND110I Putfile start"), 3u);
    EXPECT_EQ(out.find("QND111E"), std::string::npos);
    EXPECT_EQ(out.find("QND629E"), std::string::npos);
}

// Each side prints every block it receives, as request or reply, with
// its number, the bytes a request carries and how far the file has come.
TEST_F(FilePair, BothSidesPrintTheBlocksTheyReceive)
{
    // Block lines are summary lines.
    device.Send("log-level summary");
    controller.Send("log-level summary");
    controller.Send("block-size 4096");
    controller.WriteFile("blocks.bin", RandomBytes(5000, 11));
    ASSERT_TRUE(Ask(controller, "putfile " + Dev() + " blocks.bin up_blocks.bin", "QND110I Putfile success"));
    // 4096 Base64 characters carry 3072 bytes.
    EXPECT_TRUE(device.WaitFor("QND615I Received block request (no: 1 size:3072)(percentage: 61%)"))
        << device.Output();
    EXPECT_TRUE(device.WaitFor("QND615I Received block request (no: 2 size:1928)(percentage: 100%)"));
    EXPECT_TRUE(controller.WaitFor("QND615I Received block reply (no: 1)(percentage: 61%)"));
    EXPECT_TRUE(controller.WaitFor("QND615I Received block reply (no: 2)(percentage: 100%)"));

    ASSERT_TRUE(Ask(controller, "getfile " + Dev() + " up_blocks.bin back.bin", "QND628I Getfile success"));
    EXPECT_EQ(ReadFile(controller.Dir() / "back.bin"), ReadFile(controller.Dir() / "blocks.bin"));
    EXPECT_TRUE(controller.WaitFor("QND615I Received block request (no: 2 size:1928)(percentage: 100%)"));
    EXPECT_TRUE(device.WaitFor("QND615I Received block reply (no: 2)(percentage: 100%)"));
}

TEST_F(FilePair, TransfersStayInsideTheDeviceStorageRoot)
{
    controller.WriteFile("local.txt", "not to leave the root");
    ASSERT_TRUE(Ask(controller, "putfile " + Dev() + " local.txt ../escaped.txt", "QND111E Putfile failed"));
    EXPECT_FALSE(fs::exists(device.Dir() / "escaped.txt"));
    ASSERT_TRUE(Ask(controller, "getfile " + Dev() + " ../qntldev.conf stolen.conf", "QND629E Getfile failed"));
    EXPECT_TRUE(!fs::exists(controller.Dir() / "stolen.conf") || ReadFile(controller.Dir() / "stolen.conf").empty());
    // An absolute remote path names a file below the root, and a link
    // inside the root leads nowhere outside it.
    ASSERT_TRUE(Ask(controller, "getfile " + Dev() + " /etc/hostname host.txt", "QND629E Getfile failed"));
    EXPECT_TRUE(!fs::exists(controller.Dir() / "host.txt") || ReadFile(controller.Dir() / "host.txt").empty());
    fs::create_directory_symlink(device.Dir(), Storage() / "link");
    ASSERT_TRUE(Ask(controller, "getfile " + Dev() + " link/qntldev.conf linked.conf", "QND629E Getfile failed"));
    EXPECT_TRUE(!fs::exists(controller.Dir() / "linked.conf") || ReadFile(controller.Dir() / "linked.conf").empty());
    ASSERT_TRUE(Ask(controller, "putfile " + Dev() + " local.txt link/planted.txt", "QND111E Putfile failed"));
    EXPECT_FALSE(fs::exists(device.Dir() / "planted.txt"));
    // A missing local file fails on the controller's own side.
    ASSERT_TRUE(Ask(controller, "putfile " + Dev() + " nosuch.bin x.bin", "QND111E Putfile failed"));
    EXPECT_FALSE(fs::exists(Storage() / "x.bin"));
}

TEST_F(FilePair, FolderAndFileRequestsPrintTheirResults)
{
    ASSERT_TRUE(Ask(controller, "mkdir " + Dev() + " newdir", "QND649I Create Directory: (Success)"));
    EXPECT_TRUE(fs::is_directory(Storage() / "newdir"));
    ASSERT_TRUE(Ask(controller, "listfiles " + Dev() + " newdir", "QND646I listfiles:Success:[Empty Directory]"));

    std::ofstream(Storage() / "newdir" / "one.bin", std::ios::binary) << "12345";
    std::ofstream(Storage() / "newdir" / "two.bin", std::ios::binary) << "123";
    ASSERT_TRUE(Ask(controller, "listfiles " + Dev() + " newdir", "FileName                           Size"));
    ASSERT_TRUE(controller.WaitFor("two.bin"));
    const std::string out = controller.Output();
    const auto one = out.find("one.bin ");
    ASSERT_NE(one, std::string::npos);
    // The size column starts 35 characters after the name.
    EXPECT_EQ(out.substr(one + 35, 2), "5 ");

    ASSERT_TRUE(Ask(controller, "deletefile " + Dev() + " newdir/one.bin", "QND644I deletefile: (Success)"));
    EXPECT_FALSE(fs::exists(Storage() / "newdir" / "one.bin"));
    ASSERT_TRUE(Ask(controller, "deletefile " + Dev() + " newdir/one.bin", "QND645E deletefile request failed:"));
    ASSERT_TRUE(Ask(controller, "deletefile " + Dev() + " newdir", "QND645E deletefile request failed:"))
        << "a folder is no file";
    ASSERT_TRUE(Ask(controller, "rmdir " + Dev() + " newdir", "QND651I Remove Directory: (Success)"));
    EXPECT_FALSE(fs::exists(Storage() / "newdir"));
    ASSERT_TRUE(Ask(controller, "rmdir " + Dev() + " newdir", "QND652E Remove Directory request failed:"));
    ASSERT_TRUE(Ask(controller, "freespace " + Dev() + " .", "QND642I Freespace: ("));

    // Wrong counts and unknown devices.
    const std::pair<const char*, const char*> refusals[] = {
        {"mkdir /data", "QND101E Command syntax: mkdir [<device>] <path>"},
        {"rmdir", "QND101E Command syntax: rmdir [<device>] <path>"},
        {"deletefile a b c", "QND101E Command syntax: deletefile [<device>] <path>"},
        {"listfiles x", "QND101E Command syntax: listfiles [<device>] <path>"},
        {"freespace", "QND101E Command syntax: freespace [<device>] <path>"},
        {"mkdir ghost /x", "QND821E Device not found (ghost)"},
        {"getfile ghost a b", "QND821E Device not found for getfile (ghost)"},
        {"getfile a b", "QND101E getfile devicename <src> <dest>"},
        {"putfile ghost a b", "QND108E Could not interpret the IP address (ghost)"},
        {"putfile 300.1.1.1 a b", "QND108E Could not interpret the IP address (300.1.1.1)"},
        {"putfile 127.0.0.9 a b", "QND109E Device not found for putfile (127.0.0.9)"},
        {"putfile a b", "QND101E Syntax: putfile <devicename|ip> <local-file> <remote-file>"},
        {"cancelputfile ghost", "QND201E Device name not found"},
        {"cancelputfile", "QND101E Command syntax: cancelputfile <device-name>"},
        {"sendfwupdate", "QND101E Command syntax: sendfwupdate <device> {version}"},
        {"sendfwupdate ghost", "QND821E Device not found (ghost)"},
        {"update", "QND101E Command syntax: update <attribute>"},
    };
    for (const auto& [line, expected] : refusals)
        EXPECT_TRUE(Ask(controller, line, expected, 5)) << line;
}

TEST_F(FilePair, PutFileFindsTheDeviceByItsAddress)
{
    controller.WriteFile("byip.txt", "by address");
    ASSERT_TRUE(Ask(controller, "putfile 127.0.0.1 byip.txt byip.txt", "QND110I Putfile success"));
    EXPECT_EQ(ReadFile(Storage() / "byip.txt"), "by address");
}

TEST_F(FilePair, SendFilesAndReceiveFilesForSeveralFiles)
{
    controller.WriteFile("a.txt", "first file");
    controller.WriteFile("b.txt", RandomBytes(5000, 5));
    controller.Send("log-level summary"); // progress lines are summary lines
    ASSERT_TRUE(Ask(controller, "sendfiles " + Dev() + ",ghost a.txt|s_a.txt,b.txt 4096", "No device found with name ghost"));
    ASSERT_TRUE(WaitForCount(controller, "QND110I SendFiles success", 2)) << controller.Output();
    EXPECT_EQ(ReadFile(Storage() / "s_a.txt"), "first file");
    EXPECT_EQ(ReadFile(Storage() / "b.txt"), ReadFile(controller.Dir() / "b.txt"));

    ASSERT_TRUE(Ask(controller, "receivefiles " + Dev() + " r_a.txt|s_a.txt", "QND110I ReceiveFiles success"));
    EXPECT_EQ(ReadFile(controller.Dir() / "r_a.txt"), "first file");
    // Each command put its own progress printer in place for the service.
    EXPECT_NE(controller.Output().find("QND110I SendFiles progress percent (100)"), std::string::npos);
    EXPECT_TRUE(controller.WaitFor("QND110I ReceiveFiles progress percent (100)"));

    const std::string syntax = "Syntax: receivefiles <device>[,<device>] <file>[|<path>][,<file>[|<path>]] [<blocksize>]";
    EXPECT_TRUE(Ask(controller, "receivefiles " + Dev() + " s_a.txt,f|p|q", syntax, 5));
    for (const char* size : {"0", "-5", "abc"})
        EXPECT_TRUE(Ask(controller, "receivefiles " + Dev() + " s_a.txt " + size,
                        "The block size must be a positive integer", 5))
            << size;
    EXPECT_TRUE(Ask(controller, "sendfiles ghost a.txt", "No device names provided", 5));
    // None of the refused lines transferred anything.
    EXPECT_EQ(Count(controller.Output(), "QND110I ReceiveFiles success"), 1u);
    EXPECT_FALSE(fs::exists(controller.Dir() / "f"));
}

TEST_F(FilePair, UpdateFirmwareUploadsEveryFileThenAsksForTheUpdate)
{
    // The package names the device; the device keeps firmware in a folder.
    // A name no device has is reported and the others go on.
    std::string package = ReadFile(controller.Dir() / "Firmware" / "JSON.txt");
    const auto at = package.find("\"ExampleDevice\"");
    ASSERT_NE(at, std::string::npos);
    package.replace(at, std::string("\"ExampleDevice\"").size(), std::string("\"ghost\", \"") + kDeviceName + "\"");
    controller.WriteFile("Firmware/JSON.txt", package);
    fs::create_directories(Storage() / "firmware");

    // The sequence sets no progress printer of its own: the one of start-up
    // reports, at summary level.
    controller.Send("log-level summary");
    // The second line arrives while the first sequence still waits for the
    // transfer service's pacing: it must not start the files again.
    controller.Send("update firmware\nupdate firmware");
    ASSERT_TRUE(controller.WaitFor("QND510I file transfer success send update firmware")) << controller.Output();
    EXPECT_NE(controller.Output().find("QND518W Firmware update already running for (FileDevice)"), std::string::npos);
    EXPECT_TRUE(controller.WaitFor(") percent (100)")) << "start-up progress printer";
    EXPECT_NE(controller.Output().find("QND110I File transfer progress guid ("), std::string::npos);
    ASSERT_TRUE(device.WaitFor("QND503I Entering firmware update mode (2.5.0)")) << device.Output();
    for (const char* name : {"main.bin", "panel.bin"})
        EXPECT_EQ(ReadFile(Storage() / "firmware" / name), ReadFile(controller.Dir() / "Firmware" / name)) << name;
    const std::string out = controller.Output();
    EXPECT_NE(out.find("QND821E Device not found (ghost)"), std::string::npos);
    EXPECT_NE(out.find("QND630I file: Firmware/main.binisSuccess: true"), std::string::npos);
    EXPECT_EQ(Count(out, "QND510I file transfer success send update firmware"), 1u);
    // The files went one after the other in local-path order, before the
    // update request.
    const std::string dev = device.Output();
    const auto main = dev.find("storage/firmware/main.bin state:end");
    const auto panel = dev.find("storage/firmware/panel.bin state:begin");
    const auto update = dev.find("QND503I Entering firmware update mode");
    EXPECT_EQ(Count(dev, "storage/firmware/main.bin state:begin"), 1u);
    EXPECT_EQ(Count(dev, "QND503I Entering firmware update mode"), 1u);
    ASSERT_NE(main, std::string::npos);
    ASSERT_NE(panel, std::string::npos);
    EXPECT_LT(main, panel);
    EXPECT_LT(panel, update);

    // A lone firmware update request with a version, and its result.
    ASSERT_TRUE(Ask(controller, "sendfwupdate " + Dev() + " 3.0 extra", "QND621I fwupdate success"));
    EXPECT_TRUE(device.WaitFor("QND503I Entering firmware update mode (3.0)"));
    EXPECT_NE(controller.Output().find("QND211I fwupdate message sent to network"), std::string::npos);
}

TEST_F(FilePair, UpdateFirmwareStopsBeforeAnyUploadOnAWrongChecksumOrAFailedUpload)
{
    std::string package = ReadFile(controller.Dir() / "Firmware" / "JSON.txt");
    package.replace(package.find("ExampleDevice"), std::string("ExampleDevice").size(), kDeviceName);
    fs::create_directories(Storage() / "firmware");

    std::string wrong = package;
    const auto sum = wrong.find("662e029946a76cfce0a2239af9c2a030");
    ASSERT_NE(sum, std::string::npos);
    wrong.replace(sum, 4, "0000");
    controller.WriteFile("Firmware/JSON.txt", wrong);
    ASSERT_TRUE(Ask(controller, "update firmware", "QND514E Firmware file checksum mismatch (Firmware/panel.bin"));
    // A request answered after the refusal shows nothing was queued before it.
    ASSERT_TRUE(Ask(controller, "freespace " + Dev() + " .", "QND642I Freespace:"));
    EXPECT_EQ(device.Output().find("QND613I Received putfile"), std::string::npos);
    EXPECT_EQ(device.Output().find("QND503I"), std::string::npos);
    EXPECT_FALSE(fs::exists(Storage() / "firmware" / "main.bin"));
    EXPECT_FALSE(fs::exists(Storage() / "firmware" / "panel.bin"));

    // A package whose files reach a folder the device does not have: the
    // first upload fails and no update request follows.
    std::string missingFolder = package;
    for (auto at = missingFolder.find("\"firmware\""); at != std::string::npos;
         at = missingFolder.find("\"firmware\"", at + 1))
        missingFolder.replace(at, 10, "\"nofolder\"");
    controller.WriteFile("Firmware/JSON.txt", missingFolder);
    ASSERT_TRUE(Ask(controller, "update firmware", "QND519E Firmware upload failed, no update sent to FileDevice"));
    EXPECT_NE(controller.Output().find("QND630I file: Firmware/main.binisSuccess: false"), std::string::npos);
    ASSERT_TRUE(Ask(controller, "freespace " + Dev() + " .", "QND642I Freespace:"));
    EXPECT_EQ(device.Output().find("QND503I"), std::string::npos);
    EXPECT_EQ(controller.Output().find("QND510I"), std::string::npos);
    EXPECT_EQ(device.Output().find("panel.bin"), std::string::npos);

    // A package without files starts nothing.
    std::string noFiles = package;
    const auto files = noFiles.find("\"files\"");
    const auto end = noFiles.find("]", files);
    ASSERT_NE(end, std::string::npos);
    noFiles.replace(files, end + 1 - files, "\"files\": []");
    controller.WriteFile("Firmware/JSON.txt", noFiles);
    EXPECT_TRUE(Ask(controller, "update firmware", "QND516E Firmware package lists no files", 5));
    // One that is no JSON names the parse error and starts nothing either.
    controller.WriteFile("Firmware/JSON.txt", "{ \"device\": [");
    EXPECT_TRUE(Ask(controller, "update firmware", "QN7727E Error(s) parsing json.txt file", 5));
    // Without the package file.
    fs::remove(controller.Dir() / "Firmware" / "JSON.txt");
    EXPECT_TRUE(Ask(controller, "update firmware", "QND980E Unable to open file (Firmware/JSON.txt)", 5));
}

TEST_F(FilePair, BrowsingTheOwnAndTheRemoteTree)
{
    const std::pair<const char*, const char*> steps[] = {
        {"cd Audio", "QND623I [ cd ] path: /Audio"},
        {"cd Main", "QND623I [ cd ] path: /Audio/Main"},
        {"cd ..", "QND623I [ cd ] path: /Audio"},
        {"cd Missing", "QND961E [ cd ] path: /Audio/Missing: Error : "},
        {"cd .", "QND623I [ cd ] path: /Audio"},
        {"ls Main", "QN2031I [ls] ("},
        {"ls Nothing", "QND961E /Audio/Nothing: Error : "},
        {"rls ghost /Audio", "QN2031I [rls] ("},
        {"cd ~", "QND623I [ cd ] path: /"},
        {"cd ..", "QND623I [ cd ] path: /"},
        {"cd", "QND101E Command syntax: cd [<devicename>] <path> "},
        {"ls", "QND101E Command syntax: ls [<devicename>] <path> "},
    };
    for (const auto& [line, expected] : steps)
        EXPECT_TRUE(Ask(controller, line, expected, 5)) << line;
    EXPECT_NE(controller.Output().find("/Audio/Main/Gain"), std::string::npos) << "the local listing";

    EXPECT_TRUE(Ask(controller, "ls " + Dev() + " /Audio/Main", "QND623I FileDevice [ls] "));
    EXPECT_TRUE(Ask(controller, "rls " + Dev() + " /Audio", "QND623I FileDevice [rls] "));
    EXPECT_TRUE(Ask(controller, "cd " + Dev() + " /Audio", "QND623I FileDevice [cd] /Audio"));
    // The remote cd moved the device's folder, not the controller's.
    EXPECT_TRUE(Ask(controller, "cd .", "QND623I [ cd ] path: /", 5));
}

} // namespace
