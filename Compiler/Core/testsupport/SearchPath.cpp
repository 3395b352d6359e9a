/*
 * Changes PATH in the constructor and writes the saved text back in the destructor, so nested
 * objects must be destroyed in reverse order of their creation.
 */
#include "Compiler/Core/testsupport/SearchPath.h"
#include "testsupport/BuildPath.h"

#include <cstdlib>

namespace XModel::testsupport {

SearchPath::SearchPath(const std::string& name)
{
    const char* now = std::getenv("PATH");
    saved_ = now ? now : "";
    const std::string folder = std::string(CORE_TEST_PROGRAMS) + "/" + name;
    const std::string path = name == "empty" ? folder : folder + ":" + saved_;
    ::setenv("PATH", path.c_str(), 1);
}

SearchPath::~SearchPath() { ::setenv("PATH", saved_.c_str(), 1); }

} // namespace XModel::testsupport
