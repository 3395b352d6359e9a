#pragma once
// While it lives, no file of this process grows past a number of bytes: a
// write beyond it fails (EFBIG) rather than raising SIGXFSZ, on every
// thread, so a test can make the write of a chosen block fail wherever it
// runs. 0 leaves the size free. The old limit and signal action come back
// when the object goes.

#include <sys/resource.h>

#include <csignal>

namespace QntlTestSupport {

class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t limit)
    {
        _held = ::getrlimit(RLIMIT_FSIZE, &_before) == 0;
        _signal = std::signal(SIGXFSZ, SIG_IGN);
        struct rlimit limited = _before;
        if (limit != 0)
            limited.rlim_cur = limit;
        _applied = _held && ::setrlimit(RLIMIT_FSIZE, &limited) == 0;
    }
    ~FileSizeLimit()
    {
        if (_held)
            ::setrlimit(RLIMIT_FSIZE, &_before);
        std::signal(SIGXFSZ, _signal);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

    // Whether the limit is in force.
    bool Applied() const { return _applied; }

private:
    struct rlimit _before {};
    void (*_signal)(int) = nullptr;
    bool _held = false;
    bool _applied = false;
};

} // namespace QntlTestSupport
