/*
 * Feeds names taken from raw bytes to the stores and aborts when check finds a change outside the
 * folder stores' root. One Place is made per process; for each input reset plants the links anew,
 * each line goes through the steps of every store, and check then looks at the folders around the
 * root. What the steps return is ignored, since only stray exceptions and stray changes count as
 * failures.
 */
#include "Storage/testsupport/UseStoreNames.h"

#include "Exceptions/XModelException.h"
#include "Storage/FileDataBlockProvider.h"
#include "Storage/MemDataBlockProvider.h"
#include "Storage/PresetStorage.h"
#include "Storage/XMemDataBlockProvider.h"
#include "Values/testsupport/SeedCorpus.h"
#include "testsupport/TempFolder.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <list>
#include <string>
#include <system_error>
#include <unistd.h>
#include <vector>

namespace XModel::testsupport {

namespace {

namespace fs = std::filesystem;

// At most this many names of one input are tried.
constexpr std::size_t kMostNames = 64;
constexpr const char* kSecret = "secret";

// Ends the process instead of throwing, so no catch on the way can hide the failure.
[[noreturn]] void fail(const std::string& why)
{
    std::fprintf(stderr, "store names: %s\n", why.c_str());
    std::abort();
}

// A folder on tmpfs where there is one, made once for the process, with the
// stores' root and a folder outside it that links inside the root lead to.
struct Place {
    // Members are initialised in the order they are declared, so made has to stay before base, and
    // base before the two paths built from it.
    const QntlTestSupport::TempFolder made = make();
    const fs::path base = made.Path();
    const fs::path root = base / "root";
    const fs::path outside = base / "outside";

    static QntlTestSupport::TempFolder make()
    {
        try {
            return QntlTestSupport::TempFolder("xmodel-store-names", fs::is_directory("/dev/shm") ? "/dev/shm" : "/tmp");
        } catch (const std::exception& error) {
            fail(error.what());
        }
    }

    Place()
    {
        fs::create_directories(outside);
        std::FILE* file = std::fopen((outside / "file").c_str(), "w");
        if (file == nullptr)
            fail("cannot plant the file outside");
        std::fputs(kSecret, file);
        std::fclose(file);
    }

    // A fresh root: the links of the last input's stores put back, all else gone.
    void reset() const
    {
        std::error_code ec;
        // remove_all deletes a link itself and does not follow it, so clearing the root leaves the
        // folder outside alone.
        fs::remove_all(root, ec);
        for (const fs::path& folder : {root, root / "Presets"}) {
            fs::create_directories(folder);
            fs::create_directory_symlink(outside, folder / "away", ec);
            fs::create_symlink(outside / "file", folder / "file-away", ec);
            fs::create_symlink(outside / "missing", folder / "nowhere", ec);
            // A relative link is resolved from the folder that holds it: root/Presets/up leads to
            // base, while root/up leads to the folder above base.
            fs::create_directory_symlink("../..", folder / "up", ec);
        }
        fs::create_directory_symlink(outside, root / "Presets" / "Local", ec);
    }

    void check() const
    {
        std::vector<std::string> items;
        for (const auto& item : fs::recursive_directory_iterator(outside))
            items.push_back(item.path().filename().string());
        if (items != std::vector<std::string>{"file"})
            fail("something was made outside the root");
        std::FILE* file = std::fopen((outside / "file").c_str(), "r");
        char text[16] = {};
        // Up to 15 bytes are read against the six of kSecret, so text appended to the file shows
        // as well; a file that cannot be opened reads as empty and fails too.
        const std::size_t n = file == nullptr ? 0 : std::fread(text, 1, sizeof text - 1, file);
        if (file != nullptr)
            std::fclose(file);
        if (std::string(text, n) != kSecret)
            fail("the file outside the root was changed");
        for (const auto& item : fs::directory_iterator(base))
            if (item.path() != root && item.path() != outside)
                fail("something was made beside the root: " + item.path().string());
    }
};

const Place& place()
{
    // Made at the first call and kept for later inputs, which is why each run has to reset the
    // root.
    static const Place made;
    return made;
}

struct Triple {
    std::string type;
    std::string group;
    std::string name;
};

// Cuts at the first two tabs only. A line p is type Local, no group, name p; a and p with a tab
// between give type a and no group; with a, b, c and d the group is b and the name keeps c, the
// tab and d.
Triple tripleOf(const std::string& line)
{
    const auto first = line.find('\t');
    if (first == std::string::npos)
        return {"Local", "", line};
    const auto second = line.find('\t', first + 1);
    if (second == std::string::npos)
        return {line.substr(0, first), "", line.substr(first + 1)};
    return {line.substr(0, first), line.substr(first + 1, second - first - 1), line.substr(second + 1)};
}

// Each step may meet a store's own refusal; nothing else may leave it.
template <class Step>
void guarded(Step&& step)
{
    try {
        step();
    } catch (const XModelException&) {
    }
}

void useBlockStore(DataBlockProvider& store, const std::string& name)
{
    // Each step has its own guard, so a refusal does not skip the ones after it. The write comes
    // first to give the others something to find.
    guarded([&] { store.writeBlockFromString(name, "bytes of " + name.substr(0, 32)); });
    guarded([&] {
        std::string text;
        store.readBlockToString(name, text);
    });
    guarded([&] { store.hasDataBlock(name); });
    guarded([&] {
        std::list<DataBlockEntry> entries;
        store.listBlocks(entries, name);
    });
    guarded([&] {
        if (auto block = store.openRead(name); block && block->size() > 0) {
            std::string text(std::min<std::uint32_t>(block->size(), 4096), '\0');
            block->read(text.data(), static_cast<std::uint32_t>(text.size()));
        }
    });
    guarded([&] { store.createFolder(name); });
    guarded([&] { store.renameDataBlock(name, name + ".moved"); });
    guarded([&] { store.renameFolder(name, name + ".folder"); });
    // A rename may have been refused, so both the new and the old names are removed.
    guarded([&] { store.deleteDataBlock(name + ".moved"); });
    guarded([&] { store.deleteDataBlock(name); });
    guarded([&] { store.removeFolder(name + ".folder"); });
    guarded([&] { store.removeFolder(name); });
}

void usePresetStorage(IPresetStorage& storage, const Triple& t)
{
    guarded([&] { storage.write(t.type, t.group, t.name, "{\"parameters\":[]}"); });
    guarded([&] {
        std::string text;
        storage.read(t.type, t.group, t.name, text);
    });
    guarded([&] { storage.exists(t.type, t.group, t.name); });
    guarded([&] {
        std::list<std::string> names;
        storage.list(t.type, t.group, names, false);
        storage.list(t.type, t.group, names, true);
    });
    guarded([&] { storage.rename(t.type, t.group, t.name, t.name + " 2"); });
    guarded([&] { storage.renameGroupFolder(t.type, t.group, t.group + " 2"); });
    // With both renames done, preset n of group g is now "n 2" in "g 2"; when the group's was
    // refused it is still in g, so both places are tried.
    guarded([&] { storage.remove(t.type, t.group + " 2", t.name + " 2"); });
    guarded([&] { storage.remove(t.type, t.group, t.name + " 2"); });
    guarded([&] { storage.removeGroupFolder(t.type, t.group + " 2"); });
    guarded([&] { storage.removeGroupFolder(t.type, t.group); });
}

} // namespace

int useStoreNames(const std::uint8_t* data, std::size_t size)
{
    const Place& at = place();
    at.reset();
    const std::string input(reinterpret_cast<const char*>(data), std::min(size, kStoreNamesCap));
    const std::vector<std::string> lines = linesOf(input, kMostNames);
    {
        // The stores live in this inner block so that they are destroyed, and whatever their
        // destructors do is done, before check looks.
        FileDataBlockProvider files(at.root.string(), false);
        FileDataBlockProvider appended(at.root.string(), true);
        PresetStorageFile presets(at.root.string(), "Presets");
        MemDataBlockProvider memory;
        XMemDataBlockProvider tree;
        PresetStorageMemory memoryPresets;
        for (const std::string& line : lines) {
            // The root is reset once per input, not per line, so a later line meets whatever an
            // earlier one left behind.
            useBlockStore(files, line);
            useBlockStore(appended, line);
            useBlockStore(memory, line);
            useBlockStore(tree, line);
            const Triple triple = tripleOf(line);
            usePresetStorage(presets, triple);
            usePresetStorage(memoryPresets, triple);
        }
    }
    at.check();
    return 0;
}

} // namespace XModel::testsupport
