// The temporary folder every test, fuzz target and benchmark makes: where it
// is made, that it goes whatever permissions a test took away inside it,
// that links out of it are left alone, and that a folder it cannot remove is
// named on standard error.

#include "testsupport/TempFolder.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <stdexcept>
#include <string>
#include <system_error>

#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using QntlTestSupport::TempFolder;

// While it lives, file permissions hold the calling thread as they hold any
// user: root's rights to pass over them (to write, read and search any
// folder, and to change any file's mode) leave its effective set, and come
// back after. For another user it changes nothing.
class HeldByPermissions {
public:
    HeldByPermissions()
    {
        if (::syscall(SYS_capget, &_header, _saved) != 0)
            return;
        __user_cap_data_struct held[2] = {_saved[0], _saved[1]};
        for (int right : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH, CAP_FOWNER})
            held[0].effective &= ~(1u << right);
        _changed = ::syscall(SYS_capset, &_header, held) == 0;
    }
    ~HeldByPermissions()
    {
        if (_changed)
            ::syscall(SYS_capset, &_header, _saved);
    }
    HeldByPermissions(const HeldByPermissions&) = delete;
    HeldByPermissions& operator=(const HeldByPermissions&) = delete;

private:
    __user_cap_header_struct _header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct _saved[2] = {};
    bool _changed = false;
};

// TMPDIR set for a while, and put back as it was.
class ScopedTmpdir {
public:
    explicit ScopedTmpdir(const fs::path& folder)
    {
        if (const char* old = std::getenv("TMPDIR"))
            _old = old;
        ::setenv("TMPDIR", folder.c_str(), 1);
    }
    ~ScopedTmpdir()
    {
        if (_old)
            ::setenv("TMPDIR", _old->c_str(), 1);
        else
            ::unsetenv("TMPDIR");
    }
    ScopedTmpdir(const ScopedTmpdir&) = delete;
    ScopedTmpdir& operator=(const ScopedTmpdir&) = delete;

private:
    std::optional<std::string> _old;
};

void Plant(const fs::path& file)
{
    fs::create_directories(file.parent_path());
    std::ofstream(file) << "planted\n";
}

void SetMode(const fs::path& path, fs::perms mode) { fs::permissions(path, mode, fs::perm_options::replace); }

TEST(TempFolder, IsMadeFreshUnderTmpdirWithItsPrefixAndGoesWithWhatItHolds)
{
    const TempFolder outer("qntl_outer");
    const ScopedTmpdir tmpdir(outer.Path());
    {
        const TempFolder first("qntl_named");
        const TempFolder second("qntl_named");
        EXPECT_NE(first.Path(), second.Path()) << "each object has a folder of its own";
        for (const TempFolder* folder : {&first, &second}) {
            EXPECT_EQ(folder->Path().parent_path(), outer.Path());
            const std::string name = folder->Path().filename().string();
            EXPECT_EQ(name.size(), std::string("qntl_named_").size() + 6) << name;
            EXPECT_EQ(name.rfind("qntl_named_", 0), 0u) << name;
            EXPECT_TRUE(fs::is_directory(folder->Path()));
        }
        EXPECT_EQ(first.File("a/b.txt"), (first.Path() / "a/b.txt").string());
        Plant(first.File("a/b.txt"));
        Plant(second.File("c.txt"));
    }
    EXPECT_TRUE(fs::is_empty(outer.Path())) << "both folders went, with what they held";
}

TEST(TempFolder, AFolderThatCannotBeMadeThrowsNamingItAndTheReason)
{
    const TempFolder outer("qntl_outer");
    const fs::path missing = outer.Path() / "missing";
    try {
        const TempFolder folder("qntl_never", missing);
        ADD_FAILURE() << "made " << folder.Path();
    } catch (const std::runtime_error& error) {
        EXPECT_THAT(error.what(), testing::HasSubstr((missing / "qntl_never_XXXXXX").string()));
        EXPECT_THAT(error.what(), testing::HasSubstr("No such file or directory"));
    }
}

// What a test did in or around the folder before it goes, with every right
// (the removal itself runs held by permissions), and what is left after.
struct RemovalCase {
    const char* name;
    // Returns false when it cannot be arranged here (the case is skipped).
    bool (*arrange)(const fs::path& folder, const fs::path& outer);
    // Null when the folder goes; else what the message lists as left in it.
    const char* left;
};

void PrintTo(const RemovalCase& c, std::ostream* os) { *os << c.name; }

class TempFolderRemoval : public testing::TestWithParam<RemovalCase> {};

TEST_P(TempFolderRemoval, GoesOrIsNamedOnStandardError)
{
    const RemovalCase& c = GetParam();
    const TempFolder outer("qntl_outer");
    std::optional<TempFolder> folder;
    folder.emplace("qntl_case", outer.Path());
    const fs::path made = folder->Path();
    if (!c.arrange(made, outer.Path()))
        GTEST_SKIP() << "cannot be arranged by this user";
    testing::internal::CaptureStderr();
    {
        const HeldByPermissions held;
        folder.reset();
    }
    const std::string said = testing::internal::GetCapturedStderr();
    std::error_code ec;
    if (c.left == nullptr) {
        EXPECT_FALSE(fs::exists(made, ec)) << "still there: " << made;
        EXPECT_EQ(said, "");
    } else {
        EXPECT_TRUE(fs::exists(made, ec));
        EXPECT_EQ(said, "TempFolder: " + made.string() + " was not removed (Permission denied); left in it:" + c.left + "\n");
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TempFolderRemoval,
    testing::Values(
        RemovalCase{"AFolderInsideMadeUnwritable",
                    [](const fs::path& folder, const fs::path&) {
                        Plant(folder / "sub/file");
                        SetMode(folder / "sub", fs::perms::owner_read | fs::perms::owner_exec);
                        return true;
                    },
                    nullptr},
        RemovalCase{"FoldersInsideMadeUnreadableAndUnsearchable",
                    [](const fs::path& folder, const fs::path&) {
                        Plant(folder / "a/b/file");
                        SetMode(folder / "a/b", fs::perms::none);
                        SetMode(folder / "a", fs::perms::none);
                        return true;
                    },
                    nullptr},
        RemovalCase{"TheFolderItselfTakenAway",
                    [](const fs::path& folder, const fs::path&) {
                        Plant(folder / "file");
                        SetMode(folder / "file", fs::perms::none);
                        SetMode(folder, fs::perms::none);
                        return true;
                    },
                    nullptr},
        // Nothing the folder's own user may do puts it back: the message
        // names it. What it held went first.
        RemovalCase{"ItsParentUnwritable",
                    [](const fs::path& folder, const fs::path& outer) {
                        Plant(folder / "file");
                        SetMode(outer, fs::perms::owner_read | fs::perms::owner_exec);
                        return true;
                    },
                    " (nothing)"},
        // A folder of another user inside, whose mode its user may not
        // change: what it holds is listed.
        RemovalCase{"AFolderOfAnotherUserInside",
                    [](const fs::path& folder, const fs::path&) {
                        Plant(folder / "theirs/kept");
                        const uid_t other = ::geteuid() == 0 ? 65534 : 0;
                        if (::chown((folder / "theirs").c_str(), other, other) != 0)
                            return false;
                        SetMode(folder / "theirs", fs::perms::owner_all | fs::perms::group_read |
                                                       fs::perms::group_exec | fs::perms::others_read |
                                                       fs::perms::others_exec);
                        return true;
                    },
                    " theirs theirs/kept"}),
    [](const testing::TestParamInfo<RemovalCase>& info) { return std::string(info.param.name); });

// A link inside to a folder elsewhere is removed as a link: the folder it
// leads to keeps its mode and what it holds.
TEST(TempFolder, ALinkToAFolderElsewhereIsNotFollowed)
{
    const TempFolder outer("qntl_outer");
    const fs::path elsewhere = outer.Path() / "elsewhere";
    Plant(elsewhere / "file");
    const fs::perms mode = fs::perms::owner_read | fs::perms::owner_exec;
    SetMode(elsewhere, mode);
    fs::path made;
    {
        const TempFolder folder("qntl_case", outer.Path());
        made = folder.Path();
        fs::create_directory_symlink(elsewhere, folder.Path() / "link");
        fs::create_directory_symlink("..", folder.Path() / "up");
    }
    EXPECT_FALSE(fs::exists(made));
    EXPECT_EQ(fs::status(elsewhere).permissions() & fs::perms::all, mode) << "the link's folder was made writable";
    EXPECT_TRUE(fs::exists(elsewhere / "file"));
}

} // namespace
