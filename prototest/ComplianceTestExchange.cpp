/*
 * Carries a request and its reply over the connection: the request line is built from the members
 * in hand and sent, and the answering line is read, stripped of its "@command " prefix and checked
 * as JSON. CheckCommand calls Exchange, which calls SendRequest, which calls ReadReply. They share
 * _lateReplies, which counts replies given up on timeout so that they can be dropped when they
 * turn up later. _lastValue and _errorText feed the report line, so RecordResult has to run before
 * the next request changes them.
 */
#include "ComplianceTest.h"
#include "JsonText.h"
#include "ReplyJson.h"
#include "TextEdges.h"
#include "messages/AsciiCase.h"

#include <chrono>
#include <cstdio>
#include <iostream>

namespace {

// A line without a line end is not a reply; this bounds the memory a
// device that never ends its line can make us hold.
constexpr size_t MaxReplyLine = 1 << 20;
// A drain ends once no line has begun to arrive for this long, and in any
// case after a few seconds, so a device that never stops talking cannot
// hold the run in it.
constexpr int DrainQuietPolls = 20;
constexpr std::chrono::seconds DrainLimit(5);

} // namespace

void ComplianceTest::BuildRequest(std::string& out) const
{
    if (_command == "goodbye") {
        out = "goodbye {\"reason\":\"shutdown\"}\n";
        return;
    }
    // With no format set, a set of path /a to the value x becomes set {"path":"/a","value":"x"}
    // and a line end. Only set carries a value.
    out = _command + " {";
    if (!_format.empty())
        out += "\"format\":" + JsonQuote(_format) + ",";
    out += "\"path\":" + JsonQuote(_requestPath.Text());
    if (_command == "set")
        out += ",\"value\":" + JsonQuote(_value);
    out += "}\n";
}

bool ComplianceTest::SendRequest(const std::string& request)
{
    _reply.clear();
    _errorText.clear();
    // An empty request sends nothing and just reads the next line, which is how the callers go on
    // after dropping a late reply.
    if (!request.empty()) {
        _connection.SetBudget(RequestSeconds);
        int length = int(request.size());
        if (_connection.WriteAll(request.data(), length) != 0) {
            _errorText = "error sending request";
            return false;
        }
    }
    if (ReadReply(_reply))
        return true;
    // Only a used-up budget means that the reply may still come. After a failure with time left,
    // such as a closed connection, none is expected and the count stays.
    if (_connection.Budget() == 0)
        ++_lateReplies;
    return false;
}

// A reply ends at its line end. Braces are followed only to tell whether
// the body looks like one JSON object; those inside strings do not count,
// and none of them can make a line run on into the next.
bool ComplianceTest::ReadReply(std::string& target, int budget)
{
    _connection.SetBudget(budget);
    target.clear();
    int depth = 0;
    bool inString = false;
    bool escaped = false;
    for (;;) {
        char c = 0;
        unsigned got = 0;
        if (_connection.ReadBuffered(&c, 1, 1, got) != 0) {
            _errorText = _connection.Budget() > 0 ? "error reading reply" : "timeout reading reply";
            return false;
        }
        target += c;
        if (c == '\n') {
            // The line still counts as received; _errorText alone records the imbalance. In
            // {"a":"}"} the inner brace is skipped as part of a string, so the depth goes from 1
            // to 0 and no error is set.
            if (depth != 0 || inString)
                _errorText = "invalid JSON body";
            return true;
        }
        if (target.size() >= MaxReplyLine) {
            _errorText = "reply line too long";
            return false;
        }
        if (inString) {
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"')
                inString = false;
            continue;
        }
        if (c == '"') {
            inString = true;
        } else if (c == '{') {
            ++depth;
        } else if (c == '}') {
            // The depth is not taken below zero, because a later opening brace could then cancel
            // the stray one: "}{}" ends at depth 0 but keeps its error text.
            if (depth > 0)
                --depth;
            else
                _errorText = "invalid JSON body";
        }
    }
}

void ComplianceTest::DrainPending()
{
    // ReadReply overwrites _errorText, and the result line still to be written needs the text of
    // the request that failed.
    const std::string keptReply = _reply;
    const std::string keptError = _errorText;
    std::string scratch;
    int quiet = 0;
    const auto until = std::chrono::steady_clock::now() + DrainLimit;
    while (quiet < DrainQuietPolls && std::chrono::steady_clock::now() < until) {
        // Both places are asked, since bytes already taken into the buffer no longer make the
        // socket readable.
        if (_connection.Buffered() == 0 && !_connection.IsReadable()) {
            ++quiet;
            continue;
        }
        quiet = 0;
        if (!ReadReply(scratch, 1))
            break;
    }
    _reply = keptReply;
    _errorText = keptError;
}

bool ComplianceTest::Exchange(const std::string& request)
{
    if (!SendRequest(request))
        return false;
    const std::string prefix = "@" + _command + " ";
    while (!HasPrefix(_reply, prefix)) {
        // The late answer to a request that timed out: drop it and wait
        // for the answer to this one.
        if (_lateReplies > 0 && HasPrefix(_reply, "@")) {
            // Example: a get timed out and a set follows. "@get ..." arrives, the count goes from
            // 1 to 0, and the next line, "@set ...", ends the loop. With the count at 0 a wrong
            // command word is a lock-step error.
            --_lateReplies;
            if (!SendRequest({}))
                return false;
            continue;
        }
        std::cout << "QNT030E Reply is not lock-step request: " << request << " reply: " << _reply << std::endl;
        DrainPending();
        return false;
    }
    _reply = TrimLeadingSpace(_reply.substr(prefix.size()));
    return true;
}

void ComplianceTest::SplitReply(const std::string& line, std::string& command, std::string& body)
{
    // Splits at the first bracket: @get {"a":1} gives the command @get and the body {"a":1}.
    // Without a bracket the whole trimmed line is the command and the body is empty.
    const auto open = line.find_first_of("{[");
    if (open == std::string::npos) {
        command = Quintrel::TrimAsciiSpace(line);
        body.clear();
        return;
    }
    command = Quintrel::TrimAsciiSpace(line.substr(0, open));
    const auto end = line.find_first_of("\r\n", open);
    body = Quintrel::TrimAsciiSpace(line.substr(open, end == std::string::npos ? std::string::npos : end - open));
}

bool ComplianceTest::GetReplyValue(const ReplyJson& store, const std::string& name)
{
    std::string text;
    const ReplyJson::Status status = store.GetValueForPath(name, text);
    // These two statuses count as an absent value and not as a failure: _lastValue becomes empty,
    // which CheckCommand takes as "no error" when it asks for "error".
    if (status == ReplyJson::NotAnObject || status == ReplyJson::InvalidPath) {
        _lastValue.clear();
        return true;
    }
    if (status != ReplyJson::PathOk) {
        std::cout << "QNT041E Unable to get path value from model" << std::endl;
        return false;
    }
    _lastValue = text;
    return true;
}

bool ComplianceTest::CheckCommand(bool errorIsFailure, bool checkValue, const std::optional<std::string>& expected)
{
    if ((_command != "get" && _command != "set" && _command != "subscribe" && _command != "unsubscribe") ||
        _requestPath.Empty())
        return false;
    std::string request;
    BuildRequest(request);
    if (!Exchange(request))
        return false;

    for (;;) {
        if (_reply.empty()) {
            std::cout << "QNT031E Reply JSON object is missing" << std::endl;
            return false;
        }
        const ReplyJson store(_reply);
        if (!store.Valid()) {
            std::cout << "QNT032E Reply JSON object appears invalid" << std::endl;
            return false;
        }
        if (store.GetRoot().isArray())
            return true;

        // With the same command word a late answer only shows by its path.
        std::string path;
        // Example: a get of /a timed out and a get of /b was sent. A reply naming /a is dropped
        // and the next line read; with no late reply due, the same line fails the path check
        // further down.
        if (_lateReplies > 0 && store.GetValueForPath("path", path) == ReplyJson::PathOk &&
            !RequestPath::Same(path, _requestPath.Text())) {
            --_lateReplies;
            if (!SendRequest({}))
                return false;
            const std::string prefix = "@" + _command + " ";
            if (!HasPrefix(_reply, prefix)) {
                std::cout << "QNT030E Reply is not lock-step request: " << request << " reply: " << _reply
                          << std::endl;
                DrainPending();
                return false;
            }
            _reply = TrimLeadingSpace(_reply.substr(prefix.size()));
            continue;
        }

        if (!GetReplyValue(store, "error"))
            return false;
        if (!_lastValue.empty()) {
            if (errorIsFailure)
                return false;
            // A tolerated error passes, and clearing the value keeps the error text out of the
            // found part of the report line.
            _lastValue.clear();
            return true;
        }
        if (!GetReplyValue(store, "path"))
            return false;
        if (!RequestPath::Same(_lastValue, _requestPath.Text()))
            return false;
        // Read last on purpose: each call overwrites _lastValue, and the report line must show the
        // value, not the path.
        if (!GetReplyValue(store, "value"))
            return false;
        if (checkValue && expected && _lastValue != *expected)
            return false;
        return true;
    }
}

void ComplianceTest::RecordResult(bool passed, const std::string& name, bool required, bool checkValue,
                                  const std::optional<std::string>& detail)
{
    ++_testsRun;
    if (passed)
        ++_testsPassed;

    std::string text = passed ? "PASS" : "FAIL";
    text += " [" + name + "]";
    if (name == "disco") {
        text += " params:[" + detail.value_or("") + "]";
        if (!_errorText.empty())
            text += " error: " + _errorText;
    } else if (name == "connect" || name == "goodbye") {
    } else if (name == "putfile") {
        text += " path: \"" + _requestPath.Text() + "\"";
    } else {
        if (!_requestPath.Empty())
            text += std::string(required ? " required" : " optional") + " path: \"" + _requestPath.Text() + "\"";
        // Here detail is only tested for presence. A missed expected value reads: FAIL [get]
        // required path: "/.kind" required value not found: "x", where x is what the device sent.
        if (checkValue) {
            if (detail)
                text += " required";
            text += " value";
            if (!passed)
                text += " not";
        }
        text += " found: \"" + _lastValue + "\"";
    }

    if (OpenReport()) {
        _report << text << "\n";
        CloseReport();
    }
    char number[32];
    std::snprintf(number, sizeof(number), "%03llu", static_cast<unsigned long long>(_testsRun));
    std::cout << "\rQNT100I Test " << number << ": " << text << std::endl;
}
