/*
 * Gives the storage tests their shared helpers: a table of store factories, to run one test over
 * several stores, and functions that turn a block, the output of an SQL command or a file into a
 * plain string to compare. A missing block or a pipe that does not open also comes back as text,
 * so it shows up in the comparison.
 */
#include "Storage/testsupport/StorageTestSupport.h"

#include "Storage/FileDataBlockProvider.h"
#include "Storage/MemDataBlockProvider.h"
#include "Storage/SQLiteDataBlockProvider.h"
#include "Storage/XMemDataBlockProvider.h"

#include <array>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <stdlib.h>
#include <sys/wait.h>

namespace XModel::testsupport {

const std::vector<StoreKind>& storeKinds()
{
    // The sqlite and folder stores keep their files inside the given TempFolder, so it has to
    // outlive the store.
    static const std::vector<StoreKind> kinds = {
        {"memory", [](const TempFolder&) { return std::make_unique<MemDataBlockProvider>(); }},
        {"tree", [](const TempFolder&) { return std::make_unique<XMemDataBlockProvider>(); }},
        {"sqlite", [](const TempFolder& t) { return std::make_unique<SQLiteDataBlockProvider>(t.str("s.db")); }},
        {"folder", [](const TempFolder& t) { return std::make_unique<FileDataBlockProvider>(t.str("root"), false); }},
    };
    return kinds;
}

std::string readAll(DataBlockProvider& store, const std::string& name)
{
    // Set before the read, whose result is not looked at, so the placeholder remains when the read
    // leaves out alone.
    std::string out = "<missing>";
    store.readBlockToString(name, out);
    return out;
}

std::string sqlite3Program(const std::string& database, const std::string& sql)
{
    // Arguments go through a shell; the tests pass their own fixed text, and
    // the database path is quoted for the temporary folders they use.
    const std::string command = "sqlite3 '" + database + "' \"" + sql + "\" 2>&1";
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe)
        return "<no sqlite3>";
    std::string out;
    std::array<char, 4096> buf;
    std::size_t n;
    while ((n = std::fread(buf.data(), 1, buf.size(), pipe)) > 0)
        out.append(buf.data(), n);
    ::pclose(pipe);
    return out;
}

std::string fileText(const std::filesystem::path& file)
{
    // A file that cannot be opened gives an empty string, the same as an empty file.
    std::ifstream in(file, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

} // namespace XModel::testsupport
