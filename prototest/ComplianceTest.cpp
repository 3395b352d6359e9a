/*
 * Turns the command line into one test run: checks the arguments, address and port, writes the
 * report header, connects, runs the sequence and ends with the summary. Address and port must be
 * set on the connection before it is created and connected. The report is opened and closed around
 * each piece of writing, so its file name has to be set first. A result of -1 means refused
 * arguments or a report that could not be opened or written; failed tests do not change it.
 */
#include "ComplianceTest.h"

#include "messages/NumberText.h"

#include <arpa/inet.h>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <netinet/in.h>

namespace {

void PrintUsage()
{
    std::cout << "QNT002E Usage: QuintrelTest <ip> <port> [\"load\"]" << std::endl;
}

// Both parsers must take the address: the classic one also accepts short
// forms such as 10.1, which the strict dotted-decimal one refuses.
bool ParseAddress(const std::string& text, uint32_t& hostOrder)
{
    const in_addr_t classic = ::inet_addr(text.c_str());
    if (classic == INADDR_NONE || classic == 0)
        return false;
    in_addr strict{};
    if (::inet_pton(AF_INET, text.c_str(), &strict) != 1)
        return false;
    hostOrder = ntohl(classic);
    return true;
}

} // namespace

ComplianceTest::~ComplianceTest()
{
    CloseReport();
}

int ComplianceTest::Run(int count, char** arguments)
{
    std::cout << "QNT001I Quintrel Test Program" << std::endl;
    if (count < 3 || count > 5) {
        PrintUsage();
        return -1;
    }
    if (count >= 4) {
        if (std::strcmp(arguments[3], "load") != 0) {
            PrintUsage();
            return -1;
        }
        _loadRequested = true;
        std::cout << "QNT003I Load tests requested" << std::endl;
        if (count == 5) {
            const int duration = static_cast<int>(Quintrel::LeadingInt64(arguments[4]));
            if (duration < 1) {
                PrintUsage();
                return -1;
            }
            _loadDuration = duration;
        }
    }

    QuintrelLog& log = QuintrelLog::Instance();
    log.SetPrefix("qntltest");
    log.SetSuffix("log");
    log.SetWritePrelog(false);

    _addressText = arguments[1];
    _portText = arguments[2];
    if (_addressText.empty()) {
        std::cout << "QNT010E The IP address appears to be missing" << std::endl;
        return -1;
    }
    uint32_t address = 0;
    if (!ParseAddress(_addressText, address)) {
        std::cout << "QNT011E The IP address appears to be invalid" << std::endl;
        return -1;
    }
    _connection.SetRemoteAddress(address);
    if (!CheckPort())
        return -1;

    SetReportFileName();
    const std::time_t now = std::time(nullptr);
    std::tm utc{};
    ::gmtime_r(&now, &utc);
    char timeText[64] = {};
    ::asctime_r(&utc, timeText);

    // Opening the report before connecting ends the run early when the file cannot be written,
    // with the device not yet contacted.
    if (!OpenReport())
        return -1;
    WriteHeader(timeText);
    // Closed again because RecordResult opens the file for itself for each line.
    CloseReport();

    std::cout << "QNT020I Connecting to " << _addressText << " port " << _portText << std::endl;
    int polls = 200;
    const bool connected = _connection.Create() == 0 && _connection.Connect(polls) == 0;
    if (connected)
        std::cout << "QNT021I Connect OK" << std::endl;
    RecordResult(connected, "connect", false, false, std::nullopt);

    if (connected) {
        RunSequence();
        if (_connection.Close() == 0)
            std::cout << "QNT901I Disconnect OK" << std::endl;
    } else {
        // Not a disconnect: the socket only needs to go.
        _connection.Close();
    }

    if (!OpenReport())
        return -1;
    WriteSummary();
    CloseReport();
    // A summary lost on a full disk was not written.
    return _report.fail() ? -1 : 0;
}

bool ComplianceTest::CheckPort()
{
    if (_portText.empty()) {
        std::cout << "QNT012E The port appears to be missing" << std::endl;
        return false;
    }
    for (const char c : _portText) {
        if (c < '0' || c > '9') {
            std::cout << "QNT013E The port must be numeric" << std::endl;
            return false;
        }
    }
    // Saturates instead of overflowing, so an overlong digit string is
    // simply out of range.
    uint64_t number = 0;
    for (const char c : _portText) {
        number = number * 10 + uint64_t(c - '0');
        if (number > 0xFFFFFFFFull)
            break;
    }
    // Leading zeros do no harm: "0080" gives 80. A run of eleven nines leaves the loop after the
    // tenth, with a number far above the limit.
    if (number < 1 || number > 65535) {
        std::cout << "QNT014E The port must be between 1 and 65535, inclusive" << std::endl;
        return false;
    }
    if (number != 4197)
        std::cout << "QNT015W Port 4197 is standard and should be used for qntl" << std::endl;
    _connection.SetRemotePort(uint16_t(number));
    return true;
}

void ComplianceTest::SetRequest(const std::string& command, const std::string& path, const std::string& value)
{
    // These members are what BuildRequest and CheckCommand work from. A call without a value
    // empties _value, so nothing is left over from an earlier set; _format is not touched here.
    _command = command;
    _requestPath.Set(path);
    _value = value;
}
