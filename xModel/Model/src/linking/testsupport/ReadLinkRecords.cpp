/*
 * Feeds arbitrary bytes to the readers of the link records and requires that whatever they accept
 * survives being written and read again. The input is split for a group and a link inside it, then
 * used whole for an object link and a sync document. Text that a reader refuses is a normal
 * outcome and ends that part; a broken round trip trips REPLAY_REQUIRE.
 */
#include "linking/testsupport/ReadLinkRecords.h"

#include "Console/testsupport/ConsoleFixture.h"
#include "linking/LinkRecords.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <string>

namespace XModel::testsupport {
namespace {

ModelRoot* linkRecordsRoot()
{
    // Made at the first call and shared by all later ones, so every record here has the same root.
    static ConsoleFixture fixture;
    return &fixture.device;
}

// Compares floats by their bits: a NaN equals itself, which it would not with ==, and 0 differs
// from -0.
std::uint32_t bitsOf(float f)
{
    std::uint32_t bits = 0;
    std::memcpy(&bits, &f, sizeof bits);
    return bits;
}

struct MemberState {
    std::uint32_t offsetBits;
    bool enabled;
    bool readOnly;
    bool operator==(const MemberState&) const = default;
};

// A copy by path, independent of the order of the members, that stays usable after the link is
// read anew.
std::map<std::string, MemberState> membersOf(const ParameterLink& link)
{
    std::map<std::string, MemberState> out;
    for (const LinkGroupParameter* p : link.members())
        out[p->path] = {bitsOf(p->offset), p->enabled, p->readOnly};
    return out;
}

// The group read back from its own text, or null when it did not read.
std::unique_ptr<LinkGroup> readGroup(const std::string& text, bool drop)
{
    auto group = std::make_unique<LinkGroup>(linkRecordsRoot(), "", false);
    group->setJson(text);
    if (!group->fromJson(drop))
        return nullptr;
    // A group that was read must have a name that the storage can keep.
    REPLAY_REQUIRE(isStorableLinkName(group->name()));
    group->toJson();
    LinkGroup back(linkRecordsRoot(), "", false);
    back.setJson(group->json());
    // Read with drop off, even if the first reading had it on: what toJson wrote must need no
    // leniency.
    REPLAY_REQUIRE(back.fromJson(false));
    REPLAY_REQUIRE(!back.isDirty());
    back.toJson();
    REPLAY_REQUIRE(back.json() == group->json());
    REPLAY_REQUIRE(back.parameters().size() == group->parameters().size());
    REPLAY_REQUIRE(back.links().size() == group->links().size());
    REPLAY_REQUIRE(back.isUnidirectional() == group->isUnidirectional());
    // Kept because the rename below changes the group's text; it is put back before the group is
    // returned.
    const std::string saved = group->json();
    group->renamePath("/Mixer", "/Desk");
    LinkGroup moved(linkRecordsRoot(), "", false);
    moved.setJson(group->json());
    // The renamed paths no longer resolve, but the text stays a record.
    REPLAY_REQUIRE(moved.fromJson(true));
    group->setJson(saved);
    return group;
}

void readLink(LinkGroup& group, const std::string& text, bool drop)
{
    if (!group.addLink("fuzz", false))
        return;
    ParameterLink& link = *group.findLink("fuzz");
    link.setJson(text);
    if (!link.fromJson(drop)) {
        group.removeLink("fuzz");
        return;
    }
    for (const LinkGroupParameter* p : link.members())
        REPLAY_REQUIRE(p->link == &link);
    // Allows -1 to 1 in a unidirectional group and -1 to 5 in any other.
    REPLAY_REQUIRE(link.type() >= -1 && link.type() < (group.isUnidirectional() ? 2 : 6));
    link.toJson();
    const std::string written = link.json();
    // Taken before the link reads its own text, to compare the members afterwards.
    const auto before = membersOf(link);
    const std::int32_t type = link.type();
    const bool enabled = link.isEnabled();
    link.setJson(written);
    REPLAY_REQUIRE(link.fromJson(false));
    REPLAY_REQUIRE(membersOf(link) == before);
    REPLAY_REQUIRE(link.type() == type);
    REPLAY_REQUIRE(link.isEnabled() == enabled);
    link.toJson();
    REPLAY_REQUIRE(link.json() == written);
    inputTaken();
    group.removeLink("fuzz");
    // After the removal no parameter may still point to the link that is gone.
    for (const auto& [path, p] : group.parameters())
        REPLAY_REQUIRE(p->link == nullptr);
}

void readObjectLink(const std::string& text)
{
    // Both ways of reading are tried, each with a new link, so the first leaves nothing behind for
    // the second.
    for (const bool drop : {false, true}) {
        ObjectLink link(linkRecordsRoot(), "");
        link.setJson(text);
        if (!link.fromJson(drop))
            continue;
        REPLAY_REQUIRE(link.type() == -1 || link.type() == 0);
        link.toJson();
        ObjectLink back(linkRecordsRoot(), "");
        back.setJson(link.json());
        REPLAY_REQUIRE(back.fromJson(false));
        REPLAY_REQUIRE(back.objects() == link.objects());
        REPLAY_REQUIRE(back.type() == link.type());
        back.toJson();
        REPLAY_REQUIRE(back.json() == link.json());
        inputTaken();
    }
}

void readSyncDocument(const std::string& text)
{
    LinkingSyncDocument document;
    if (!document.parse(text))
        return;
    std::string written;
    // A document that was parsed must also be writable, and its text must parse and give the same
    // text again.
    REPLAY_REQUIRE(document.write(written));
    LinkingSyncDocument back;
    REPLAY_REQUIRE(back.parse(written));
    std::string again;
    back.write(again);
    REPLAY_REQUIRE(again == written);
    REPLAY_REQUIRE(back.groups().size() == document.groups().size());
    REPLAY_REQUIRE(back.objectLinks() == document.objectLinks());
    inputTaken();
}

} // namespace

int readLinkRecords(const std::uint8_t* data, std::size_t size, Replay* replay)
{
    const ReplayScope scope(replay);
    // Null data counts as empty input, and bytes beyond kLinkRecordsCap are left out.
    const std::string input = data == nullptr ? std::string()
                                              : std::string(reinterpret_cast<const char*>(data),
                                                            std::min(size, kLinkRecordsCap));
    // The first NUL divides the input: "ab", NUL, "cd" gives the group "ab" and the link "cd".
    // Without one, all of it is the group's and the link text is empty.
    const std::size_t cut = input.find('\0');
    const std::string groupText = input.substr(0, cut);
    const std::string linkText = cut == std::string::npos ? std::string() : input.substr(cut + 1);
    for (const bool drop : {false, true}) {
        std::unique_ptr<LinkGroup> group = readGroup(groupText, drop);
        if (group == nullptr)
            continue;
        inputTaken();
        readLink(*group, linkText, drop);
    }
    // These two get the whole input, with any NUL in it.
    readObjectLink(input);
    readSyncDocument(input);
    return 0;
}

} // namespace XModel::testsupport
