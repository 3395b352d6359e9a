#include "Values/testsupport/CommaLocale.h"
#include "testsupport/BuildPath.h"

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

namespace XModel::testsupport {

namespace {

// The C library itself now prints with a comma: the locale is in force.
bool commaIsTheSeparator()
{
    char probe[16];
    std::snprintf(probe, sizeof probe, "%.1f", 1.5);
    return std::strcmp(probe, "1,5") == 0;
}

bool trySet()
{
    for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8"})
        if (std::setlocale(LC_ALL, name) && commaIsTheSeparator())
            return true;
    return false;
}

} // namespace

CommaLocale::CommaLocale()
{
    if (trySet()) {
        active_ = true;
        return;
    }
#ifdef QNTL_BINARY_DIR
    const std::string dir = std::string(QNTL_BINARY_DIR) + "/test-locales";
#else
    const std::string dir = "/tmp/xmodel-test-locales";
#endif
    // The C library remembers a locale it failed to find, so the locale is
    // compiled (once, by whichever run needs it first) before it is asked for.
    // Tests run as parallel processes: each compiles into a folder of its
    // own and renames it into place, so no process reads a half-written one.
    if (access((dir + "/de_DE.UTF-8").c_str(), F_OK) != 0) {
        const std::string tmp = dir + ".tmp." + std::to_string(getpid());
        const std::string command = "mkdir -p '" + tmp + "' && localedef -i de_DE -f UTF-8 '" + tmp +
                                    "/de_DE.UTF-8' >/dev/null 2>&1; mv -T '" + tmp + "' '" + dir +
                                    "' 2>/dev/null || rm -rf '" + tmp + "'";
        if (std::system(command.c_str()) == -1)
            return;
    }
    setenv("LOCPATH", dir.c_str(), 1);
    active_ = trySet();
}

CommaLocale::~CommaLocale()
{
    std::setlocale(LC_ALL, "C");
}

} // namespace XModel::testsupport
