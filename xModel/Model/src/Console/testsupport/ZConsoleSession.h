#pragma once

#include "Console/ConsolePath.h"
#include "Console/QuintrelConsole.h"
#include "Console/testsupport/ConsoleFixture.h"
#include "DeviceAbstraction/testsupport/RecordingDeviceAbstraction.h"

#include <memory>
#include <string>
#include <vector>

namespace XModel::testsupport {

// The line interpreter of the zconsole test tool over the console fixture's
// design: "<verb> <path> [<value>]" with the console's verbs ls, get, set,
// bump, sub, subt and unsub, and the tool's own "flush <path>" and
// "descriptor <path>" (add "nows" or "use_" as further words). Every reply
// and subscription line goes to the output list; errors come back as
// "error: " and the text. Lines longer than kMaxLine are refused.
class ZConsoleSession {
public:
    static constexpr std::size_t kMaxLine = 4096;

    ZConsoleSession();

    // False once the line was "exit".
    bool handle(const std::string& line);
    std::vector<std::string> takeOutput();
    ConsoleFixture& fixture() { return fixture_; }

private:
    void run(const std::vector<std::string>& words);

    ConsoleFixture fixture_;
    std::unique_ptr<DeviceAbstractionInterface> interface_ = makeMixerInterface();
    RecordingDeviceAbstraction da_{*interface_, "Mixer", "mix"};
    QuintrelConsole console_;
    ConsolePath path_;
    std::vector<std::string> output_;
};

} // namespace XModel::testsupport
