#include "core/GatewayUtils.h"

#include "core/ABSLoggable.h"
#include "core/GatewayIoContext.h"
#include "core/ZlibDeflate.h"

#include "messages/SecureRandom.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <exception>
#include <fcntl.h>
#include <pthread.h>
#include <limits>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// now + ms, clamped to the clock's range instead of wrapping.
std::chrono::steady_clock::time_point ExpiryAfter(std::int64_t milliseconds)
{
    using Clock = std::chrono::steady_clock;
    using Rep = Clock::duration::rep;
    constexpr Rep NanosPerMilli = 1000000;
    const Rep now = Clock::now().time_since_epoch().count();
    Rep offset = 0;
    Rep expiry = 0;
    if (__builtin_mul_overflow(static_cast<Rep>(milliseconds), NanosPerMilli, &offset) ||
        __builtin_add_overflow(now, offset, &expiry))
        expiry = milliseconds < 0 ? std::numeric_limits<Rep>::min() : std::numeric_limits<Rep>::max();
    return Clock::time_point(Clock::duration(expiry));
}

} // namespace

std::shared_ptr<boost::asio::steady_timer> StartTimer(std::int64_t milliseconds, std::function<void()> callback)
{
    auto timer = std::make_shared<boost::asio::steady_timer>(GetGatewayIoContext());
    timer->expires_at(ExpiryAfter(milliseconds));
    timer->async_wait([timer, callback = std::move(callback)](const boost::system::error_code& ec) {
        if (ec == boost::asio::error::operation_aborted || !callback)
            return;
        // The callback runs inside the event loop: what it throws must not
        // end the loop of every other gateway task.
        try {
            callback();
        } catch (const std::exception& e) {
            ABSLoggable::GetInstance(ABS_ERROR) << "Timer callback failed: " << e.what() << "endabsl";
        } catch (...) {
            ABSLoggable::GetInstance(ABS_ERROR) << "Timer callback failed with an unknown exception" << "endabsl";
        }
    });
    return timer;
}

namespace {

// Counts the forks that led to this process, so that a forked child can
// tell a batch it inherited without asking the system for its process id
// on every draw (a system call on each command). Where the fork hook
// cannot be installed the process id is asked after all.
std::atomic<uint64_t> gForks{0};

void CountFork()
{
    gForks.fetch_add(1, std::memory_order_relaxed);
}

uint64_t ProcessGeneration()
{
    static const bool hooked = ::pthread_atfork(nullptr, nullptr, &CountFork) == 0;
    if (!hooked)
        return static_cast<uint64_t>(::getpid()) << 32;
    return gForks.load(std::memory_order_relaxed);
}

// 16 bytes of the secure generator, drawn from it in batches: every command
// a client sends gets an id, and one draw per id cost more than reading the
// command. A batch belongs to one thread and one process (a forked child
// draws its own), and each handed-out piece is wiped from it.
bool UuidBytes(unsigned char (&out)[16])
{
    constexpr std::size_t Size = sizeof out;
    struct Batch {
        unsigned char bytes[64 * Size];
        std::size_t used = sizeof bytes;
        uint64_t owner = 0;
    };
    thread_local Batch batch;
    const uint64_t self = ProcessGeneration();
    if (batch.used + Size > sizeof batch.bytes || batch.owner != self) {
        if (!Quintrel::SecureRandomBytes(batch.bytes, sizeof batch.bytes))
            return false;
        batch.used = 0;
        batch.owner = self;
    }
    std::memcpy(out, batch.bytes + batch.used, Size);
    std::memset(batch.bytes + batch.used, 0, Size);
    batch.used += Size;
    return true;
}

} // namespace

std::string GenerateUuid()
{
    unsigned char bytes[16];
    if (!UuidBytes(bytes)) {
        const std::string drawn = Quintrel::SecureRandomBytes(sizeof bytes); // throws with the generator's reason
        std::memcpy(bytes, drawn.data(), std::min(drawn.size(), sizeof bytes));
    }
    bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0F) | 0x40);
    bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3F) | 0x80);
    static constexpr char Hex[] = "0123456789abcdef";
    // Written in place: 36 characters, the dashes after the 4th, 6th, 8th
    // and 10th byte.
    std::string text(36, '-');
    std::size_t at = 0;
    for (std::size_t i = 0; i < sizeof bytes; ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10)
            ++at;
        text[at++] = Hex[bytes[i] >> 4];
        text[at++] = Hex[bytes[i] & 0x0F];
    }
    return text;
}

bool ReadFileToString(const std::string& path, std::string& out)
{
    // Non-blocking, so a FIFO at the path fails the check below instead of
    // waiting for a writer; it changes nothing for a regular file.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    struct stat st {};
    if (fd < 0 || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        if (fd >= 0)
            ::close(fd);
        ABSLoggable::GetInstance(ABS_WARNING) << "Unable to open file file: " << path << "endabsl";
        return false;
    }
    if (st.st_size <= 0) {
        ::close(fd);
        ABSLoggable::GetInstance(ABS_WARNING) << path << " is 0 sized" << "endabsl";
        return false;
    }
    const std::size_t start = out.size();
    out.reserve(start + static_cast<std::size_t>(st.st_size));
    // Read to the end rather than to the size seen: a file still growing is
    // taken whole, one cut short gives what is there.
    char block[65536];
    for (;;) {
        const ssize_t n = ::read(fd, block, sizeof block);
        if (n > 0) {
            out.append(block, static_cast<std::size_t>(n));
            continue;
        }
        if (n == 0)
            break;
        if (errno == EINTR)
            continue;
        const int error = errno;
        ::close(fd);
        out.resize(start);
        ABSLoggable::GetInstance(ABS_WARNING) << "Unable to read file " << path << ": " << std::strerror(error)
                                              << "endabsl";
        return false;
    }
    ::close(fd);
    return true;
}

bool CompressString(int level, const std::string& input, std::string& out)
{
    const DeflateResult result = ZlibDeflate(level, input, out);
    if (result.initFailed) {
        ABSLoggable::GetInstance(ABS_CRITICAL) << "Zlib: Deflate Init is failed" << "endabsl";
        return false;
    }
    if (!result.Ok()) {
        ABSLoggable::GetInstance(ABS_CRITICAL) << "Exception during zlib compression: (" << result.code << ") "
                                               << "endabsl";
        return false;
    }
    return true;
}
