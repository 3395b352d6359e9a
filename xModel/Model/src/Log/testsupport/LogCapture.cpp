/*
 * Routes messages from the process-wide writer through one relay to the newest living capture.
 * Each constructor remembers the capture it displaces and the destructor puts that one back, so
 * captures must end in the reverse order of their creation. The relay's mutex guards which capture
 * is current, while each capture's own mutex guards its lines.
 */
#include "Log/testsupport/LogCapture.h"

#include <memory>

namespace XModel::testsupport {

namespace {

class Relay : public Log::Writer {
public:
    void write(const Log::Message& message) override
    {
        // Held during the whole delivery, so a capture ending on another thread waits here until a
        // running onMessage has returned.
        const std::lock_guard lock(mutex);
        if (current)
            current->onMessage(message);
    }
    // The capture's own calls re-enter through the library while it records.
    std::recursive_mutex mutex;
    LogCapture* current = nullptr;
};

Relay& relay()
{
    // Kept until the process ends, like the process-wide writer itself.
    static const std::shared_ptr<Relay>* holder = [] {
        // Runs once, on first use, even if several threads arrive together.
        auto shared = std::make_shared<Relay>();
        Log::addGlobalWriter(shared);
        return new std::shared_ptr<Relay>(shared);
    }();
    return **holder;
}

} // namespace

LogCapture::LogCapture()
{
    Relay& r = relay();
    const std::lock_guard lock(r.mutex);
    previous_ = r.current;
    r.current = this;
}

LogCapture::~LogCapture()
{
    Relay& r = relay();
    const std::lock_guard lock(r.mutex);
    r.current = previous_;
}

void LogCapture::onMessage(const Log::Message& message)
{
    const std::lock_guard lock(*mutex_);
    lines.push_back({message.level(), message.channel(), message.body()});
}

std::vector<LoggedLine> LogCapture::snapshot() const
{
    const std::lock_guard lock(*mutex_);
    return lines;
}

bool LogCapture::contains(const std::string& fragment) const
{
    const std::lock_guard lock(*mutex_);
    for (const auto& l : lines)
        if (l.text.find(fragment) != std::string::npos)
            return true;
    return false;
}

void LogCapture::clear()
{
    const std::lock_guard lock(*mutex_);
    lines.clear();
}

} // namespace XModel::testsupport
