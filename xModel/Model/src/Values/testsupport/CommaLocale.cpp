#include "Values/testsupport/CommaLocale.h"

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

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
    setenv("LOCPATH", dir.c_str(), 1);
    if ((active_ = trySet()))
        return; // compiled by an earlier run
    const std::string command =
        "mkdir -p '" + dir + "' && localedef -i de_DE -f UTF-8 '" + dir + "/de_DE.UTF-8' >/dev/null 2>&1";
    if (std::system(command.c_str()) == -1)
        return;
    active_ = trySet();
}

CommaLocale::~CommaLocale()
{
    std::setlocale(LC_ALL, "C");
}

} // namespace XModel::testsupport
