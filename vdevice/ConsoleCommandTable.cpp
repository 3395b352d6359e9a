// The console's commands: one row a command, in the order "help" lists
// them, and the one dispatcher that walks the rows. A row's word count is
// checked before its handler runs; outside it the row's usage goes out.

#include "DeviceConsole.h"

#include "ConsoleWords.h"
#include "FirmwarePackage.h"

#include <algorithm>
#include <cstdint>
#include <iostream>
#include <map>

namespace {

// As maxWords this makes the upper check in Dispatch impossible to fail, so a handler with such a
// row has to cope with any number of extra words itself.
constexpr std::size_t kAnyCount = SIZE_MAX;

} // namespace

// The handlers work on the caller's device through _device, so the device has to outlive the
// console.
DeviceConsole::DeviceConsole(IConsoleDevice& device) : _device(device)
{
    // The console's lines are the device's.
    SetLogModuleName("QDEV");
}

DeviceConsole::~DeviceConsole() = default;

// Returns at the end of the input or at the first line for which Dispatch returns false, and the
// caller is not told which. Lines after that one stay unread in the stream. A wrong or failed
// command does not end the loop, since Dispatch returns true for it.
void DeviceConsole::Run(std::istream& in)
{
    std::string line;
    while (std::getline(in, line)) {
        if (!Dispatch(SplitConsoleWords(line)))
            break;
    }
}

// The rows of the table fill these fields by position, so a field added or moved here shifts the
// meaning of every row's values. All texts are plain pointers that the row does not own; string
// literals fit because they last as long as the program.
struct DeviceConsole::ConsoleCommand {
    // One line of "help": the syntax, padded to its column, and the text.
    struct Help {
        // Null marks the end of a row's help: HelpLines stops at the first null syntax, so the
        // entries have to be filled from the front. A row with {} for its help, such as
        // deletefile, runs normally but is not listed.
        const char* syntax = nullptr;
        // Has to be set whenever syntax is, because HelpLines appends it to a std::string without
        // a null check.
        const char* text = nullptr;
    };
    // Console sends the usage to standard output as it stands; Log sends it through LogError,
    // which is why the usage texts of those rows carry a message code of their own.
    enum Output { Console, Log };

    // The first words that run the command, "|" between synonyms; none:
    // the row for every line that no other row takes.
    const char* words;
    // The word counts the command takes, its own word included.
    std::size_t minWords;
    // Inclusive. With 2 and 3, as for authenticate, "authenticate dev" and "authenticate dev 1234"
    // reach the handler, while one word or four bring the usage.
    std::size_t maxWords;
    // Where the usage goes and its text ("\n" between lines).
    Output usageOutput;
    // Null prints nothing. The rows that leave it null accept 0 to kAnyCount words, so their count
    // cannot be wrong; a row with a narrower range needs a text, or a bad line would be met with
    // silence.
    const char* usage;
    // Logged at detail level before anything else, when given.
    const char* received;
    // Rows with fewer lines leave the rest null. A row that uses all three needs no end mark, as
    // the loop in HelpLines stops at the end of the array; a fourth line needs a larger array.
    Help help[3];
    // None: the line ends the console.
    Handler handler;
};

// The table is built on the first call and each call returns the same vector. FindConsoleCommand
// keeps pointers and a reference to its rows, so the rows must not move or change once it is
// built.
const std::vector<DeviceConsole::ConsoleCommand>& DeviceConsole::ConsoleCommandTable()
{
    using D = DeviceConsole;
    constexpr auto Console = ConsoleCommand::Console;
    constexpr auto Log = ConsoleCommand::Log;
    // The order matters only for the help, since lookup goes by word. Two special rows carry
    // rules: the one with null words has to exist, because FindConsoleCommand dereferences its
    // search for it unchecked, and a null handler ends the console, so a new command cannot leave
    // it out as a placeholder. Rows may share a handler, as execstr, execvec and execmap do; it
    // receives the whole line, so words[0] tells it which command was typed.
    static const std::vector<ConsoleCommand> table = {
        // Operands and their own word counts are the handler's: "add all
        // listeners" is not listed.
        {"add", 2, kAnyCount, Console, "Syntax: add <operand> [<parameters>]", nullptr,
         {{"add interface <mac> <port>", "listen on a mac address and port"},
          {"add listener <ip> <port> [<subnet> <gateway <dhcp> <mac>]", "listen on an IP address and port"},
          {"add network <name> <port>", "listen on the named network and port"}},
         &D::CmdAdd},
        {"authenticate", 2, 3, Console, "Syntax: authenticate <device> [<code>]", nullptr,
         {{"authenticate <device> [<code>]", "authenticate verification code"}}, &D::CmdAuthenticate},
        {"cancelputfile", 2, 2, Log, "QND101E Command syntax: cancelputfile <device-name>", nullptr,
         {{"cancelputfile <device-name>", "cancel file transfer"}}, &D::CmdCancelPutFile},
        {"cd", 2, 3, Log, "QND101E Command syntax: cd [<devicename>] <path> ", "QND100I Received cd console command",
         {{"cd [<device-name>] <path>", "current working directory"}}, &D::CmdCd},
        {"deletefile", 3, 3, Log, "QND101E Command syntax: deletefile [<device>] <path>",
         "QND100I Received deletefile console command", {}, &D::CmdDeleteFile},
        {"execstr", 5, 6, Log, "QND101E Command syntax: execstr <device> <subcommand> <path> <arg> [<requestid>]",
         "QND100I Received ExecCommand for string version in console command",
         {{"execstr <device> <subcommand> <path> <arg> <request id>", "send exec message with string arg "}},
         &D::CmdExec},
        {"execvec", 5, kAnyCount, Log,
         "QND101E Command syntax: execvec <device> <subcommand> <path> [<requestid>] [<arg>]",
         "QND100I Received ExecCommand for vector version in console command",
         {{"execvec <device> <subcommand> <path> <request id> [<arg>]", "send exec message with vector arg "}},
         &D::CmdExec},
        {"execmap", 5, kAnyCount, Log,
         "QND101E Command syntax: execmap <device> <subcommand> <path> [<requestid>] [<key:value>]\n"
         "QND101E Command syntax Ex: execmap test-device store Device/Presets preset-type:scene "
         "preset-name:scnepreset1.txt",
         "QND100I Received ExecCommand for map version in console command",
         {{"execmap <device> <subcommand> <path> <request id> [<key:value>]", "send exec message with map arg "}},
         &D::CmdExec},
        {"exit|quit", 0, kAnyCount, Console, nullptr, nullptr, {{"exit|quit", "exit this program"}}, nullptr},
        {"freespace", 3, 3, Log, "QND101E Command syntax: freespace [<device>] <path>",
         "QND100I Received freespace console command", {{"freespace <device>", "send freespace message"}},
         &D::CmdFreeSpace},
        {"get", 2, 6, Console, "Syntax: get [<devicename>] <path> [<format> <rate> <count>]", nullptr,
         {{"get [<device-name> <path> [<format> <rate> <count>]", "view a path parameter value"}}, &D::CmdGet},
        {"getdevicestate", 2, 2, Log, "QND101E Command syntax: getdevicestate ALL|<device-name>",
         "QND100I Received getdevicestate command", {{"getdevicestate ALL|<device-name>", "view a device state"}},
         &D::CmdGetDeviceState},
        {"getfile", 4, 4, Log, "QND101E getfile devicename <src> <dest>", nullptr,
         {{"getfile <devicename> <src> <dest>", "send getfile message"}}, &D::CmdGetFile},
        {"help", 0, kAnyCount, Console, nullptr, nullptr, {{"help", "view command list"}}, &D::CmdHelp},
        {"hexfloat", 2, 2, Console, "Syntax : hexfloat <number>", nullptr,
         {{"hexfloat <number>", "view hexfloat of <number>"}}, &D::CmdHexfloat},
        {"identify", 2, 7, Console, "Syntax : identify [<device>] <guid>|* <mac>|* <name>|* <ip> <port>", nullptr,
         {{"identify [<device>] <guid>|* <mac>|* <name>|* <ip> <port>", "send identify message"}}, &D::CmdIdentify},
        {"list", 2, 2, Log, "QND101E Command syntax: list devices|interfaces|connections|remotes",
         "QND100I Received list console command",
         {{"list devices", "view known Quintrel end-points"},
          {"list interfaces", "view network interfaces"},
          {"list remotes", "view tcp connections"}},
         &D::CmdList},
        {"listfiles", 3, 3, Log, "QND101E Command syntax: listfiles [<device>] <path>",
         "QND100I Received listfiles console command", {{"listfiles <device> <path>", "send listfiles message"}},
         &D::CmdListFiles},
        {"locate", 2, 6, Console, "Syntax: locate [<device>] <guid>|* <mac>|* <name>|* [<timeout>]", nullptr,
         {{"locate [<device>] <guid>|* <mac>|* <name>|* [<timeout>]", "send locate message"}}, &D::CmdLocate},
        {"ls", 2, 3, Log, "QND101E Command syntax: ls [<devicename>] <path> ", "QND100I Received ls console command",
         {{"ls [<device-name>] <path>", "send ls message"}}, &D::CmdLs},
        {"mkdir", 3, 3, Log, "QND101E Command syntax: mkdir [<device>] <path>",
         "QND100I Received mkdir console command", {{"mkdir <device> <path>", "send mkdir message"}}, &D::CmdMkdir},
        {"poll", 3, 5, Console, "Syntax: poll <device> <name> [<rate> <count>]", nullptr,
         {{"poll <poll-subscription-name>", "send poll message"}}, &D::CmdPoll},
        {"putfile", 4, 4, Log, "QND101E Syntax: putfile <devicename|ip> <local-file> <remote-file>", nullptr,
         {{"putfile <devicename|ip> <src> <dest>", "send putfile message"}}, &D::CmdPutFile},
        {"reboot", 2, 3, Log, "QND750E command syntax: reboot [<device>] <mac>", nullptr,
         {{"reboot [<device>] <mac>", "send reboot message"}}, &D::CmdReboot},
        {"receivefiles", 3, 4, Console,
         "Syntax: receivefiles <device>[,<device>] <file>[|<path>][,<file>[|<path>]] [<blocksize>]", nullptr,
         {{"receivefiles <dev>[,<dev>] <file>[|<path>][,<file>[|<path>]] [<blocksize>]",
           "receive file(s) from device(s)"}},
         &D::CmdReceiveFiles},
        {"remove", 2, kAnyCount, Console, "Syntax: remove <operand> [<parameters>]", nullptr,
         {{"remove interface <mac> [<port>]", "stop listening on a mac address (and port)"},
          {"remove listener <ip> [<port>]", "stop listening in an IP (and port)"},
          {"remove network <name> [<port>]", "stop listening on network (and port)"}},
         &D::CmdRemove},
        {"reset", 0, kAnyCount, Console, nullptr, nullptr,
         {{"reset", "close connections and clear the device list"}}, &D::CmdReset},
        {"restart", 0, kAnyCount, Console, nullptr, nullptr, {{"restart [<count>]", "restart Quintrel"}},
         &D::CmdRestart},
        {"rls", 2, 3, Log, "QND101E Command syntax: rls [<devicename>] <path> ",
         "QND100I Received rls console command", {{"rls [<device-name] <path>", "send rls message"}}, &D::CmdRls},
        {"rmdir", 3, 3, Log, "QND101E Command syntax: rmdir [<device>] <path>",
         "QND100I Received rmdir console command", {{"rmdir <device> <path>", "send rmdir message"}}, &D::CmdRmdir},
        {"senddisco", 1, 2, Log, "QND101E Command syntax: senddisco [<device>]",
         "QND100I Received senddisco console command", {{"senddisco [<device>]", "send senddisco message"}},
         &D::CmdSendDisco},
        {"sendfiles", 3, 4, Console,
         "Syntax: sendfiles <device>[,<device>] <file>[|<path>][,<file>[|<path>]] [<blocksize>]", nullptr,
         {{"sendfiles <dev>[,<dev>] <file>[|<path>][,<file>[|<path>]] [<blocksize>]", "send file(s) to device(s)"}},
         &D::CmdSendFiles},
        {"sendfwupdate", 2, kAnyCount, Log, "QND101E Command syntax: sendfwupdate <device> {version}", nullptr,
         {{"sendfwupdate <device>", "send fwupdate message"}}, &D::CmdSendFwUpdate},
        {"sendloghistory", 4, 4, Log, "QND101E Command syntax: sendloghistory <device> <mark> <priority>",
         "QND100I Received sendloghistory console command",
         {{"sendloghistory <device> <mark> <priority>", "send log history"}}, &D::CmdSendLogHistory},
        {"sendrawcommand", 3, 3, Log, "QND101E Command syntax: sendrawcommand <devicename> <raw command>", nullptr,
         {{"sendrawcommand <device> <raw command>", "send raw quintrel message"}}, &D::CmdSendRaw},
        {"set", 3, 7, Console, "Syntax: set [<devicename>] <path> <value> [<format> <rate> <count>]", nullptr,
         {{"set [<device>] <path> <value> [<format> <rate> <count>]", "update parameter value"}}, &D::CmdSet},
        {"setip", 6, 6, Log, "QND101E Command syntax: setip <mac> <dhcp> <gateway> <subnetmask> <ip>",
         "QND100I Received setip console command",
         {{"setip <mac> <dhcp> <gateway> <subnetmask> <ip>", "send setip message"}}, &D::CmdSetIP},
        {"setverificationcode", 3, 4, Console, "Syntax: setverificationcode <device> [<current>] <new>|(null)",
         nullptr, {{"setverificationcode <device> [<current>] <new>|(null)", "set verification code"}},
         &D::CmdSetVerificationCode},
        {"sha256", 2, 2, Console, "Syntax: sha256 <text>", nullptr, {{"sha256 <text>", "compute SHA-256 digest"}},
         &D::CmdSha256},
        {"starttls", 2, 2, Console, "Syntax: starttls <device>", nullptr,
         {{"starttls <device>", "encrypt device session"}}, &D::CmdStartTLS},
        {"storelogevent", 4, 4, Log, "QND101E Command syntax: storelogevent <priority> <category> <text>",
         "QND100I Received set console command", {{"storelogevent <pri> <cat> <text>", "store log row"}},
         &D::CmdStoreLogEvent},
        {"sublog", 4, 4, Console, "Syntax: sublog <device> <mark> <priority>", nullptr,
         {{"sublog <device> <mark> <priority>", "create event log subscription"}}, &D::CmdSubLog},
        {"subscribe", 3, 4, Console, "Syntax: subscribe <device> <path> [<format>]", nullptr,
         {{"subscribe <device> <path> [<format>]", "create path value subscription"}}, &D::CmdSubscribe},
        {"subscribeevent", 3, 3, Console, "Syntax: subscribeevent <device> <path>", nullptr,
         {{"subscribeevent <device> <path>", "create path event subscription"}}, &D::CmdSubscribeEvent},
        {"subscribepoll", 5, kAnyCount, Console,
         "Syntax: subscribepoll <device> <format> <name> <param1> [<param2> ...]", nullptr,
         {{"subscribepoll <dev> <fmt> <name> <param>", "create polled subscription"}}, &D::CmdSubscribePoll},
        {"unsublog", 2, 2, Console, "Syntax: unsublog <device>", nullptr,
         {{"unsublog <device>", "unsubscribe to log events"}}, &D::CmdUnsubLog},
        {"unsubscribe", 3, 4, Console, "Syntax: unsubscribe <device> <path> [<format>]", nullptr,
         {{"unsubscribe <device> <path> <fmt>", "unsubscribe on-change subscription"}}, &D::CmdUnsubscribe},
        {"unsubscribeevent", 2, 3, Console, "Syntax: unsubscribe <device> [<path>]", nullptr,
         {{"unsubscribeevent <device> <path>", "unsubscribe path events"}}, &D::CmdUnsubscribeEvent},
        {"unsubscribepoll", 3, 3, Console, "Syntax: unsubscribepoll <device> <name>", nullptr,
         {{"unsubscribepoll <device> <name>", "unsubscribe polled subscription"}}, &D::CmdUnsubscribePoll},
        {"update", 2, kAnyCount, Log, "QND101E Command syntax: update <attribute>",
         "QND100I Received update console command", {{"update firmware", "start firmware update"}}, &D::CmdUpdate},
        {"version|ver", 0, kAnyCount, Console, nullptr, nullptr, {{"version|ver", "view program version"}},
         &D::CmdVersion},
        {nullptr, 0, kAnyCount, Console, nullptr, nullptr, {{"<setting> [<value>]", "view or set parameter value"}},
         &D::CmdSetting},
    };
    return table;
}

// The match is exact and case-sensitive, with no abbreviations: "ver" works because the table
// lists it as a synonym. The lookup has no failure result. A mistyped "hepl" gets the row with
// null words and so ends up in CmdSetting, which reports it if the device does not take it as a
// setting.
const DeviceConsole::ConsoleCommand& DeviceConsole::FindConsoleCommand(const std::string& word)
{
    // Built once, on the first lookup. The map copies the words as keys but only points at the
    // rows, which stay in the static table.
    static const auto rows = [] {
        std::map<std::string, const ConsoleCommand*, std::less<>> byWord;
        for (const auto& row : ConsoleCommandTable()) {
            // A string_view must not be made from a null pointer. The empty text also skips the
            // loop, so the row with null words gets no key.
            std::string_view words = row.words ? row.words : "";
            while (!words.empty()) {
                // For "exit|quit" bar is 4: "exit" is added and "quit" remains. The next search
                // finds no bar, so substr takes the whole rest and the loop ends. Both keys point
                // at the same row.
                const auto bar = words.find('|');
                // emplace keeps an existing key, so if two rows claimed the same word, the earlier
                // one would win without notice.
                byWord.emplace(words.substr(0, bar), &row);
                // The npos case needs its own branch: npos + 1 wraps to 0, so substr would return
                // the same word again and the loop would not end.
                words = bar == std::string_view::npos ? std::string_view() : words.substr(bar + 1);
            }
        }
        return byWord;
    }();
    // Found by its null words, not by its place, so the row need not be the last one in the table.
    static const ConsoleCommand& other = *std::find_if(ConsoleCommandTable().begin(), ConsoleCommandTable().end(),
                                                       [](const ConsoleCommand& row) { return !row.words; });
    const auto it = rows.find(word);
    return it == rows.end() ? other : *it->second;
}

// The text is put together on the first call and kept, so the returned reference stays valid and
// later calls cost nothing.
const std::vector<std::string>& DeviceConsole::HelpLines()
{
    static const std::vector<std::string> lines = [] {
        std::vector<std::string> out{"Commands:"};
        for (const auto& row : ConsoleCommandTable()) {
            for (const auto& help : row.help) {
                if (!help.syntax)
                    break;
                std::string line = help.syntax;
                // Pads the syntax to 75 characters so that the texts line up, with at least one
                // space between. "help" gets 71 spaces; the receivefiles syntax, 74 characters
                // long, gets exactly one. A longer syntax pushes its text to the right; without
                // size() + 1 in the maximum, resize would cut it off. The template argument is
                // spelled out because size() and 75 differ in type.
                line.resize(std::max<std::size_t>(line.size() + 1, 75), ' ');
                out.push_back(line + help.text);
            }
        }
        return out;
    }();
    return lines;
}

// Sends each line of the usage separately, so that in the log every line is an entry of its own.
// The usage of execmap has two lines, each starting with its message code, and makes two LogError
// calls.
void DeviceConsole::PrintUsage(const ConsoleCommand& command)
{
    std::string_view usage = command.usage ? command.usage : "";
    while (!usage.empty()) {
        // At the last line end is npos, and substr then takes all that is left. A newline at the
        // very end of a usage adds no blank line, because the remainder is empty and the loop
        // stops.
        const auto end = usage.find('\n');
        const std::string line(usage.substr(0, end));
        if (command.usageOutput == ConsoleCommand::Console)
            std::cout << line << std::endl;
        else
            LogError(*this, line);
        usage = end == std::string_view::npos ? std::string_view() : usage.substr(end + 1);
    }
}

// The result tells Run whether to go on. It is false only for a row without a handler; a blank
// line, a wrong word count and a failed command all return true.
bool DeviceConsole::Dispatch(const Words& words)
{
    // Has to come first, as the lookup below reads words[0]. It also guarantees every handler at
    // least one word, even where minWords is 0.
    if (words.empty())
        return true;
    const ConsoleCommand& command = FindConsoleCommand(words[0]);
    // Tested before the word count and the logging, so "exit now" ends the console just as "exit"
    // does, and a received text on such a row would not be logged.
    if (!command.handler)
        return false;
    // A handler may report failure by throwing anything derived from std::exception: it is logged
    // and the console goes on to the next line. Other exception types pass through to the caller
    // of Run.
    try {
        if (command.received)
            LogDetail(*this, command.received);
        // The count includes the command word: "hexfloat" alone is 1 word, below its minimum of 2,
        // and brings the usage. A handler can therefore index up to minWords - 1 unchecked, as far
        // as w[5] for setip, but has to test the size before it reads an optional word. The
        // received text has already been logged by now, even when the count turns out wrong.
        if (words.size() < command.minWords || words.size() > command.maxWords)
            PrintUsage(command);
        else
            (this->*command.handler)(words);
    } catch (const std::exception& e) {
        LogError(*this, "QND113E Command failed", e.what());
    }
    // Handlers may leave output in the buffer. Flushing here, after a failure too, lets a reader
    // at the other end of a pipe see the answer before Run waits for the next line.
    std::cout.flush();
    return true;
}

// Handles every line whose first word is not in the table, so its message answers mistyped
// commands as well as rejected settings. The row sets no limit on the words; the device gets the
// name and the whole line, name included, and judges both.
void DeviceConsole::CmdSetting(const Words& w)
{
    if (!_device.HandleSettingLine(w[0], w))
        std::cout << "Command not recognized or invalid argument" << std::endl;
}
