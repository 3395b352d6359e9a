#pragma once

namespace XModel::testsupport {

// Sets a locale whose decimal separator is a comma for the whole process,
// as a host program may, and puts "C" back when it goes. When the system has
// none installed, one is compiled into the build tree with localedef.
class CommaLocale {
public:
    CommaLocale();
    ~CommaLocale();
    CommaLocale(const CommaLocale&) = delete;
    CommaLocale& operator=(const CommaLocale&) = delete;

    // False when no such locale could be set; the test then skips.
    bool active() const { return active_; }

private:
    bool active_ = false;
};

} // namespace XModel::testsupport
