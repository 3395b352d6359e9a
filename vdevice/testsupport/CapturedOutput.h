#pragma once

// What the program printed while one of these lived, one entry a line:
// "out: " for console lines, "log: " for log lines without their time stamp
// and module name. The log's process-wide settings that a test moves are
// put back when it ends.

#include "messages/QuintrelLog.h"

#include <iostream>
#include <sstream>
#include <string>
#include <vector>

class CapturedOutput {
public:
    CapturedOutput() : _old(std::cout.rdbuf(_text.rdbuf())) {}
    ~CapturedOutput() { std::cout.rdbuf(_old); }
    CapturedOutput(const CapturedOutput&) = delete;
    CapturedOutput& operator=(const CapturedOutput&) = delete;

    std::vector<std::string> Lines()
    {
        std::cout.flush();
        std::vector<std::string> lines;
        std::istringstream in(_text.str());
        std::string line;
        while (std::getline(in, line)) {
            if (!line.empty() && line[0] == '\r') {
                const auto module = line.find(" QDEV ");
                lines.push_back("log: " + (module == std::string::npos ? line.substr(1) : line.substr(module + 6)));
            } else {
                lines.push_back("out: " + line);
            }
        }
        return lines;
    }

private:
    std::ostringstream _text;
    std::streambuf* _old;
};

// The log at the given level, written to the console; the settings as they
// were afterwards.
class LogSettingsGuard {
public:
    explicit LogSettingsGuard(uint64_t level)
    {
        auto& log = QuintrelLog::Instance();
        _level = log.GetLevel();
        _path = log.Path();
        _prefix = log.Prefix();
        _suffix = log.Suffix();
        _console = log.WriteConsole();
        _repeatLines = log.RepeatLines();
        _repeatInterval = log.RepeatIntervalMs();
        log.SetLevel(level);
        log.SetWriteConsole(true);
        // Every line is seen, however many of one kind.
        log.SetRepeatLimit(0, _repeatInterval);
    }
    ~LogSettingsGuard()
    {
        auto& log = QuintrelLog::Instance();
        log.SetLevel(_level);
        log.SetPath(_path);
        log.SetPrefix(_prefix);
        log.SetSuffix(_suffix);
        log.SetWriteConsole(_console);
        log.SetRepeatLimit(_repeatLines, _repeatInterval);
    }
    LogSettingsGuard(const LogSettingsGuard&) = delete;
    LogSettingsGuard& operator=(const LogSettingsGuard&) = delete;

private:
    uint64_t _level = 3;
    uint64_t _repeatLines = 0;
    uint64_t _repeatInterval = 0;
    std::string _path, _prefix, _suffix;
    bool _console = true;
};
