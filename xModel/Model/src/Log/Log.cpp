/*
 * Carries a log statement from its creation to the writers. createMessage makes a Message bound to
 * a writer and returns a handle; the statement streams text into it, and the handle's destructor
 * passes the finished message to write. The global functions do this on one process-wide
 * MultiLogWriter, which hands the message on to the writers added to it. With no writer added,
 * global messages go nowhere. Small text helpers for reports stand at the end.
 */
#include "Log/Log.h"

#include <chrono>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <exception>
#include <iomanip>
#include <iostream>
#include <typeinfo>

namespace XModel::Log {

std::string levelName(int level)
{
    switch (level) {
    case Trace: return "Trace";
    case Debug: return "Debug";
    case Info: return "Info";
    case Warning: return "Warning";
    case Error: return "Error";
    // A level between the named ones has no name of its own: 350 gives "350".
    default: return std::to_string(level);
    }
}

namespace {

std::int64_t ticksNow()
{
    using Ticks = std::chrono::duration<std::int64_t, std::ratio<1, 10'000'000>>;
    // There are 10,000,000 ticks to a second, so 1.5 seconds after the epoch is 15,000,000; finer
    // fractions are cut off.
    return std::chrono::duration_cast<Ticks>(std::chrono::system_clock::now().time_since_epoch()).count();
}

} // namespace

Message::Message(int level, std::string channel, Writer* writer)
    : level_(level), channel_(std::move(channel)), time_(ticksNow()), writer_(writer)
{
}

Message::Message(const Message& other)
    : level_(other.level_), channel_(other.channel_), time_(other.time_), writer_(nullptr)
{
    // A string stream cannot be copied, so the text is written into a new one. The time stays that
    // of the original message.
    body_ << other.body_.str();
}

MessageHandle::~MessageHandle() noexcept(false)
{
    // A handle that was moved from holds no message, so each message is written once.
    if (!message_)
        return;
    // Taken into a local so that the message is freed even when the writer throws.
    const std::unique_ptr<Message> message = std::move(message_);
    if (Writer* writer = message->writer()) {
        // An exception may leave this destructor only while no other is in flight on this thread.
        if (std::uncaught_exceptions() == 0) {
            writer->write(*message);
        } else {
            try {
                writer->write(*message);
            } catch (...) {
                // A second exception would end the process.
            }
        }
    }
}

Writer::~Writer() = default;

void Writer::beginMessage(Message&) {}

void Writer::clear() {}

bool Writer::isSameAs(const Writer& other) const
{
    return typeid(*this) == typeid(other) && name_ == other.name_;
}

MessageHandle Writer::createMessage(int level, std::string channel)
{
    auto m = std::make_unique<Message>(level, std::move(channel), this);
    // Lets a derived writer alter the message before the statement streams its text.
    beginMessage(*m);
    return MessageHandle(std::move(m));
}

std::shared_ptr<const MultiLogWriter::List> MultiLogWriter::snapshot() const
{
    const std::lock_guard lock(mutex_);
    // The list behind the pointer is never changed after it is published, so copying the pointer
    // is all that needs the lock.
    return writers_;
}

void MultiLogWriter::write(const Message& message)
{
    // The snapshot keeps its writers alive while they write, and no lock is
    // held, so a writer may log again or another thread add a writer.
    const auto writers = snapshot();
    // A writer that throws ends the round: the writers after it do not get this message.
    for (const auto& w : *writers)
        w->write(message);
}

std::size_t MultiLogWriter::writerCount() const { return snapshot()->size(); }

void MultiLogWriter::addWriter(std::shared_ptr<Writer> writer)
{
    if (!writer || writer.get() == this)
        return;
    {
        const std::lock_guard lock(mutex_);
        bool duplicate = false;
        const Writer& added = *writer;
        for (const auto& w : *writers_) {
            const Writer& present = *w;
            if (&present == &added ||
                (typeid(present) == typeid(added) && present.name() == added.name() && added.isSameAs(present))) {
                duplicate = true;
                break;
            }
        }
        if (!duplicate) {
            // Changes a copy and swaps it in, since a write on another thread may be walking the
            // old list. Two writers a and b plus a new c give a new list a, b, c.
            auto next = std::make_shared<List>(*writers_);
            next->push_back(std::move(writer));
            writers_ = std::move(next);
            return;
        }
    }
    // Must come after the lock is released: the message is written at the end of this statement,
    // and write takes the same non-recursive mutex through snapshot.
    createMessage(Debug, "MultiLogWriter").stream() << "Attempt to add duplicate log writer.";
}

StdOutLogWriter::StdOutLogWriter(Formatter formatter) : formatter_(std::move(formatter)) {}

void StdOutLogWriter::write(const Message& message)
{
    const std::lock_guard lock(mutex_);
    // The formatter runs under the lock, so calls to it do not overlap, and it must not log to
    // this writer itself.
    const std::string text = formatter_(message);
    std::ostream& out = message.level() < Warning ? std::cout : std::cerr;
    out << text << std::endl;
}

FilteredLogWriter::FilteredLogWriter(std::shared_ptr<Writer> first, std::function<bool(const Message&)> predicate,
                                     std::shared_ptr<Writer> second)
    : first_(writerOrNull(std::move(first))), predicate_(std::move(predicate)), second_(writerOrNull(std::move(second)))
{
}

void FilteredLogWriter::write(const Message& message)
{
    // The predicate must not be empty, since calling an empty std::function throws. Both writers
    // can be used unchecked because the constructor replaced null ones.
    if (predicate_(message))
        first_->write(message);
    else
        second_->write(message);
}

std::string defaultFormat(const Message& message)
{
    std::string text;
    if (!message.channel().empty())
        text += "[" + message.channel() + "]  ";
    if (message.level() >= Warning)
        text += levelName(message.level()) + ": ";
    text += message.body();
    return text;
}

MessageHandle message(const std::shared_ptr<Writer>& writer, int level, std::string channel)
{
    // The writer must not be null; writerOrNull turns a null one into a writer that drops its
    // messages.
    return writer->createMessage(level, std::move(channel));
}

std::shared_ptr<Writer> writerOrNull(std::shared_ptr<Writer> writer)
{
    return writer ? std::move(writer) : std::make_shared<NullLogWriter>();
}

namespace {

// Made on first use, which the first log statement or context reaches
// before any thread of the library exists; never destroyed, so statements
// in destructors of static objects still find it.
const std::shared_ptr<MultiLogWriter>& processWriter()
{
    static const auto* writer = new std::shared_ptr<MultiLogWriter>(std::make_shared<MultiLogWriter>());
    return *writer;
}

} // namespace

MultiLogWriter& globalWriter() { return *processWriter(); }

void addGlobalWriter(std::shared_ptr<Writer> writer) { processWriter()->addWriter(std::move(writer)); }

std::shared_ptr<Writer> defaultWriter() { return writerOrNull(processWriter()); }

MessageHandle globalMessage(int level, std::string channel)
{
    return processWriter()->createMessage(level, std::move(channel));
}

void globalMessage(int level, std::string_view channel, std::string_view text)
{
    // The temporary handle dies at the end of this statement, so the message has been written when
    // the function returns.
    globalMessage(level, std::string(channel)).stream() << text;
}

std::string progressBar(double fraction)
{
    std::string bar = " [0---------=----------] ";
    // The bar has 21 cells from index 2 on, and the extra one fills the "0" cell even at zero. A
    // fraction of 0.5 gives 10 + 1 = 11 cells, up to and including the "=" in the middle; 1.0
    // gives 21.
    const long filled = std::lround(20 * fraction) + 1;
    // Fractions below 0 or above 1 are held to an empty or a full bar, so the loop stays inside
    // the brackets.
    const long cells = std::clamp(filled, 0L, 21L);
    for (long i = 0; i < cells; ++i)
        bar[2 + static_cast<std::size_t>(i)] = '|';
    return bar;
}

std::string progressText(double fraction)
{
    char buf[64];
    // Padded to five characters so that columns line up: 0.5 gives " 50.0" and 1 gives "100.0".
    std::snprintf(buf, sizeof buf, "%5.1f", fraction * 100);
    return buf;
}

std::vector<std::string> firstEntries(const std::vector<std::string>& entries, std::size_t count)
{
    std::vector<std::string> out(entries.begin(), entries.begin() + static_cast<std::ptrdiff_t>(std::min(count, entries.size())));
    // The "..." comes on top of the count: three entries with a count of 2 give two entries and
    // "...", while a count of 3 gives just the three.
    if (entries.size() > count)
        out.emplace_back("...");
    return out;
}

} // namespace XModel::Log
