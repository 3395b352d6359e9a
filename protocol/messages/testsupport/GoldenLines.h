#pragma once

// Golden wire lines of the message classes, shared by the unit tests and
// by the generator of the fuzzing seeds.

#include <string>
#include <utility>
#include <vector>

namespace QuintrelGolden {

using Params = std::vector<std::pair<const char*, const char*>>;

// A message made by the factory for word, filled with params in order,
// written as request or reply.
struct WriteCase {
    const char* family;
    const char* word;
    Params params;
    bool request;
    const char* line;
};

// A received line read into a fresh message of word. Expected values: a
// null value means the parameter must be absent (or still hold its seed for
// the seeded classes: GetParamValue empty).
struct ReadCase {
    const char* family;
    const char* word;
    bool request;
    const char* line;
    bool ok;
    const char* error;
    Params expected;
};

inline const std::vector<WriteCase>& WriteCases()
{
    static const std::vector<WriteCase> cases = {
        // Discovery and identity
        {"discovery", "disco", {{"name", "name"}, {"guid", "guid"}, {"replyport", "5000"}}, true,
         "disco {\"params\":[\"name\",\"guid\"],\"replyport\":5000}"},
        {"discovery", "disco", {{"name", "name"}, {"guid", "guid"}}, true, "disco {\"params\":[\"name\",\"guid\"]}"},
        {"discovery", "disco", {}, true, "disco {\"params\":[]}"},
        {"discovery", "disco", {{"locating", "TRUE"}, {"port", "80"}, {"name", "A"}}, false,
         "@disco {\"locating\":true,\"name\":\"A\",\"port\":80}"},
        {"discovery", "disco", {{"port", "eighty"}, {"devicelisttime", ""}, {"ip", ""}}, false,
         "@disco {\"devicelisttime\":null,\"ip\":\"\",\"port\":\"eighty\"}"},
        {"discovery", "disco", {{"name", "a"}, {"name", "b"}}, false, "@disco {\"name\":\"b\"}"},
        {"discovery", "authenticate", {}, true, "authenticate {}"},
        {"discovery", "authenticate", {{"code", "code"}}, true, "authenticate {}"},
        {"discovery", "authenticate", {{"code", "QUJD"}}, true, "authenticate {\"code\":\"QUJD\"}"},
        {"discovery", "authenticate", {{"error", "Authentication Failed"}}, false,
         "@authenticate {\"error\":\"Authentication Failed\"}"},
        {"discovery", "identify", {{"guid", "g"}, {"name", "n"}, {"mac", "aa:bb:cc:dd:ee:ff"}, {"ip", "10.0.0.2"}, {"port", "4197"}},
         false, "@identify {\"guid\":\"g\",\"ip\":\"10.0.0.2\",\"mac\":\"aa:bb:cc:dd:ee:ff\",\"name\":\"n\",\"port\":4197}"},
        {"discovery", "identify", {{"port", "70000"}}, true, "identify {}"},
        {"discovery", "identify", {{"port", "4a"}}, true, "identify {}"},
        {"discovery", "identify", {{"port", "-1"}}, true, "identify {\"port\":65535}"},
        {"discovery", "identify", {{"port", "+80"}}, true, "identify {\"port\":80}"},
        {"discovery", "locate", {{"timeout", "-1"}, {"guid", "g"}}, true, "locate {\"guid\":\"g\"}"},
        {"discovery", "locate", {{"timeout", "30"}}, true, "locate {\"timeout\":30}"},
        {"discovery", "locate", {{"timeout", "2147483648"}}, true, "locate {}"},
        {"discovery", "locate", {{"timeout", "5"}, {"ip", "::1"}, {"port", "1"}}, false,
         "@locate {\"ip\":\"::1\",\"port\":1,\"timeout\":5}"},
        {"discovery", "senddisco", {}, true, "senddisco {}"},
        {"discovery", "senddisco", {{"service", "services"}}, true, "senddisco {\"service\":\"services\"}"},
        {"discovery", "senddisco", {{"service", ""}}, true, "senddisco {\"service\":\"\"}"},
        {"discovery", "setverificationcode", {{"current", "YQ=="}}, true,
         "setverificationcode {\"current\":\"YQ==\",\"new\":null}"},
        {"discovery", "setverificationcode", {{"current", "YQ=="}, {"new", "Yg=="}, {"error", "x"}}, true,
         "setverificationcode {\"current\":\"YQ==\",\"new\":\"Yg==\"}"},
        {"discovery", "setverificationcode", {{"current", "YQ=="}, {"error", "Authentication Failed"}}, false,
         "@setverificationcode {\"error\":\"Authentication Failed\"}"},
        {"discovery", "setverificationcode", {}, false, "@setverificationcode {}"},
        {"discovery", "starttls", {}, true, "starttls {}"},
        {"discovery", "starttls", {{"error", "not provisioned"}}, false, "@starttls {\"error\":\"not provisioned\"}"},
        // Service words
        {"commands", "block", {{"data", "QUJD"}, {"blockno", "3"}}, true, "block {\"blockno\":3,\"data\":\"QUJD\"}"},
        {"commands", "block", {{"blockno", "3"}, {"error", "Transfer canceled"}}, false,
         "@block {\"blockno\":3,\"error\":\"Transfer canceled\"}"},
        {"commands", "block", {}, true, "block {}"},
        {"commands", "putfile", {{"path", "/a.bin"}, {"state", "begin"}, {"length", "10"}, {"blocksize", "4096"}}, true,
         "putfile {\"blocksize\":4096,\"length\":10,\"path\":\"/a.bin\",\"state\":\"begin\"}"},
        {"commands", "getfile", {{"path", "/a.bin"}, {"state", "end"}, {"length", "x"}, {"checksum", "0123"}}, true,
         "getfile {\"checksum\":\"0123\",\"length\":\"x\",\"path\":\"/a.bin\",\"state\":\"end\"}"},
        {"commands", "cancelputfile", {{"error", "stop"}}, false, "@cancelputfile {\"error\":\"stop\"}"},
        {"commands", "deletefile", {{"path", "/f"}}, true, "deletefile {\"path\":\"/f\"}"},
        {"commands", "deletefile", {}, true, ""},
        {"commands", "deletefile", {{"error", "gone"}}, false, "@deletefile {\"error\":\"gone\"}"},
        {"commands", "freespace", {{"path", "/"}}, true, "freespace {\"path\":\"/\"}"},
        {"commands", "mkdir", {{"path", "/d"}}, true, "mkdir {\"path\":\"/d\"}"},
        {"commands", "rmdir", {{"path", "/d"}, {"error", "busy"}}, false, "@rmdir {\"error\":\"busy\",\"path\":\"/d\"}"},
        {"commands", "fwupdate", {{"arguments", "x"}}, true, "fwupdate {\"arguments\":\"x\"}"},
        {"commands", "getdevicestate", {{"devicestate", "ok"}}, false, "@getdevicestate {\"devicestate\":\"ok\"}"},
        {"commands", "getpresetinfo", {{"path", "/p"}, {"isdirty", "1"}}, false,
         "@getpresetinfo {\"isdirty\":\"1\",\"path\":\"/p\"}"},
        {"commands", "goodbye", {{"reason", "shutdown"}}, true, "goodbye {\"reason\":\"shutdown\"}"},
        {"commands", "error", {{"message", "x"}}, true, "error {\"message\":\"x\"}"},
        {"commands", "error", {{"message", "x"}}, false, "@error {\"message\":\"x\"}"},
        {"commands", "reboot", {}, true, "reboot"},
        {"commands", "reboot", {{"mac", ""}}, true, "reboot"},
        {"commands", "reboot", {{"mac", "aa:bb:cc:dd:ee:ff"}}, true, "reboot {\"mac\":\"aa:bb:cc:dd:ee:ff\"}"},
        {"commands", "cd", {{"path", "/a"}}, true, "cd {\"path\":\"/a\"}"},
        {"commands", "ls", {{"path", "/a"}}, true, "ls {\"path\":\"/a\"}"},
        {"commands", "rls", {{"path", "/a"}}, true, "rls {\"path\":\"/a\"}"},
        {"commands", "listfiles", {{"path", "/"}}, true, "listfiles {\"path\":\"/\"}"},
        {"commands", "listfiles", {}, true, ""},
        {"commands", "listfiles", {{"path", "/"}, {"error", "No such folder"}}, false,
         "@listfiles {\"error\":\"No such folder\",\"path\":\"/\"}"},
        {"commands", "listfiles", {{"path", "/"}}, false, "@listfiles {\"files\":[],\"path\":\"/\"}"},
        {"commands", "cd", {{"path", "/a"}, {"error", "Path not found."}}, false,
         "@cd {\"error\":\"Path not found.\",\"path\":\"/a\"}"},
        {"commands", "setip", {{"mac", "aa:bb:cc:dd:ee:ff"}, {"dhcp", "True"}, {"ipv4", "10.0.0.9"}}, true,
         "setip {\"dhcp\":true,\"ipv4\":\"10.0.0.9\",\"mac\":\"aa:bb:cc:dd:ee:ff\"}"},
        {"commands", "setip", {{"dhcp", "no"}}, true, "setip {\"dhcp\":false}"},
        {"commands", "subscribeevent", {{"path", "/x"}}, true, "subscribeevent {\"path\":\"/x\"}"},
        {"commands", "subscribeevent", {}, true, "subscribeevent {}"},
        {"commands", "unsubscribeevent", {{"path", "/x"}, {"error", "no"}}, false,
         "@unsubscribeevent {\"error\":\"no\",\"path\":\"/x\"}"},
        {"commands", "event", {{"path", "/x"}, {"value", "1"}}, true, "event {\"path\":\"/x\",\"value\":\"1\"}"},
        {"commands", "event", {{"value", "1"}}, true, ""},
        {"commands", "event", {{"value", "1"}}, false, "@event {\"value\":\"1\"}"},
        {"commands", "exec", {{"path", "/o"}, {"command", "run"}, {"requestid", "7"}}, true,
         "exec {\"command\":\"run\",\"path\":\"/o\",\"requestid\":\"7\"}"},
        {"commands", "exec", {{"path", "/o"}, {"command", "run"}, {"status", "true"}, {"result", "[1,2]"}}, false,
         "@exec {\"command\":\"run\",\"path\":\"/o\",\"result\":[1,2],\"status\":\"true\"}"},
        {"commands", "exec", {{"status", "false"}, {"result", "text"}, {"error", "Missing command"}}, false,
         "@exec {\"error\":\"Missing command\",\"result\":\"text\",\"status\":\"false\"}"},
    };
    return cases;
}

inline const std::vector<ReadCase>& ReadCases()
{
    static const std::vector<ReadCase> cases = {
        {"discovery", "disco", true, "disco {\"params\":[\"name\",\"nosuch\"],\"replyport\":4198}", true, "",
         {{"name", ""}, {"replyport", "4198"}, {"nosuch", nullptr}}},
        {"discovery", "disco", true, "[dev][ctrl] disco {\"params\":[\"Guid\",[1],{\"a\":1}]}", true, "", {{"guid", ""}}},
        {"discovery", "disco", true, "disco {\"replyport\":4198}", false, "", {}},
        {"discovery", "disco", true, "disco {\"params\":\"name\"}", false, "", {}},
        {"discovery", "disco", false, "@disco {\"port\":4197,\"locating\":true}", true, "",
         {{"locating", "true"}, {"port", "4197"}}},
        {"discovery", "disco", false, "@disco {\"name\":null,\"ip\":[1],\"other\":\"x\"}", true, "",
         {{"name", ""}, {"ip", nullptr}, {"other", nullptr}}},
        {"discovery", "disco", false, "@disco", false, "No json root object or array found.", {}},
        {"discovery", "authenticate", true, "authenticate {\"code\":\"QUJD\"}", true, "", {{"code", "QUJD"}}},
        {"discovery", "authenticate", true, "authenticate {\"code\":5,\"error\":\"\"}", true, "",
         {{"code", nullptr}, {"error", nullptr}}},
        {"discovery", "authenticate", false, "@authenticate {\"error\":\"Authentication Failed\"}", true, "",
         {{"error", "Authentication Failed"}}},
        {"discovery", "identify", true, "identify {\"port\":80,\"name\":\"n\",\"ip\":7}", true, "",
         {{"port", "80"}, {"name", "n"}, {"ip", nullptr}}},
        {"discovery", "identify", true, "identify {\"port\":80.5}", true, "", {{"port", nullptr}}},
        {"discovery", "identify", true, "identify {\"port\":\"81\"}", true, "", {{"port", "81"}}},
        {"discovery", "identify", true, "identify {\"port\":true}", true, "", {{"port", nullptr}}},
        {"discovery", "locate", true, "locate {\"timeout\":30.5,\"guid\":\"g\"}", true, "",
         {{"timeout", nullptr}, {"guid", "g"}}},
        {"discovery", "locate", true, "locate {\"timeout\":30,\"port\":\"4197\"}", true, "",
         {{"timeout", "30"}, {"port", "4197"}}},
        {"discovery", "locate", true, "locate {\"timeout\":-5}", true, "", {{"timeout", "-5"}}},
        {"discovery", "senddisco", true, "senddisco {\"service\":\"s\",\"arguments\":[1]}", true, "", {{"service", "s"}}},
        {"discovery", "senddisco", false, "@senddisco {}", true, "", {{"service", nullptr}}},
        {"discovery", "setverificationcode", true, "setverificationcode {\"current\":\"YQ==\",\"new\":null}", true, "",
         {{"current", "YQ=="}, {"new", nullptr}}},
        {"discovery", "setverificationcode", false, "@setverificationcode {\"error\":\"Missing new code\"}", true, "",
         {{"error", "Missing new code"}}},
        {"discovery", "starttls", false, "@starttls {\"error\":\"not accepted\"}", true, "", {{"error", "not accepted"}}},
        {"discovery", "starttls", true, "starttls", false, "No json root object or array found.", {}},
        {"discovery", "starttls", true, "starttls {", false, "Error while parsing json", {}},
        // Service words
        {"commands", "block", true, "block {\"blockno\":3,\"data\":\"QUJD\"}", true, "", {{"blockno", "3"}, {"data", "QUJD"}}},
        {"commands", "block", true, "block {}", true, "", {{"blockno", nullptr}}},
        {"commands", "putfile", false, "@putfile {\"length\":12,\"state\":\"end\",\"checksum\":\"ab\"}", true, "",
         {{"length", "12"}, {"state", "end"}, {"checksum", "ab"}}},
        {"commands", "deletefile", true, "deletefile {\"error\":\"x\"}", false, "Path is required", {}},
        {"commands", "deletefile", false, "@deletefile {\"error\":\"\"}", true, "", {{"error", ""}, {"path", nullptr}}},
        {"commands", "reboot", true, "reboot", true, "", {{"mac", nullptr}}},
        {"commands", "reboot", true, "reboot {\"mac\":\"m\"}", true, "", {{"mac", "m"}}},
        {"commands", "error", false, "@error {\"message\":\"No message signal data\"}", true, "",
         {{"message", "No message signal data"}}},
        {"commands", "setip", true, "setip {\"dhcp\":false,\"mac\":\"m\"}", true, "", {{"dhcp", "false"}, {"mac", "m"}}},
        {"commands", "subscribeevent", false, "@subscribeevent {\"path\":\"\",\"error\":\"\"}", true, "",
         {{"path", nullptr}, {"error", ""}}},
        {"commands", "event", true, "event {\"value\":\"1\"}", false, "Name is required", {}},
        {"commands", "event", true, "event {\"path\":\"/x\",\"arguments\":{\"a\":\"b\"}}", true, "", {{"path", "/x"}}},
        {"commands", "event", false, "@event {\"value\":\"2\"}", true, "", {{"value", "2"}}},
        {"commands", "exec", false, "@exec {\"status\":\"true\",\"result\":{\"a\":1},\"requestid\":\"7\"}", true, "",
         {{"status", "true"}, {"result", "{\"a\":1}"}, {"requestid", "7"}}},
        {"commands", "exec", true, "exec {\"status\":\"true\",\"result\":\"r\",\"command\":\"c\"}", true, "",
         {{"status", nullptr}, {"result", nullptr}, {"command", "c"}}},
        {"commands", "listfiles", true, "listfiles {\"name\":\"x\"}", false, "Path is required", {}},
        {"commands", "listfiles", false, "@listfiles {\"path\":\"/\",\"error\":\"denied\"}", true, "",
         {{"path", "/"}, {"error", "denied"}}},
        {"commands", "listfiles", true, "listfiles {", false, "Unparseable JSON", {}},
        {"commands", "goodbye", true, "goodbye {\"reason\":\"keepalivetimeout\"}", true, "",
         {{"reason", "keepalivetimeout"}}},
    };
    return cases;
}

} // namespace QuintrelGolden
