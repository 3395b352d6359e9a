/*
 * Checks the command word table against three other sources: the factory map, the golden lines and
 * lists of words written out by hand. The lookups must return the table's own rows, and each row's
 * factory must build a message that reads its golden lines back to a stable text. The owner, gate
 * and transfer tests compare whole sets, so a word that is missing and a word that is extra both
 * show. Adding, moving or removing a word therefore means changing the expected lists here along
 * with the table.
 */
#include "messages/CommandWords.h"

#include "messages/Message.h"
#include "messages/MessageFactoryMap.h"
#include "protocol/messages/testsupport/GoldenLines.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <vector>

using namespace Quintrel;

namespace {

// keep is a plain function pointer, so the lambdas passed in cannot capture anything. The result
// is a set, which lets the expected words be listed in any order.
std::set<std::string> WordsWhere(bool (*keep)(const CommandWord&))
{
    std::set<std::string> out;
    for (const CommandWord& row : CommandWords::All())
        if (keep(row))
            out.emplace(row.word);
    return out;
}

// Reads line (as written, without its line feed) into a fresh message of
// the row's class and writes it again.
std::string ReadAndWriteAgain(const CommandWord& row, const std::string& line, bool request)
{
    // A reply such as "@disco {...}" loses its "@" and splits at the first space into the word
    // "disco" and the body "{...}". Without a space, find gives npos, so the whole rest is the
    // word and the body is empty.
    std::string rest = line;
    if (!request && !rest.empty() && rest[0] == '@')
        rest.erase(0, 1);
    const auto space = rest.find(' ');
    // EXPECT rather than ASSERT, because a fatal assertion can only be used in a function
    // returning void. A wrong word is reported and the reading goes on.
    EXPECT_EQ(rest.substr(0, space), row.word) << line;
    const std::string body = space == std::string::npos ? "" : rest.substr(space + 1);
    std::unique_ptr<Message> again(row.create());
    if (!again)
        return "(no message)";
    again->SetIsReply(!request);
    // A refusal comes back as text starting with "(", which can never match the expected word
    // prefix, so the caller's check fails and prints the reason.
    std::string error;
    if (!again->FromNetworkFormat(request, body, error))
        return "(refused: " + error + ")";
    return again->ToNetworkFormat(request);
}

} // namespace

TEST(CommandWords, RowsAreUniqueAndInByteOrder)
{
    const auto rows = CommandWords::All();
    // Stops the test on a wrong count. The same 42 is the sum of the words listed by owner further
    // down.
    ASSERT_EQ(rows.size(), 42u);
    // A strict less-than between neighbours proves both rules at once: a duplicate would compare
    // equal and fail like a misplaced word.
    for (std::size_t i = 1; i < rows.size(); ++i)
        EXPECT_LT(rows[i - 1].word, rows[i].word) << rows[i].word;
    for (const CommandWord& row : rows) {
        // Compares addresses, not contents: All() has to give a view of the very rows that Find
        // searches, and a copy of the table would fail here.
        EXPECT_EQ(CommandWords::Find(row.word), &row) << row.word;
        EXPECT_NE(row.create, nullptr) << row.word;
    }
    // Near misses in case, prefix and trailing space, then places a search can end: "a" sorts
    // before the first word, "zzz" after the last, and "unrecognized" between "subscribepoll" and
    // "unsublog".
    for (const char* word : {"", "Disco", "@disco", "disco ", "a", "zzz", "unrecognized"})
        EXPECT_EQ(CommandWords::Find(word), nullptr) << word;
}

TEST(CommandWords, EveryWordBuildsItsClassAndReadsBack)
{
    for (const CommandWord& row : CommandWords::All()) {
        std::unique_ptr<Message> m(row.create());
        // Fatal, since the next line dereferences the message.
        ASSERT_NE(m, nullptr) << row.word;
        EXPECT_EQ(m->CommandName(), row.word);
        EXPECT_EQ(MessageFactoryMap::Find(std::string(row.word)), row.create) << row.word;
        // Every golden line the class writes reads back into a fresh message
        // of the word; what that writes reads back to itself (a line may
        // drop an empty member on the way, never more).
        for (const auto& c : QuintrelGolden::WriteCases()) {
            // An empty golden line stands for a message that writes nothing, so there is no word
            // or body to read back.
            if (row.word != c.word || std::strlen(c.line) == 0)
                continue;
            const std::string once = ReadAndWriteAgain(row, c.line, c.request);
            // rfind with position 0 gives 0 only when the text starts with the prefix, here
            // "disco" for a request and "@disco" for a reply.
            EXPECT_EQ(once.rfind(c.request ? std::string(row.word) : "@" + std::string(row.word), 0), 0u)
                << c.line << " -> " << once;
            // The second pass starts from our own output, so nothing may change any more.
            EXPECT_EQ(ReadAndWriteAgain(row, once, c.request), once) << c.line;
        }
    }
    // Each table word was found in the map above, so equal sizes mean that the map holds no
    // further words.
    EXPECT_EQ(MessageFactoryMap::Map().size(), CommandWords::All().size());
}

// The owners as they were before the table: each service listed its own
// words. Written out so that a moved word is seen here.
TEST(CommandWords, EachWordHasTheOwnerItHad)
{
    struct Owned {
        WordOwner owner;
        std::set<std::string> mapped;   // in the owner's word map
        std::set<std::string> unmapped; // taken in directly
    };
    const std::vector<Owned> expected = {
        {WordOwner::Engine, {"error"}, {}},
        {WordOwner::ListRouter, {"list"}, {}},
        {WordOwner::Discovery,
         {"authenticate", "disco", "goodbye", "identify", "locate", "reboot", "senddisco", "setverificationcode",
          "starttls"},
         {}},
        {WordOwner::Subscriptions,
         {"log", "poll", "publish", "sublog", "subscribe", "subscribepoll", "unsublog", "unsubscribe",
          "unsubscribepoll"},
         {}},
        {WordOwner::EventSubscriptions, {"event", "subscribeevent", "unsubscribeevent"}, {}},
        {WordOwner::FolderNavigator, {"cd", "ls", "rls"}, {}},
        {WordOwner::FolderModification, {"get", "set"}, {}},
        {WordOwner::DeviceState, {"getdevicestate", "getpresetinfo", "setip"}, {}},
        {WordOwner::CommandInterface, {"exec"}, {}},
        {WordOwner::FileTransfer,
         {"deletefile", "freespace", "fwupdate", "listfiles", "mkdir", "rmdir"},
         {"block", "cancelputfile", "getfile", "putfile"}},
    };
    std::size_t total = 0;
    for (const Owned& o : expected) {
        // Both sets are compared even when one is expected to be empty, so a word that only
        // changes its inWordMap flag fails in both.
        std::set<std::string> mapped, unmapped;
        for (const CommandWord& row : CommandWords::All())
            if (row.owner == o.owner)
                (row.inWordMap ? mapped : unmapped).emplace(row.word);
        EXPECT_EQ(mapped, o.mapped) << static_cast<int>(o.owner);
        EXPECT_EQ(unmapped, o.unmapped) << static_cast<int>(o.owner);
        total += o.mapped.size() + o.unmapped.size();
    }
    // Catches a row whose owner is not listed above, which the loop would never look at:
    // 1+1+9+9+3+3+2+3+1+10 makes 42.
    EXPECT_EQ(total, CommandWords::All().size());
}

// The sets the engine's dispatch checks held before they were read from the
// table.
TEST(CommandWords, GateAndTransferSetsAreTheOldOnes)
{
    // gateExempt is a set of bits, so one word can be exempt in both ways: "disco" is in this set
    // and in the next.
    EXPECT_EQ(WordsWhere([](const CommandWord& r) { return (r.gateExempt & GateExemptOnConnection) != 0; }),
              (std::set<std::string>{"authenticate", "disco", "setverificationcode", "starttls"}));
    EXPECT_EQ(WordsWhere([](const CommandWord& r) { return (r.gateExempt & GateExemptAsDatagram) != 0; }),
              (std::set<std::string>{"disco", "identify", "locate", "senddisco"}));
    // Nine of the ten words owned by FileTransfer. "fwupdate" has the same owner but is not
    // transfer routed, so the flag cannot be derived from the owner.
    EXPECT_EQ(WordsWhere([](const CommandWord& r) { return r.transferRouted; }),
              (std::set<std::string>{"block", "putfile", "getfile", "cancelputfile", "deletefile", "freespace",
                                     "listfiles", "mkdir", "rmdir"}));
    // The lookups by word must give the same answer as the fields of the row.
    for (const CommandWord& row : CommandWords::All()) {
        EXPECT_EQ(CommandWords::PassesGateUnauthenticated(row.word, GateExemptOnConnection),
                  (row.gateExempt & GateExemptOnConnection) != 0)
            << row.word;
        EXPECT_EQ(CommandWords::PassesGateUnauthenticated(row.word, GateExemptAsDatagram),
                  (row.gateExempt & GateExemptAsDatagram) != 0)
            << row.word;
        EXPECT_EQ(CommandWords::IsTransferRouted(row.word), row.transferRouted) << row.word;
    }
    // Exact words only: no case folding, no "@", no unknown word.
    for (const char* word : {"Disco", "@disco", "DISCO", "Block", "@block", "", "unrecognized"}) {
        EXPECT_FALSE(CommandWords::PassesGateUnauthenticated(word, GateExemptOnConnection)) << word;
        EXPECT_FALSE(CommandWords::PassesGateUnauthenticated(word, GateExemptAsDatagram)) << word;
        EXPECT_FALSE(CommandWords::IsTransferRouted(word)) << word;
    }
}
