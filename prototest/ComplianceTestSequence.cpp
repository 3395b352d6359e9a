#include "ComplianceTest.h"
#include "JsonText.h"
#include "ReplyJson.h"
#include "TextEdges.h"

#include "messages/Base64.h"
#include "messages/Random.h"

#include <algorithm>
#include <chrono>
#include <iostream>
#include <sstream>
#include <thread>

namespace {

constexpr const char* NewLocation = "QuintrelTest-NewLocation";
constexpr const char* ReadOnlyDummy = "QuintrelTest-Dummy";
constexpr const char* LocationPath = "/configuration/device/location";
constexpr const char* TransferFilePrefix = "QuintrelTestFile-";
constexpr uint64_t TransferSizes[] = {1024, 2048, 4096, 8192};
constexpr uint64_t BlockSize = 1024;
constexpr int NumbersPerChunk = 192;
constexpr int PublishAckSeconds = 300;

void Pause(int ms)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

// A device that refuses a block or the end of a transfer says so in an
// "error" member; the lock-step prefix alone would count that as success.
bool BodyHasError(const std::string& body)
{
    std::string error;
    return ReplyJson(body).GetValueForPath("error", error) == ReplyJson::PathOk && !error.empty();
}

// The "path" member of a notification or reply body, empty when missing.
std::string BodyPath(const std::string& body)
{
    std::string path;
    ReplyJson(body).GetValueForPath("path", path);
    return path;
}

} // namespace

void ComplianceTest::RunSequence()
{
    if (_connection.IsReadable()) {
        std::cout << "QNT022I Data readable on connect; possible controller" << std::endl;
        std::string scratch;
        if (ReadReply(scratch))
            std::cout << "QNT023I Controller disco received" << std::endl;
    }
    TestIdentity();
    TestExclusions();
    ValidateModel();
    TestSetLocation();
    TestReadOnly("/configuration/device/family", "c");
    TestReadOnly("/configuration/device/serialnumber", "ro");
    _format = "variant";
    _requestPath.Set(LocationPath);
    _value = "QuintrelTest.DeviceLocation";
    TestSubscribeSetPublish();
    TestPutFile();
    if (_loadRequested)
        TestLoad();
    TestGoodbye();
}

void ComplianceTest::TestIdentity()
{
    TestDisco({"name"});
    TestDisco({"name", "guid", "classname", "version"});
}

bool ComplianceTest::TestDisco(const std::vector<std::string>& names)
{
    std::string list;
    for (const auto& name : names)
        list += (list.empty() ? "" : ",") + JsonQuote(name);
    _command = "disco";
    bool passed = false;
    if (SendRequest("disco {\"params\":[" + list + "]}\n")) {
        std::string command;
        std::string body;
        SplitReply(_reply, command, body);
        if (command != "@disco") {
            _errorText = "invalid reply command: " + command;
            DrainPending();
        } else {
            const ReplyJson store(body);
            if (!store.Valid()) {
                _errorText = "invalid reply JSON: " + body;
            } else {
                passed = true;
                for (const auto& name : names) {
                    std::string value;
                    if (store.GetValueForPath(name, value) != ReplyJson::PathOk) {
                        _errorText = "no value found for param: " + name;
                        passed = false;
                        break;
                    }
                }
            }
        }
    }
    RecordResult(passed, "disco", false, true, list);
    return passed;
}

bool ComplianceTest::TestExclusions()
{
    SetRequest("get", "/configuration/device/exclusions");
    const bool passed = CheckCommand(false, false, std::nullopt);

    bool excluded = false;
    std::istringstream pieces(_lastValue);
    std::string piece;
    while (std::getline(pieces, piece, '|'))
        if (piece == "mget")
            excluded = true;
    RecordResult(passed, "exclusions", false, false, std::nullopt);
    if (excluded)
        return passed;

    const bool multi = Exchange("get [{\"path\":\"/configuration/device/exclusions\"},"
                                "{\"path\":\"/configuration/device/location\"}]\n");
    _requestPath.Set("/configuration/device/exclusions, /configuration/device/location");
    RecordResult(multi, "mget", false, false, std::nullopt);
    return passed;
}

void ComplianceTest::TestSetLocation()
{
    _requestPath.Set("/configuration/device");
    if (!CheckChild("location", true, false))
        return;
    const std::string oldLocation = _lastValue;
    _originalLocation = oldLocation;

    SetRequest("set", LocationPath, NewLocation);
    RecordResult(CheckCommand(true, true, _value), "set", false, false, std::nullopt);

    SetRequest("set", LocationPath, oldLocation);
    RecordResult(CheckCommand(true, true, _value), "set", false, false, std::nullopt);
}

void ComplianceTest::TestReadOnly(const std::string& path, const std::string& expectedAccess)
{
    SetRequest("get", path);
    _format = "variant";
    _requestPath.Append("/.access");
    _lastValue.clear();
    const bool accessOk = CheckCommand(true, true, expectedAccess);

    if (accessOk) {
        // Read the value first: a device that wrongly takes the dummy must
        // get its own value back.
        SetRequest("get", path);
        std::optional<std::string> before;
        if (CheckCommand(true, false, std::nullopt))
            before = _lastValue;

        SetRequest("set", path, ReadOnlyDummy);
        const bool accepted = CheckCommand(true, true, _value);
        RecordResult(!accepted, "set readonly", false, false, std::nullopt);

        if (accepted) {
            const std::string shown = _lastValue;
            if (!before || !SetAndCheckQuietly(path, *before))
                std::cout << "FAIL read-only entry not restored: " << path << std::endl;
            _requestPath.Set(path);
            _lastValue = shown;
        }
    }
    RecordResult(accessOk, "set not changeable", false, false, std::nullopt);
}

bool ComplianceTest::SetAndCheckQuietly(const std::string& path, const std::string& value)
{
    SetRequest("set", path, value);
    return CheckCommand(true, true, _value);
}

bool ComplianceTest::SetAndCheck(const std::string& path, const std::string& value)
{
    const bool passed = SetAndCheckQuietly(path, value);
    RecordResult(passed, "set", false, false, std::nullopt);
    return passed;
}

void ComplianceTest::TestSubscribeSetPublish()
{
    const std::string path = _requestPath.Text();
    std::string oldLocation;
    const bool outcome = SubscribeAndSet(path, oldLocation);
    // What the loop left unread (a second publish, the set reply behind it)
    // must not be taken for the answers to the requests that follow.
    if (!outcome)
        DrainPending();
    RecordResult(outcome, "subscribe/set/publish", true, true, path);

    _requestPath.Clear();
    _command = "unsubscribe";
    const bool unsubscribed = SendRequest("unsubscribe\n");
    if (unsubscribed && !HasPrefix(_reply, "@unsubscribe"))
        DrainPending();
    RecordResult(unsubscribed, "unsubscribe", false, false, std::nullopt);

    // A subscribe reply without a value would put back an empty location;
    // the value read before the set test is the better guess then.
    if (oldLocation.empty() && _originalLocation)
        oldLocation = *_originalLocation;
    const bool restored = SetAndCheck(LocationPath, oldLocation);
    RecordResult(restored, "set", true, true, oldLocation);
}

bool ComplianceTest::SubscribeAndSet(const std::string& path, std::string& oldLocation)
{
    _command = "subscribe";
    if (!CheckCommand(false, false, std::nullopt)) {
        std::cout << "FAIL subscribe command failed" << std::endl;
        return false;
    }
    oldLocation = _lastValue;
    Pause(20);
    _command = "set";
    std::string request;
    BuildRequest(request);
    if (!SendRequest(request)) {
        std::cout << "FAIL set command failed" << std::endl;
        return false;
    }
    Pause(20);
    const SetAnswers seen = ReadSetAnswers(path);
    if (!seen.publish)
        return false;
    const std::string ack = "@publish\n";
    int length = int(ack.size());
    _connection.SetBudget(PublishAckSeconds);
    if (_connection.WriteAll(ack.data(), length) != 0) {
        std::cout << "FAIL publish response failed" << std::endl;
        return false;
    }
    return seen.reply;
}

ComplianceTest::SetAnswers ComplianceTest::ReadSetAnswers(const std::string& path)
{
    SetAnswers seen;
    for (;;) {
        const std::string& line = _reply;
        if (line.size() <= 7) {
            std::cout << "FAIL response message truncated" << std::endl;
            return seen;
        }
        if (HasPrefix(line, "publish ")) {
            if (seen.publish) {
                std::cout << "FAIL duplicate publish message" << std::endl;
                return seen;
            }
            if (!RequestPath::Same(BodyPath(TrimLeadingSpace(line.substr(8))), path)) {
                std::cout << "FAIL path parameter not found" << std::endl;
                return seen;
            }
            seen.publish = true;
        } else if (HasPrefix(line, "@set ")) {
            if (seen.reply) {
                std::cout << "FAIL duplicate set response" << std::endl;
                return seen;
            }
            if (!RequestPath::Same(BodyPath(TrimLeadingSpace(line.substr(5))), path)) {
                std::cout << "FAIL value not found in set response" << std::endl;
                return seen;
            }
            seen.reply = true;
        } else {
            std::cout << "FAIL unexpected message: " << line << std::flush;
            return seen;
        }
        if (seen.publish && seen.reply)
            return seen;
        Pause(20);
        if (!ReadReply(_reply))
            return seen;
    }
}

bool ComplianceTest::TestPutFile()
{
    for (const uint64_t size : TransferSizes)
        if (!TransferFile(size))
            return false;
    return true;
}

// The file goes out in chunks of random numbers, each sent whole, until
// the announced length is covered (so the last chunk may run past it), and
// the closing request names no figures: the device tells its own. The
// local copy holds the same bytes.
bool ComplianceTest::TransferFile(uint64_t size)
{
    Quintrel::Random random;
    random.Init();
    _requestPath.Set(TransferFilePrefix + std::to_string(size));
    const std::string name = _requestPath.Text();

    std::ofstream file(name, std::ios::out | std::ios::trunc | std::ios::binary);
    if (!file.is_open()) {
        std::cout << "QNT026E Unable to create the transfer file: " << name << std::endl;
        _lastValue.clear();
        RecordResult(false, "putfile", false, false, std::nullopt);
        return false;
    }
    const uint64_t announced = std::max<uint64_t>(size, BlockSize);

    _command = "putfile";
    const auto accepted = [this](const std::string& request) { return Exchange(request) && !BodyHasError(_reply); };
    bool passed = accepted("putfile {\"path\":" + JsonQuote(name) + ",\"state\":\"begin\",\"blocksize\":" +
                           std::to_string(BlockSize) + ",\"length\":" + std::to_string(announced) + "}\n");
    if (passed) {
        _command = "block";
        uint64_t remaining = announced;
        for (uint64_t blockNo = 1; remaining > 0 && passed; ++blockNo) {
            std::string chunk;
            for (int i = 0; i < NumbersPerChunk; ++i)
                chunk += std::to_string(random.Rand());
            file.write(chunk.data(), std::streamsize(chunk.size()));

            const std::vector<unsigned char> encoded = Base64::Encode(chunk);
            const std::string data(encoded.begin(), encoded.end());
            passed = accepted("block {\"blockno\":" + std::to_string(blockNo) + ",\"data\":\"" + data + "\"}\n");
            remaining -= std::min<uint64_t>(remaining, chunk.size());
        }
        if (passed) {
            _command = "putfile";
            passed = accepted("putfile {\"path\":" + JsonQuote(name) + ",\"state\":\"end\"}\n");
        }
    }
    file.close();
    RecordResult(passed, "putfile", false, false, std::nullopt);
    return passed;
}

void ComplianceTest::TestLoad()
{
    _loadStart = std::time(nullptr);
    SetRequest("subscribe", "/");
    _format = "variant";
    if (!CheckCommand(false, false, std::nullopt)) {
        std::cout << "FAIL subscribe command failed" << std::endl;
        return;
    }
    std::cout << "QNT004I Load tests started (" << _loadDuration << " seconds)" << std::endl;
    while (std::time(nullptr) < _loadStart + _loadDuration)
        Pause(10);
    std::cout << "QNT005I Load tests completed" << std::endl;

    // The notifications of the load period piled up unread; they are not
    // the answer to the unsubscribe.
    DrainPending();
    SetRequest("unsubscribe", "/");
    if (!CheckCommand(false, false, std::nullopt))
        std::cout << "FAIL unsubscribe command failed" << std::endl;
}

void ComplianceTest::TestGoodbye()
{
    _command = "goodbye";
    std::string request;
    BuildRequest(request);
    _reply.clear();
    _errorText.clear();
    _connection.SetBudget(RequestSeconds);
    int length = int(request.size());
    const bool sent = _connection.WriteAll(request.data(), length) == 0;
    if (sent)
        ReadReply(_reply);
    RecordResult(sent, "goodbye", false, false, std::nullopt);
}
