// The masking of code-carrying members: a table of lines, the same answers as
// the regular expression it replaced on many generated lines, and lines as
// long as the line cap, whose members the old expression could not survive.

#include "messages/MaskSecretMembers.h"

#include <gtest/gtest.h>

#include <random>
#include <regex>
#include <string>

using namespace Quintrel;

namespace {

struct MaskCase {
    const char* line;
    const char* masked;
};

TEST(MaskSecretMembers, TableOfLines)
{
    const MaskCase cases[] = {
        {"authenticate {\"code\":\"QUJD\\\"RA==\"}", "authenticate {\"code\":\"***\"}"},
        {"setverificationcode {\"current\":\"YQ==\",\"new\":\"Yg==\"}",
         "setverificationcode {\"current\":\"***\",\"new\":\"***\"}"},
        {"setverificationcode {\"current\":\"YQ==\",\"new\":null}", "setverificationcode {\"current\":\"***\",\"new\":null}"},
        // A name that holds a secret word is masked; a value that mentions one,
        // and a name that holds none, stay.
        {"get {\"barcode\":\"x\",\"name\":\"code\",\"label\":\"y\"}",
         "get {\"barcode\":\"***\",\"name\":\"code\",\"label\":\"y\"}"},
        // Any ASCII case of the name, kept as written; white space kept.
        {"{\"CoDe\" : \"x\"}", "{\"CoDe\" : \"***\"}"},
        {"{\"TOKEN\"\t:\r\n\"x\"}", "{\"TOKEN\"\t:\r\n\"***\"}"},
        {"{\"password\":\"\",\"passphrase\":\"p\",\"secret\":\"s\",\"verificationcode\":\"v\"}",
         "{\"password\":\"***\",\"passphrase\":\"***\",\"secret\":\"***\",\"verificationcode\":\"***\"}"},
        // Escapes inside the value, an escaped backslash before the end.
        {"{\"code\":\"a\\\\\"}", "{\"code\":\"***\"}"},
        {"{\"code\":\"a\\u0041\\n\"}", "{\"code\":\"***\"}"},
        // A value that does not close on the line, or whose escape is a line
        // break, is no string: it stays.
        {"{\"code\":\"abc", "{\"code\":\"abc"},
        {"{\"code\":\"ab\\\nc\"}", "{\"code\":\"ab\\\nc\"}"},
        {"{\"code\":\"ab\\", "{\"code\":\"ab\\"},
        // A number is masked too; a literal is no secret.
        {"{\"code\":12}", "{\"code\":\"***\"}"},
        {"{\"new\":null,\"code\":true}", "{\"new\":null,\"code\":true}"},
        {"{\"code\" x \"y\"}", "{\"code\" x \"y\"}"},
        // The name's closing quote opens the next member.
        {"\"code\"new\":\"x\"", "\"code\"new\":\"***\""},
        // A member after a value that failed on its line break is still found.
        {"{\"new\":\"a\\\r\",\"code\":\"b\"}", "{\"new\":\"a\\\r\",\"code\":\"***\"}"},
        // A masked value is not searched again; a member inside a plain value is.
        {"{\"code\":\"\\\"code\\\":\\\"x\\\"\"}", "{\"code\":\"***\"}"},
        {"{\"a\":\"\\\"code\\\":\\\"x\\\"\"}", "{\"a\":\"\\\"code\\\":\\\"***\\\"\"}"},
        {"", ""},
        {"no quote at all", "no quote at all"},
        {"\"", "\""},
        {"\"code\"", "\"code\""},
        {"\"code\":", "\"code\":"},
        {"\"code\":\"", "\"code\":\""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(MaskSecretMembers(c.line), c.masked) << c.line;
}

TEST(MaskSecretMembers, CloudCredentialsAndEscapedNames)
{
    const MaskCase cases[] = {
        // The cloud link's own credentials, in any case.
        {R"({"sastoken":"SharedAccessSignature sr=x","SASPrimaryKey":"k="})", R"({"sastoken":"***","SASPrimaryKey":"***"})"},
        // A name is read as JSON reads it; it stays written as it came.
        {R"({"pass\u0077ord":"pw"})", R"({"pass\u0077ord":"***"})"},
        {R"({"\u0050\u0041\u0053\u0053\u0057\u004F\u0052\u0044":"pw"})",
         R"({"\u0050\u0041\u0053\u0053\u0057\u004F\u0052\u0044":"***"})"},
        {R"({"sas\/token":"t"})", R"({"sas\/token":"***"})"},
        {R"({"pass\u00f7ord":"pw"})", R"({"pass\u00f7ord":"pw"})"},
        {R"({"pass\u007word":"pw"})", R"({"pass\u007word":"pw"})"},
        {R"({"co\"de":"x"})", R"({"co\"de":"x"})"},
        // User information of a URL, wherever the URL stands.
        {"Download URL: https://user:pass@host.example/fw.zip", "Download URL: https://***@host.example/fw.zip"},
        {R"({"url":"ftp://u:p@h/x"})", R"({"url":"ftp://***@h/x"})"},
        {"http://host/a@b", "http://host/a@b"},
        {"mail user@host", "mail user@host"},
        {"http://@host", "http://@host"},
        // Signature and password parameters, also with percent-escaped names.
        {"https://h/p?sv=1&sig=abc%2B%3D&se=9", "https://h/p?sv=1&sig=***&se=9"},
        {"https://h/p?Password=x#frag", "https://h/p?Password=***#frag"},
        {"https://h/p?pass%77ord=x&a=b", "https://h/p?pass%77ord=***&a=b"},
        {"Endpoint=sb://n/;SharedAccessKeyName=r;SharedAccessKey=k==",
         "Endpoint=sb://n/;SharedAccessKeyName=r;SharedAccessKey=***"},
        {R"("https://h/?token=t\u0026x=1")", R"("https://h/?token=***\u0026x=1")"},
        // Names that only end in a secret name, and empty values, stay.
        {"https://h/p?design=1&asig=2&sig=", "https://h/p?design=1&asig=2&sig="},
        {"a==b", "a==b"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(MaskSecretMembers(c.line), c.masked) << c.line;
        EXPECT_EQ(MaskSecretMembers(c.masked), c.masked) << c.masked;
    }
}

// The expression this masking replaced (with the names it takes now), kept
// here to compare with on texts the test makes itself. It recurses once per character of a value, which is
// why it must never see a peer's line.
std::string MaskedByOldExpression(const std::string& line)
{
    // A name is a secret one when it holds a secret word or is one of the
    // short names, and no escaped quote (the generated lines hold no outcome
    // code such as "errorcode", and no number).
    static const std::regex member(
        R"re("((?:current|new|pwd|sig|signature)|(?:[^"\\]|\\[^"])*?(?:password|passwd|passphrase|secret|token|credential|code|key)(?:[^"\\]|\\[^"])*?)"(\s*:\s*)"(?:[^"\\]|\\.)*")re",
        std::regex::icase);
    if (line.find('"') == std::string::npos)
        return line;
    return std::regex_replace(line, member, "\"$1\"$2\"***\"");
}

TEST(MaskSecretMembers, AnswersAsTheOldExpressionOnGeneratedLines)
{
    // Pieces that meet at every boundary of a member: names whole and cut,
    // quotes, escapes, line breaks, white space and a ":". No "{": the
    // values of objects with a secret path and secret objects are masked
    // by structure, which no expression describes (their own tables above).
    const std::string pieces[] = {"\"", "\\", "\\\"", ":", " ", "\t", "\n", "\r", "\v", "code", "CODE", "new",
                                  "Token", "cod", "x", "\"code\"", "\"new\":\"", "\"secret\" : \"", "}", ","};
    std::mt19937 random(20261215);
    std::uniform_int_distribution<std::size_t> pick(0, std::size(pieces) - 1);
    std::uniform_int_distribution<int> length(0, 14);
    for (int i = 0; i < 40000; ++i) {
        std::string line;
        for (int k = length(random); k > 0; --k)
            line += pieces[pick(random)];
        ASSERT_EQ(MaskSecretMembers(line), MaskedByOldExpression(line)) << "line: " << line;
    }
}

// Members as long as a line may be: the old expression overflowed the stack
// at 30,000 characters.
TEST(MaskSecretMembers, ValuesUpToTheLineCapAreMaskedWhole)
{
    const std::size_t cap = 1024 * 1024;
    const std::string value(cap - 64, 'A');
    EXPECT_EQ(MaskSecretMembers("authenticate {\"code\":\"" + value + "\"}\n"), "authenticate {\"code\":\"***\"}\n");
    // Unclosed: stays as it came, and does not take longer to find out.
    const std::string unclosed = "authenticate {\"code\":\"" + value;
    EXPECT_EQ(MaskSecretMembers(unclosed), unclosed);
    // Many short members one after the other.
    std::string many, masked;
    while (many.size() < cap - 32) {
        many += "\"new\":\"xy\",";
        masked += "\"new\":\"***\",";
    }
    EXPECT_EQ(MaskSecretMembers(many), masked);
    // Escaped quotes all along a value that never closes.
    std::string escapes = "{\"code\":\"";
    while (escapes.size() < cap - 32)
        escapes += "\\\"code\\\":\\\"";
    EXPECT_EQ(MaskSecretMembers(escapes), escapes);
}

// Every name that marks a secret, in any case, whatever its value: strings,
// numbers and whole objects or arrays; codes that report an outcome stay.
TEST(MaskSecretMembers, NamesThatMarkASecretAtAnyDepth)
{
    const MaskCase cases[] = {
        {R"({"GatewayRegistrationCode":"Reg-Marker","gatewayid":"g"})", R"({"GatewayRegistrationCode":"***","gatewayid":"g"})"},
        {R"({"GatewayRegistrationCode":918273645091})", R"({"GatewayRegistrationCode":"***"})"},
        {R"({"data":{"code":-42.5e3,"guid":"g"}})", R"({"data":{"code":"***","guid":"g"}})"},
        {R"({"a":[{"b":{"WifiPassword":"p","ApiKey":7,"hubToken":"t","clientSecret":"s","CREDENTIAL":"c"}}]})",
         R"({"a":[{"b":{"WifiPassword":"***","ApiKey":"***","hubToken":"***","clientSecret":"***","CREDENTIAL":"***"}}]})"},
        {R"({"credentials":{"user":"u","pin":42},"next":1})", R"({"credentials":"***","next":1})"},
        {R"({"keys":["k1",{"x":"k2"}],"next":1})", R"({"keys":"***","next":1})"},
        {R"({"errorcode":3,"statuscode":"200","status":0})", R"({"errorcode":3,"statuscode":"200","status":0})"},
        {R"({"label":5,"name":"code"})", R"({"label":5,"name":"code"})"},
        // Outside any object too, as a log line quotes it.
        {R"(sent "code": 918273645091 to the device)", R"(sent "code": "***" to the device)"},
        // An object cut off by the end of the line closes there.
        {R"({"credential":{"user":"u")", R"({"credential":"***")"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(MaskSecretMembers(c.line), c.masked) << c.line;
        EXPECT_EQ(MaskSecretMembers(c.masked), c.masked) << c.masked;
    }
}

// The value of a parameter whose path (or name) ends in a word that marks a
// secret is masked wherever the object puts it; other parameters stay.
TEST(MaskSecretMembers, ValuesOfParametersWithASecretPath)
{
    const MaskCase cases[] = {
        {R"(set {"path":"/configuration/network/wifi/password","value":"Wifi-Marker"})",
         R"(set {"path":"/configuration/network/wifi/password","value":"***"})"},
        {R"(set {"value":918273645091,"format":"variant","path":"/a/b/PassWord"})",
         R"(set {"value":"***","format":"variant","path":"/a/b/PassWord"})"},
        {R"({"path":"/configuration/network/wifi/pass\u0077ord","value":"x"})",
         R"({"path":"/configuration/network/wifi/pass\u0077ord","value":"***"})"},
        {R"({"path":"\\gateway\\connectioninfo\\SasPrimaryKey\\","value":"k"})",
         R"({"path":"\\gateway\\connectioninfo\\SasPrimaryKey\\","value":"***"})"},
        {R"({"path":"/a/token/.","value":"t"})", R"({"path":"/a/token/.","value":"***"})"},
        {R"({"name":"password","value":"x","format":"string"})", R"({"name":"password","value":"***","format":"string"})"},
        {R"({"path":"/a/credential","value":{"user":"u","n":1}})", R"({"path":"/a/credential","value":"***"})"},
        // The cloud's set: only the entry with the secret path.
        {R"({"command":"set","data":{"deviceid":["g"],"request":[{"path":"/configuration/network/wifi/password","value":"x"},{"path":"/configuration/device/label","value":"y"}]}})",
         R"({"command":"set","data":{"deviceid":["g"],"request":[{"path":"/configuration/network/wifi/password","value":"***"},{"path":"/configuration/device/label","value":"y"}]}})"},
        // A path whose secret word is not its last, or a value naming one.
        {R"({"path":"/password/label","value":"x"})", R"({"path":"/password/label","value":"x"})"},
        {R"({"path":"/a/label","value":"/a/password"})", R"({"path":"/a/label","value":"/a/password"})"},
        // Literals carry nothing.
        {R"({"path":"/a/password","value":null})", R"({"path":"/a/password","value":null})"},
        // Cut off by the end of the line.
        {R"({"path":"/a/password","value":"x")", R"({"path":"/a/password","value":"***")"},
        {R"({"path":"/a/password","value":"x)", R"({"path":"/a/password","value":"x)"},
        // Brackets inside strings are text.
        {R"({"path":"/a/password","note":"} {","value":"x"})", R"({"path":"/a/password","note":"} {","value":"***"})"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(MaskSecretMembers(c.line), c.masked) << c.line;
        EXPECT_EQ(MaskSecretMembers(c.masked), c.masked) << c.masked;
    }
}

// Words that mark a secret only as whole words of a name, split at
// separators, case changes and digits; the same letters inside other words
// mark nothing.
TEST(MaskSecretMembers, WholeWordsOfANameMarkASecret)
{
    const MaskCase cases[] = {
        {R"(set {"path":"/configuration/network/wifi/psk","value":"Psk-Marker"})",
         R"(set {"path":"/configuration/network/wifi/psk","value":"***"})"},
        {R"({"authorization":"Bearer eyJhbGciOi","accept":"*/*"})", R"({"authorization":"***","accept":"*/*"})"},
        {R"({"pin":"1234","SimPin":5678,"PIN2":"9","wifiPsk":"k","PSKValue":"v"})",
         R"({"pin":"***","SimPin":"***","PIN2":"***","wifiPsk":"***","PSKValue":"***"})"},
        {R"({"pass_word":"a","Pass-Word":"b","pass word":"c","pass__word":"d","admin.pwd":"e"})",
         R"({"pass_word":"***","Pass-Word":"***","pass word":"***","pass__word":"***","admin.pwd":"***"})"},
        // The same letters inside other words mark nothing.
        {R"({"ping":1,"spinner":"s","mapping":"m","opinion":"o","bypass":"b","passthrough":"p","word":"w"})",
         R"({"ping":1,"spinner":"s","mapping":"m","opinion":"o","bypass":"b","passthrough":"p","word":"w"})"},
        {R"({"author":"a","sessions":2,"hotplug":"h","credit":1,"pinout":"p","authority":"x"})",
         R"({"author":"a","sessions":2,"hotplug":"h","credit":1,"pinout":"p","authority":"x"})"},
        {R"({"path":"/configuration/device/pinout","value":"x"})", R"({"path":"/configuration/device/pinout","value":"x"})"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(MaskSecretMembers(c.line), c.masked) << c.line;
        EXPECT_EQ(MaskSecretMembers(c.masked), c.masked) << c.masked;
    }
}

// The forms an attacker's message took past the masking before: more names
// of secrets, credential headers and bearer tokens in free text, JSON texts
// after a prefix, deep in strings or with escaped brackets, and a value
// beside a member that names a secret parameter.
TEST(MaskSecretMembers, WiderNamesHeadersAndTextsInStrings)
{
    const MaskCase cases[] = {
        // Names of secrets, whole words or anywhere.
        {R"({"pass":"p1","auth":"Bearer abc","cookie":"sid=1","sessionid":"s1","bearer":"b1"})",
         R"({"pass":"***","auth":"***","cookie":"***","sessionid":"***","bearer":"***"})"},
        {R"({"creds":{"u":"x"},"otp":123456,"pins":[1,2],"cred":"c","SessionId":"s","sessionCookie":"k"})",
         R"({"creds":"***","otp":"***","pins":"***","cred":"***","SessionId":"***","sessionCookie":"***"})"},
        {R"({"X-Auth":"a","auth_header":"h","totp":"1","Set-Cookie":"c=1"})",
         R"({"X-Auth":"***","auth_header":"***","totp":"***","Set-Cookie":"***"})"},
        // Credential headers and bearer tokens in free text.
        {R"({"headers":"Authorization: Bearer eyJhbGciOiJIUzI1NiJ9.e30"})", R"({"headers":"Authorization: ***"})"},
        {R"({"headers":"Host: h\r\nProxy-Authorization: Basic dXNlcjpwdw==\r\nAccept: */*"})",
         R"({"headers":"Host: h\r\nProxy-Authorization: ***\r\nAccept: */*"})"},
        {"GET / HTTP/1.1\r\nCookie: sid=31d4d96e407aad42; lang=en\r\n", "GET / HTTP/1.1\r\nCookie: ***\r\n"},
        {"sent with bearer eyJhbGciOiJIUzI1NiJ9 to the hub", "sent with bearer *** to the hub"},
        {"the bearer of it, authorization failed", "the bearer of it, authorization failed"},
        // A JSON text after a prefix, and one whose bracket is an escape.
        {R"({"msg":"request was {\"password\":\"Pw-Marker\"}"})", R"({"msg":"request was {\"password\":\"***\"}"})"},
        {R"({"msg":"\u007b\"token\":\"T-Marker\"}"})", R"({"msg":"{\"token\":\"***\"}"})"},
        // The value beside a member that names a secret parameter.
        {R"({"parameter":"/configuration/network/wifi/password","value":"Wifi-Marker"})",
         R"({"parameter":"/configuration/network/wifi/password","value":"***"})"},
        {R"({"param":"/a/b/SasToken","values":["t1","t2"]})", R"({"param":"/a/b/SasToken","values":"***"})"},
        {R"({"parameter":"/configuration/device/label","value":"shown"})",
         R"({"parameter":"/configuration/device/label","value":"shown"})"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(MaskSecretMembers(c.line), c.masked) << c.line;
        EXPECT_EQ(MaskSecretMembers(c.masked), c.masked) << c.masked;
    }
    // A member held in a string held in a string, five and twelve levels
    // deep: its value is masked wherever it stands.
    for (const int levels : {5, 12}) {
        std::string text = R"({"pin":"Pin-Marker"})";
        for (int level = 0; level < levels; ++level) {
            std::string quoted;
            for (const char ch : text) {
                if (ch == '"' || ch == '\\')
                    quoted.push_back('\\');
                quoted.push_back(ch);
            }
            text = R"({"data":")" + quoted + R"("})";
        }
        const std::string masked = MaskSecretMembers(text);
        EXPECT_EQ(masked.find("Pin-Marker"), std::string::npos) << levels << " levels: " << masked;
        EXPECT_EQ(MaskSecretMembers(masked), masked);
    }
}

// A JSON text held in a string is masked as JSON, a few levels deep; a
// string whose text hides nothing stays as it was written.
TEST(MaskSecretMembers, JsonTextsInsideStringsAreMaskedAsJson)
{
    const MaskCase cases[] = {
        {R"({"data":"{\"password\":\"Pw-Marker\",\"n\":1}"})", R"({"data":"{\"password\":\"***\",\"n\":1}"})"},
        {R"({"data":" [ {\"path\":\"/a/wifi/psk\",\"value\":\"k\"} ]"})",
         R"({"data":" [ {\"path\":\"/a/wifi/psk\",\"value\":\"***\"} ]"})"},
        // Two levels: the escapes of the inner text doubled.
        {R"({"a":"{\"b\":\"{\\\"token\\\":\\\"t\\\"}\"}"})", R"({"a":"{\"b\":\"{\\\"token\\\":\\\"***\\\"}\"}"})"},
        // Outside any object, as a log line quotes it; the escapes of the
        // text inside are kept.
        {R"(reply "{\"pin\":\"1\",\"note\":\"caf\\u00e9\\n\"}" sent)",
         R"(reply "{\"pin\":\"***\",\"note\":\"caf\\u00e9\\n\"}" sent)"},
        // Nothing secret, or no JSON string: as written; a member without
        // brackets around it is masked as it would be on a line of its own.
        {R"({"data":"{\"label\":\"a\\/b\"}"})", R"({"data":"{\"label\":\"a\\/b\"}"})"},
        {R"({"data":"{\"password\":\"x\" \q"})", R"({"data":"{\"password\":\"x\" \q"})"},
        {R"({"data":"\"password\":\"x\""})", R"({"data":"\"password\":\"***\""})"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(MaskSecretMembers(c.line), c.masked) << c.line;
        EXPECT_EQ(MaskSecretMembers(c.masked), c.masked) << c.masked;
    }
    // Nested deeper than the levels followed, up to half the line cap:
    // masking what was masked still changes nothing.
    std::string deep = R"({"code":"c"})";
    while (deep.size() < 512 * 1024) {
        std::string quoted;
        for (const char ch : deep) {
            if (ch == '"' || ch == '\\')
                quoted.push_back('\\');
            quoted.push_back(ch);
        }
        deep = R"({"a":")" + quoted + R"("})";
    }
    const std::string masked = MaskSecretMembers(deep);
    EXPECT_EQ(MaskSecretMembers(masked), masked);
}

// One masking can bring out a member that the one before did not see: a
// name too long to be looked at holds a connection string whose key the URL
// masking shortens, and the name that is left holds "token". Masking until
// the line stays as it is hides its value; masking twice changes nothing.
TEST(MaskSecretMembers, AMaskedValueThatBringsOutAMemberIsMaskedToo)
{
    const std::string line = "\"SharedAccessKey=" + std::string(120, 'A') + "&token\":\"Token-Marker\"";
    const std::string masked = MaskSecretMembers(line);
    EXPECT_EQ(masked, "\"SharedAccessKey=***&token\":\"***\"");
    EXPECT_EQ(MaskSecretMembers(masked), masked);
}

// Deep and long structures cost their length: no recursion, each byte read
// a bounded number of times.
TEST(MaskSecretMembers, DeepStructuresUpToTheLineCapAreWalkedWithoutRecursion)
{
    const std::size_t cap = 1024 * 1024;
    std::string deep = R"({"path":"/a/password","value":)";
    const std::size_t depth = (cap - 64) / 2;
    deep += std::string(depth, '[') + std::string(depth, ']') + "}";
    EXPECT_EQ(MaskSecretMembers(deep), R"({"path":"/a/password","value":"***"})");
    std::string open(cap, '{');
    EXPECT_EQ(MaskSecretMembers(open), open);
}

} // namespace
