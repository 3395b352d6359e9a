/*
 * Feeds one byte string as a path to the path utilities and to two consoles, and checks that their
 * answers agree. The utilities' classification is first compared with the outcome of a parameter
 * lookup; then each console resolves the text, its chain of elements is checked, and the last
 * element is listed and read. The fixture is shared by all calls in the process, while utilities
 * and consoles are made anew for each input.
 */
#include "Console/testsupport/ResolveEveryPath.h"

#include "Console/ConsoleException.h"
#include "Console/QuintrelPathUtils.h"
#include "Console/testsupport/ConsoleFixture.h"

#include <cstdlib>
#include <string>
#include <typeinfo>

namespace XModel::testsupport {

namespace {

// The chain starts at the path's first element and each element's parent
// is the one before it.
void checkChain(const ConsolePath& path)
{
    REPLAY_REQUIRE(!path.empty());
    for (std::size_t i = 0; i < path.size(); ++i)
        REPLAY_REQUIRE(path.elements()[i]->getParent() == (i == 0 ? nullptr : path.elements()[i - 1]));
}

// Lists and reads what the path ends at; the model's refusals are fine.
void exercise(ConsolePathElement& last)
{
    std::vector<std::string> names;
    std::vector<std::string> values;
    try {
        last.list(names, values);
    } catch (const XModelException&) {
        return;
    }
    // Names and values are read in pairs by index, so the two lists must match in length.
    REPLAY_REQUIRE(names.size() == values.size());
    std::string text;
    try {
        last.getValueText("ref", false, text, "");
    } catch (const XModelException&) {
    }
}

void resolveWith(Console& console, const std::string& text)
{
    ConsolePath path;
    try {
        console.resolvePath(text, path);
    } catch (const XModelException&) {
        // A refused path may leave the elements resolved so far, and even that partial chain must
        // have sound parent links.
        if (!path.empty())
            checkChain(path);
        return;
    }
    checkChain(path);
    exercise(path.last());
    inputTaken();
}

} // namespace

int resolveEveryPath(const std::uint8_t* data, std::size_t size, Replay* replay)
{
    const ReplayScope scope(replay);
    if (size > kConsolePathCap)
        size = kConsolePathCap;
    // Made on the first call and never destroyed, so inputs don't pay for building a model each
    // time.
    static ConsoleFixture* fixture = new ConsoleFixture();
    const std::string text(reinterpret_cast<const char*>(data), size);

    QuintrelPathUtils utils(fixture->device);
    const int kind = utils.getPathKind(text);
    REPLAY_REQUIRE(kind >= 0 && kind <= 3);
    try {
        // The lookup's three outcomes pin down the kind: success requires 2, a bad_cast requires
        // anything but 2, and a refusal by the model requires 0.
        ParameterBase& p = utils.findParameter(text);
        REPLAY_REQUIRE(kind == 2 && p.getOwner() != nullptr);
    } catch (const std::bad_cast&) {
        REPLAY_REQUIRE(kind != 2);
    } catch (const XModelException&) {
        REPLAY_REQUIRE(kind == 0);
    }
    resolveWith(utils.console(), text);

    Console base(fixture->model(), false);
    base.setOption(ConsoleOptionDeviceList | ConsoleOptionMemberFolders | ConsoleOptionValueViews |
                       ConsoleOptionDeviceAbstractions | ConsoleOptionShowDisabled,
                   false);
    // The low five bits of the first byte select the options, so 0x25 gives 5; empty input uses 6.
    // The options named above are switched off first, so the selection does not add to defaults.
    base.setOption(size > 0 ? data[0] & 0x1F : 6, true);
    resolveWith(base, text);
    return 0;
}

} // namespace XModel::testsupport
