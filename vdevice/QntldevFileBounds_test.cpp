// A qntldev process on loopback, tried as a hostile or careless peer would
// try its files: a listing of a huge file, links that lead out of the
// storage root, leftovers of a run killed in the middle of a write.

#include "vdevice/testsupport/QntldevProcess.h"
#include "testsupport/BuildPath.h"

#include <gtest/gtest.h>

#include <json/json.h>

#include <map>
#include <vector>

namespace fs = std::filesystem;

namespace {

// The JSON body of a reply line "@word {...}", null when it has none.
Json::Value Body(const std::string& line)
{
    Json::Value body;
    const auto brace = line.find('{');
    if (brace == std::string::npos)
        return body;
    std::istringstream in(line.substr(brace));
    Json::parseFromStream(Json::CharReaderBuilder(), in, &body, nullptr);
    return body;
}

std::string Word(const std::string& line) { return line.substr(0, line.find(' ')); }

// The listed entries by name.
std::map<std::string, Json::Value> Entries(const std::string& line)
{
    std::map<std::string, Json::Value> entries;
    const Json::Value body = Body(line);
    for (const Json::Value& entry : body["files"])
        entries[entry["name"].asString()] = entry;
    return entries;
}

struct FileBounds : ::testing::Test {
    QntldevProcess device{"fbounds"};
    uint16_t port = 0;

    void SetUp() override
    {
        port = FreeLoopbackPort();
        device.CopyExample(QNTLDEV_EXAMPLE_DIR);
        device.WriteFile("qntldev.conf", "listener = 127.0.0.1:" + std::to_string(port) +
                                             "\nbroadcast = false\nsubnet-broadcast = false\n"
                                             "localhost-broadcast = false\nlog-level = info\n"
                                             "storage-root-path = storage\n");
    }
    void Start()
    {
        ASSERT_TRUE(device.Start(120));
        ASSERT_TRUE(device.WaitFor("QND004I Networking started")) << device.Output();
    }
    void TearDown() override
    {
        if (HasFailure())
            std::cerr << "--- device\n" << device.Output() << "\n";
        device.Wait();
    }
    fs::path Storage() const { return device.Dir() / "storage"; }
};

TEST_F(FileBounds, ListingAHugeFileHoldsUpOnlyTheConnectionThatAskedForIt)
{
    // A sparse file: a gigabyte to read, nothing on the disk.
    { std::ofstream(Storage() / "huge.bin"); }
    fs::resize_file(Storage() / "huge.bin", uint64_t{1} << 30);
    Start();
    LineConnection lister;
    LineConnection other;
    ASSERT_TRUE(lister.Connect(port));
    ASSERT_TRUE(other.Connect(port));
    lister.Send(R"(listfiles {"path":"."})");
    lister.Send(R"(get {"path":"/Audio/Main/Gain"})");
    // The device reads the lister's lines before the other's.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));

    EXPECT_EQ(other.Request(R"(get {"path":"/Audio/Main/Gain"})"), R"(@get {"path":"/Audio/Main/Gain","value":0})");
    EXPECT_EQ(Word(other.Request(R"(identify {})")), "@identify");
    // Both answers came while the listing was still being read.
    EXPECT_FALSE(lister.HasUnread());

    // The lister's replies come in the order of its requests.
    std::string listing;
    // Each read waits a few seconds; a sanitized build reads the gigabyte slowly.
    for (int i = 0; i < 12 && listing.empty(); ++i)
        listing = lister.ReadLine();
    ASSERT_EQ(Word(listing), "@listfiles") << listing;
    const auto entries = Entries(listing);
    ASSERT_EQ(entries.count("huge.bin"), 1u) << listing;
    EXPECT_EQ(entries.at("huge.bin")["size"].asUInt64(), uint64_t{1} << 30);
    EXPECT_EQ(entries.at("huge.bin")["checksum"].asString(), "cd573cfaace07e7949bc0c46028904ff");
    EXPECT_EQ(lister.ReadLine(), R"(@get {"path":"/Audio/Main/Gain","value":0})");
}

TEST_F(FileBounds, ListingLeavesOutLinksThatLeadOutOfTheStorageRoot)
{
    device.WriteFile("secret.txt", "outside the root");
    device.WriteFile("storage/inner.txt", "inside");
    fs::create_directories(device.Dir() / "elsewhere");
    fs::create_symlink(device.Dir() / "secret.txt", Storage() / "out-file");
    fs::create_directory_symlink(device.Dir() / "elsewhere", Storage() / "out-folder");
    fs::create_symlink("inner.txt", Storage() / "in-file");
    Start();
    LineConnection c;
    ASSERT_TRUE(c.Connect(port));

    const std::string listing = c.Request(R"(listfiles {"path":"."})");
    const auto entries = Entries(listing);
    EXPECT_EQ(entries.count("out-file"), 0u) << listing;
    EXPECT_EQ(entries.count("out-folder"), 0u) << listing;
    // A link that stays inside is listed as what it leads to, as a transfer
    // of it reads that file.
    ASSERT_EQ(entries.count("in-file"), 1u) << listing;
    EXPECT_EQ(entries.at("in-file")["size"].asUInt64(), 6u);
    EXPECT_EQ(entries.at("in-file")["checksum"], entries.at("inner.txt")["checksum"]);
    EXPECT_EQ(listing.find("outside the root"), std::string::npos);

    // The same paths are refused to a transfer, and a listing through them.
    EXPECT_EQ(Body(c.Request(R"(getfile {"path":"out-file","state":"begin"})"))["error"].asString(),
              "path parameter invalid");
    EXPECT_EQ(Body(c.Request(R"(listfiles {"path":"out-folder"})"))["error"].asString(), "path parameter invalid");
}

TEST_F(FileBounds, LeftoversOfAKilledRunAreRemovedAtStartUpAndNothingElse)
{
    const std::string uuid = "0f8e3c1a-5b2d-4c6e-9f7a-1b2c3d4e5f60";
    fs::create_directories(Storage() / "sub");
    const std::vector<std::string> stale = {"storage/up.bin.part-" + uuid, "storage/sub/x.part-" + uuid,
                                            "presets.json.tmp.Ab12Cd"};
    const std::vector<std::string> kept = {
        "storage/up.bin",
        "storage/up.bin.part-0F8E3C1A-5B2D-4C6E-9F7A-1B2C3D4E5F60", // not our spelling
        "storage/up.bin.part-0f8e3c1a-5b2d-1c6e-9f7a-1b2c3d4e5f60", // not version 4
        "storage/.part-" + uuid,                                      // no name before it
        "storage/up.bin.part-" + uuid + "x",
        "storage/notes.tmp.abc",
        "storage/notes.tmp.abcdefg",
        "notes.tmp.ab-12c",
    };
    for (const auto& name : stale)
        device.WriteFile(name, "left over");
    for (const auto& name : kept)
        device.WriteFile(name, "keep");
    // A link named like ours goes nowhere: neither it nor its target.
    device.WriteFile("target.bin", "linked");
    fs::create_symlink(device.Dir() / "target.bin", Storage() / ("linked.part-" + uuid));
    Start();
    LineConnection c;
    ASSERT_TRUE(c.Connect(port));
    ASSERT_EQ(Word(c.Request(R"(identify {})")), "@identify");

    for (const auto& name : stale)
        EXPECT_FALSE(fs::exists(device.Dir() / name)) << name;
    for (const auto& name : kept)
        EXPECT_TRUE(fs::exists(device.Dir() / name)) << name;
    EXPECT_TRUE(fs::is_symlink(Storage() / ("linked.part-" + uuid)));
    EXPECT_TRUE(fs::exists(device.Dir() / "target.bin"));
    const std::string out = device.Output();
    EXPECT_NE(out.find("QN7930I Removed unfinished uploads of an earlier run below "), std::string::npos) << out;
    EXPECT_NE(out.find("storage (2)"), std::string::npos) << out;
    EXPECT_NE(out.find("QND036I Removed unfinished preset files of an earlier run below . (1)"), std::string::npos)
        << out;
}

TEST_F(FileBounds, TextsHoldingANulAreRefusedNotCutShort)
{
    Start();
    LineConnection c;
    ASSERT_TRUE(c.Connect(port));
    const std::string location = R"(get {"path":"/configuration/device/location"})";
    const std::string unchanged = R"(@get {"path":"/configuration/device/location","value":"Rack 1"})";
    ASSERT_EQ(c.Request(location), unchanged);

    // A path cut at its NUL would name another parameter.
    EXPECT_EQ(c.Request(R"(set {"path":"/configuration/device/location\u0000garbage","value":"moved"})"),
              R"(@set {"error":"Objects must contain a path"})");
    EXPECT_EQ(c.Request(R"(set {"path":"/configuration/device","value":{"location\u0000x":"moved"}})"),
              R"(@set {"error":"Objects must contain a path"})");
    EXPECT_EQ(c.Request(location), unchanged);
    // A value cut at its NUL would be stored as another value.
    const Json::Value set = Body(c.Request(R"(set {"path":"/configuration/device/location","value":"abc\u0000def"})"));
    EXPECT_EQ(set["error"].asString(), "Value Out Of Range/Invalid Value") << set.toStyledString();
    EXPECT_EQ(c.Request(location), unchanged);

    // The file words refuse such a path with the error of their path.
    EXPECT_EQ(Body(c.Request(R"(putfile {"path":"up.bin\u0000.txt","state":"begin","length":3})"))["error"].asString(),
              "path parameter invalid");
    EXPECT_FALSE(fs::exists(Storage() / "up.bin"));
    EXPECT_EQ(Body(c.Request(R"(getfile {"path":"x\u0000","state":"begin"})"))["error"].asString(),
              "path parameter invalid");
    EXPECT_EQ(Body(c.Request(R"(listfiles {"path":".\u0000/x"})"))["error"].asString(), "Path is required");
    EXPECT_EQ(Body(c.Request(R"(deletefile {"path":"up.bin\u0000"})"))["error"].asString(), "Path is required");
    EXPECT_EQ(Body(c.Request(R"(mkdir {"path":"new\u0000dir"})"))["error"].asString(), "path parameter invalid");
    EXPECT_FALSE(fs::exists(Storage() / "new"));
}

// A path a peer chose is logged as it came, escapes and all, and cannot
// write a line of its own into the log or onto the console.
TEST_F(FileBounds, APathWithALineEndForgesNoLogLine)
{
    Start();
    LineConnection c;
    ASSERT_TRUE(c.Connect(port));
    c.Request(R"(putfile {"path":"odd\r\nINFO forged.txt","state":"begin","length":3})");
    const std::string escaped = "odd\\r\\nINFO forged.txt";
    EXPECT_TRUE(device.WaitFor(escaped)) << "the path is logged";
    std::istringstream lines(device.Output());
    for (std::string line; std::getline(lines, line);) {
        if (!line.empty() && line[0] == '\r')
            line.erase(0, 1);
        EXPECT_NE(line.rfind("INFO forged.txt", 0), 0u) << line;
    }
}

} // namespace
