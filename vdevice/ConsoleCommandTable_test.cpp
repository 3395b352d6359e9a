#include "DeviceConsole.h"
#include "QuintrelDevice.h"

#include "vdevice/testsupport/CapturedOutput.h"

#include <gtest/gtest.h>

namespace {

struct Case {
    QuintrelDevice::Words words;
    std::vector<std::string> printed;
};

// A line outside a command's word counts prints the command's usage, after
// the command's own detail line, and runs nothing.
TEST(ConsoleCommandTable, WordCountsOutsideTheRowPrintItsUsage)
{
    const LogSettingsGuard log(5); // detail: the "received" lines show
    const std::vector<Case> cases = {
        {{"hexfloat"}, {"out: Syntax : hexfloat <number>"}},
        {{"hexfloat", "1", "2"}, {"out: Syntax : hexfloat <number>"}},
        {{"add"}, {"out: Syntax: add <operand> [<parameters>]"}},
        {{"get"}, {"out: Syntax: get [<devicename>] <path> [<format> <rate> <count>]"}},
        {{"set", "a", "b", "c", "d", "e", "f", "g"},
         {"out: Syntax: set [<devicename>] <path> <value> [<format> <rate> <count>]"}},
        {{"unsubscribeevent"}, {"out: Syntax: unsubscribe <device> [<path>]"}},
        {{"list"},
         {"log: QND100I Received list console command",
          "log: QND101E Command syntax: list devices|interfaces|connections|remotes"}},
        {{"senddisco", "a", "b"},
         {"log: QND100I Received senddisco console command", "log: QND101E Command syntax: senddisco [<device>]"}},
        {{"execmap", "a"},
         {"log: QND100I Received ExecCommand for map version in console command",
          "log: QND101E Command syntax: execmap <device> <subcommand> <path> [<requestid>] [<key:value>]",
          "log: QND101E Command syntax Ex: execmap test-device store Device/Presets preset-type:scene "
          "preset-name:scnepreset1.txt"}},
        {{"execstr", "a", "b", "c", "d", "e", "f"},
         {"log: QND100I Received ExecCommand for string version in console command",
          "log: QND101E Command syntax: execstr <device> <subcommand> <path> <arg> [<requestid>]"}},
        {{"cd"}, {"log: QND100I Received cd console command", "log: QND101E Command syntax: cd [<devicename>] <path> "}},
        {{"deletefile", "dev"},
         {"log: QND100I Received deletefile console command",
          "log: QND101E Command syntax: deletefile [<device>] <path>"}},
        {{"reboot"}, {"log: QND750E command syntax: reboot [<device>] <mac>"}},
        {{"sendfiles", "a"},
         {"out: Syntax: sendfiles <device>[,<device>] <file>[|<path>][,<file>[|<path>]] [<blocksize>]"}},
        // Within its counts the handler runs: with no engine nothing is sent.
        {{"update", "nothing"}, {"log: QND100I Received update console command"}},
        {{"sha256", "abc"}, {"out: SHA256: ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"}},
        // Words are matched whole and by case; the rest are settings.
        {{"Help"}, {"out: Command not recognized or invalid argument"}},
        {{"ver", "x"}, {}},
    };
    for (const auto& c : cases) {
        QuintrelDevice device;
        CapturedOutput out;
        EXPECT_TRUE(device.DispatchCommand(c.words));
        EXPECT_EQ(out.Lines(), c.printed) << c.words[0] << " with " << c.words.size() << " words";
    }
}

TEST(ConsoleCommandTable, HelpListsTheRowsInTheirOrder)
{
    const auto& lines = DeviceConsole::HelpLines();
    ASSERT_EQ(lines.size(), 58u);
    EXPECT_EQ(lines[1], std::string("add interface <mac> <port>").append(49, ' ') + "listen on a mac address and port");
    EXPECT_EQ(lines[7], std::string("execstr <device> <subcommand> <path> <arg> <request id>").append(20, ' ') +
                            "send exec message with string arg ");
    EXPECT_EQ(lines[10], std::string("exit|quit").append(66, ' ') + "exit this program");
    // The longest syntax leaves one blank of the column before its text.
    EXPECT_EQ(lines[28], "receivefiles <dev>[,<dev>] <file>[|<path>][,<file>[|<path>]] [<blocksize>] "
                         "receive file(s) from device(s)");
    EXPECT_EQ(lines[57], std::string("<setting> [<value>]").append(56, ' ') + "view or set parameter value");
}

} // namespace
