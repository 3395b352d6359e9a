#pragma once

#include "RequestPath.h"
#include "TestConnection.h"

#include "messages/QuintrelLoggable.h"

#include <cstdint>
#include <ctime>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

class ReplyJson;

// The conformance test run against one device: the command line, the
// fixed sequence of lock-step requests over its own connection, the model
// walk, the counters and the report file. One instance lives for the run.
class ComplianceTest : public QuintrelLoggable {
public:
    ComplianceTest() = default;
    ~ComplianceTest();
    ComplianceTest(const ComplianceTest&) = delete;
    ComplianceTest& operator=(const ComplianceTest&) = delete;

    // 0 when the final summary has been written to the report, -1 otherwise.
    int Run(int count, char** arguments);
    bool CheckPort();


    // Reply framing and splitting, free of any socket.
    static void SplitReply(const std::string& line, std::string& command, std::string& body);

private:
    // Request lines and reply checks.
    void BuildRequest(std::string& out) const;
    bool SendRequest(const std::string& request);
    bool ReadReply(std::string& target, int budget = RequestSeconds);
    bool Exchange(const std::string& request);
    bool GetReplyValue(const ReplyJson& store, const std::string& name);
    bool CheckCommand(bool errorIsFailure, bool checkValue, const std::optional<std::string>& expected);
    void RecordResult(bool passed, const std::string& name, bool required, bool checkValue,
                      const std::optional<std::string>& detail);
    // Reads and drops the lines that are already on their way, so that one
    // stray or late line fails one test and not every later one.
    void DrainPending();

    // The test sequence.
    void RunSequence();
    bool TestDisco(const std::vector<std::string>& names);
    void TestIdentity();
    bool TestExclusions();
    void TestSetLocation();
    void TestReadOnly(const std::string& path, const std::string& expectedAccess);
    bool SetAndCheck(const std::string& path, const std::string& value);
    bool SetAndCheckQuietly(const std::string& path, const std::string& value);
    void TestSubscribeSetPublish();
    // Subscribes to the request's path and sets it; true when the set's
    // reply and one publish of the path came, and the publish was answered.
    // The subscribe reply's value goes into `oldLocation`.
    bool SubscribeAndSet(const std::string& path, std::string& oldLocation);
    struct SetAnswers {
        bool publish = false;
        bool reply = false;
    };
    // Reads, from the line in hand on, what a set of a subscribed path
    // brings: one publish of the path and the set's reply, in any order.
    SetAnswers ReadSetAnswers(const std::string& path);
    bool TestPutFile();
    bool TransferFile(uint64_t size);
    void TestLoad();
    void TestGoodbye();

    // The model walk.
    void ValidateModel();
    bool CheckChild(const std::string& name, bool errorIsFailure, bool checkValue,
                    const std::optional<std::string>& expected = std::nullopt);
    void StringParamChecks();
    // Runs `body` inside the child `name` when the device answers for it;
    // false when it does not.
    bool WithChild(const std::string& name, bool errorIsFailure, bool checkValue, const std::function<void()>& body);
    // The number under `attribute`, checked within limits; 0 when absent.
    int CheckBound(const std::string& attribute, int low, int high);
    void StringEntry(const std::string& name, bool required, const std::optional<std::string>& access);
    void BoundedStringEntry(const std::string& name);
    void ClassedParamEntry(const std::string& name, const std::string& className, const std::string& access);
    void ValidateVersion();
    void ValidateConfiguration();
    void ValidateDevice();
    void ValidateNameRange();
    void CheckDeviceClass();
    int CheckNumber(int low, int high);
    void CheckVersionFormat();

    // The report file.
    void SetReportFileName();
    bool OpenReport();
    void CloseReport();
    void WriteHeader(const std::string& timeText);
    void WriteSummary();

    void SetRequest(const std::string& command, const std::string& path, const std::string& value = {});

    static constexpr int RequestSeconds = 5;

    bool _loadRequested = false;
    int32_t _loadDuration = 20;
    std::string _classObject;
    uint64_t _testsRun = 0;
    uint64_t _testsPassed = 0;
    std::time_t _loadStart = 0;
    std::ofstream _report;

    std::string _addressText;
    std::string _portText;
    std::string _reportFileName;
    std::string _command;
    std::string _format;
    std::string _value;
    std::string _reply;
    std::string _lastValue;
    std::string _versionClass;
    std::string _versionText;
    std::string _deviceClass;
    std::string _errorText;

    RequestPath _requestPath;
    TestConnection _connection;

    // Replies that timed out and may still arrive; such a late "@" line is
    // dropped instead of being taken for the answer to a later request.
    unsigned _lateReplies = 0;
    // The location read before the set test, the fallback for putting the
    // location back when the subscribe reply gave none.
    std::optional<std::string> _originalLocation;
};
