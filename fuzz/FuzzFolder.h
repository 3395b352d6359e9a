#pragma once

// A fuzz target's own folder under the system's temporary folder (TMPDIR),
// or under a folder it names, for the files its inputs go through: the
// repository's temporary folder (testsupport/TempFolder.h), which ends the
// process when it cannot be made, as a fuzz target has no one to tell. Held
// by a function's static, it is made on first use and removed with
// everything in it when the process ends: libFuzzer ends a run with exit(),
// which destroys statics. A crash leaves it, beside the input that crashed.

#include "testsupport/TempFolder.h"

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <string>

class FuzzFolder : public QntlTestSupport::TempFolder {
public:
    explicit FuzzFolder(const std::string& prefix) try : QntlTestSupport::TempFolder(prefix) {
    } catch (const std::exception& error) {
        Fail(error);
    }
    FuzzFolder(const std::string& prefix, const std::filesystem::path& parent) try
        : QntlTestSupport::TempFolder(prefix, parent) {
    } catch (const std::exception& error) {
        Fail(error);
    }

private:
    [[noreturn]] static void Fail(const std::exception& error)
    {
        std::fprintf(stderr, "%s\n", error.what());
        std::abort();
    }
};
