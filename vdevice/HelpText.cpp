#include "QuintrelDevice.h"

#include <algorithm>
#include <utility>

namespace {

const std::pair<const char*, const char*> kHelp[] = {
    {"add interface <mac> <port>", "listen on a mac address and port"},
    {"add listener <ip> <port> [<subnet> <gateway <dhcp> <mac>]", "listen on an IP address and port"},
    {"add network <name> <port>", "listen on the named network and port"},
    {"authenticate <device> [<code>]", "authenticate verification code"},
    {"cancelputfile <device-name>", "cancel file transfer"},
    {"cd [<device-name>] <path>", "current working directory"},
    {"execstr <device> <subcommand> <path> <arg> <request id>", "send exec message with string arg "},
    {"execvec <device> <subcommand> <path> <request id> [<arg>]", "send exec message with vector arg "},
    {"execmap <device> <subcommand> <path> <request id> [<key:value>]", "send exec message with map arg "},
    {"exit|quit", "exit this program"},
    {"freespace <device>", "send freespace message"},
    {"get [<device-name> <path> [<format> <rate> <count>]", "view a path parameter value"},
    {"getdevicestate ALL|<device-name>", "view a device state"},
    {"getfile <devicename> <src> <dest>", "send getfile message"},
    {"help", "view command list"},
    {"hexfloat <number>", "view hexfloat of <number>"},
    {"identify [<device>] <guid>|* <mac>|* <name>|* <ip> <port>", "send identify message"},
    {"list devices", "view known Quintrel end-points"},
    {"list interfaces", "view network interfaces"},
    {"list remotes", "view tcp connections"},
    {"listfiles <device> <path>", "send listfiles message"},
    {"locate [<device>] <guid>|* <mac>|* <name>|* [<timeout>]", "send locate message"},
    {"ls [<device-name>] <path>", "send ls message"},
    {"mkdir <device> <path>", "send mkdir message"},
    {"poll <poll-subscription-name>", "send poll message"},
    {"putfile <devicename|ip> <src> <dest>", "send putfile message"},
    {"reboot [<device>] <mac>", "send reboot message"},
    {"receivefiles <dev>[,<dev>] <file>[|<path>][,<file>[|<path>]] [<blocksize>]", "receive file(s) from device(s)"},
    {"remove interface <mac> [<port>]", "stop listening on a mac address (and port)"},
    {"remove listener <ip> [<port>]", "stop listening in an IP (and port)"},
    {"remove network <name> [<port>]", "stop listening on network (and port)"},
    {"reset", "close connections and clear the device list"},
    {"restart [<count>]", "restart Quintrel"},
    {"rls [<device-name] <path>", "send rls message"},
    {"rmdir <device> <path>", "send rmdir message"},
    {"senddisco [<device>]", "send senddisco message"},
    {"sendfiles <dev>[,<dev>] <file>[|<path>][,<file>[|<path>]] [<blocksize>]", "send file(s) to device(s)"},
    {"sendfwupdate <device>", "send fwupdate message"},
    {"sendloghistory <device> <mark> <priority>", "send log history"},
    {"sendrawcommand <device> <raw command>", "send raw quintrel message"},
    {"set [<device>] <path> <value> [<format> <rate> <count>]", "update parameter value"},
    {"setip <mac> <dhcp> <gateway> <subnetmask> <ip>", "send setip message"},
    {"setverificationcode <device> [<current>] <new>|(null)", "set verification code"},
    {"sha256 <text>", "compute SHA-256 digest"},
    {"starttls <device>", "encrypt device session"},
    {"storelogevent <pri> <cat> <text>", "store log row"},
    {"sublog <device> <mark> <priority>", "create event log subscription"},
    {"subscribe <device> <path> [<format>]", "create path value subscription"},
    {"subscribeevent <device> <path>", "create path event subscription"},
    {"subscribepoll <dev> <fmt> <name> <param>", "create polled subscription"},
    {"unsublog <device>", "unsubscribe to log events"},
    {"unsubscribe <device> <path> <fmt>", "unsubscribe on-change subscription"},
    {"unsubscribeevent <device> <path>", "unsubscribe path events"},
    {"unsubscribepoll <device> <name>", "unsubscribe polled subscription"},
    {"update firmware", "start firmware update"},
    {"version|ver", "view program version"},
    {"<setting> [<value>]", "view or set parameter value"},
};

} // namespace

const std::vector<std::string>& QuintrelDevice::HelpLines()
{
    static const std::vector<std::string> lines = [] {
        std::vector<std::string> out{"Commands:"};
        for (const auto& [syntax, text] : kHelp) {
            std::string line = syntax;
            line.resize(std::max<std::size_t>(line.size() + 1, 75), ' ');
            out.push_back(line + text);
        }
        return out;
    }();
    return lines;
}
