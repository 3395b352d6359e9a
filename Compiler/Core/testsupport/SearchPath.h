#pragma once

#include <string>

namespace XModel::testsupport {

// Puts one folder of the fake programs (Compiler/Core/testprograms/<name>)
// first on the search path while it lives; "empty" makes it the whole path.
// The tests of one program run one after another, so the process-wide
// variable is theirs meanwhile.
class SearchPath {
public:
    explicit SearchPath(const std::string& name);
    ~SearchPath();
    SearchPath(const SearchPath&) = delete;
    SearchPath& operator=(const SearchPath&) = delete;

private:
    std::string saved_;
};

} // namespace XModel::testsupport
