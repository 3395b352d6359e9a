/*
 * Supplies the names that tests give to the linking storage, refused ones with their expected
 * messages and accepted ones at the limits. Long names are built by repetition, so their byte
 * lengths follow from the counts.
 */
#include "linking/testsupport/LinkNames.h"

namespace XModel::testsupport {

std::string repeatedText(const std::string& piece, int count)
{
    // A count of zero or less gives an empty text.
    std::string text;
    for (int i = 0; i < count; ++i)
        text += piece;
    return text;
}

namespace {
const std::string kEuro = "\xe2\x82\xac";
const std::string kFourBytes = "\xf0\x9f\x8e\x9b";
} // namespace

const std::vector<RefusedLinkName>& refusedLinkNames()
{
    // Built once, at the first call. The NUL entry gives its length, 3, since a plain C text would
    // end after "a". Of the 86 three-byte characters, 258 bytes, 21 are shown: they make 63 bytes,
    // and one more would reach 66, past 64.
    static const std::vector<RefusedLinkName> names = {
        {"", "", "it is empty"},
        {".", ".", "it names a folder, not an entry of one"},
        {"..", "..", "it names a folder, not an entry of one"},
        {".metadata", ".metadata", "it is the name of the group's own record"},
        {"a/b", "a/b", "it holds \"/\""},
        {"a\\b", "a\\b", "it holds \"\\\""},
        {std::string("a\0b", 3), "a\\x00b", "it holds a NUL byte"},
        {std::string(256, 'n'), std::string(64, 'n') + "...",
         "it is 256 bytes long, and a file name holds at most 255"},
        {std::string(1000, 'n'), std::string(64, 'n') + "...",
         "it is 1000 bytes long, and a file name holds at most 255"},
        // Cut before the character that would run past 64 bytes.
        {repeatedText(kEuro, 86), repeatedText(kEuro, 21) + "...",
         "it is 258 bytes long, and a file name holds at most 255"},
        {".~staged", ".~staged", "it begins with \".~\", which the storage keeps for its own copies"},
        {".~", ".~", "it begins with \".~\", which the storage keeps for its own copies"},
        {"a*", "a*", "it ends with \"*\", which the storage reads as a listing"},
        {"\xc0\xae\xc0\xae", "\\xc0\\xae\\xc0\\xae", "it is not valid UTF-8"},
        {"\xff\xfe", "\\xff\\xfe", "it is not valid UTF-8"},
        {"a\xed\xa0\x80", "a\\xed\\xa0\\x80", "it is not valid UTF-8"},
    };
    return names;
}

const std::vector<std::string>& edgeLinkNames()
{
    // The first three are each 255 bytes: 255 times 1, 85 times 3, and 63 times 4 plus 3.
    static const std::vector<std::string> names = {
        std::string(255, 'n'), repeatedText(kEuro, 85), repeatedText(kFourBytes, 63) + "abc",
        "a.~b", "~.", "*a", "...", ".metadata2", "\xc3\xa9t\xc3\xa9", "x",
    };
    return names;
}

} // namespace XModel::testsupport
