#pragma once

#include "Types/Export.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace XModel::Log {

// Levels of the library's log channels; 400 and above are warnings and
// errors.
enum Level : int { Trace = 0, Debug = 100, Info = 300, Warning = 400, Error = 500 };

// "Trace", "Debug", "Info", "Warning", "Error"; the decimal value otherwise.
XMODEL_API std::string levelName(int level);

class Writer;

// One log statement: level, channel, time and the text streamed into it. A
// copy carries the text written so far and no writer.
class XMODEL_API Message {
public:
    Message(int level, std::string channel, Writer* writer);
    Message(const Message& other);
    Message& operator=(const Message&) = delete;

    int level() const { return level_; }
    const std::string& channel() const { return channel_; }
    // 100-nanosecond ticks since 1 January 1970, taken when the message began.
    std::int64_t time() const { return time_; }
    std::string body() const { return body_.str(); }
    std::ostringstream& stream() { return body_; }
    Writer* writer() const { return writer_; }

private:
    int level_;
    std::string channel_;
    std::int64_t time_;
    std::ostringstream body_;
    Writer* writer_;
};

// Owns a started message and hands it to its writer when released, at the
// end of the statement that made it:
//     Log::globalMessage(Log::Info, "Api").stream() << "opened " << name;
// Each handle belongs to the thread that made it.
class XMODEL_API MessageHandle {
public:
    explicit MessageHandle(std::unique_ptr<Message> message) : message_(std::move(message)) {}
    MessageHandle(MessageHandle&&) noexcept = default;
    MessageHandle& operator=(MessageHandle&&) = delete;
    // Finishes: whatever the writer throws passes on unless the handle is
    // released while another exception unwinds.
    ~MessageHandle() noexcept(false);

    std::ostringstream& stream() { return message_->stream(); }
    Message& message() { return *message_; }

private:
    std::unique_ptr<Message> message_;
};

// Receives finished messages. Writers form a tree under the process-wide
// writer and are held by shared ownership.
//
// Thread contract: write may be called from any thread; writers that keep
// state lock it themselves.
class XMODEL_API Writer {
public:
    explicit Writer(std::string name = {}) : name_(std::move(name)) {}
    Writer(const Writer&) = delete;
    Writer& operator=(const Writer&) = delete;
    virtual ~Writer();

    virtual void beginMessage(Message& message);
    virtual void write(const Message& message) = 0;
    virtual void clear();
    virtual void setEnabled(std::int32_t flag) { enabled_ = flag; }
    // Same most-derived class and equal names.
    virtual bool isSameAs(const Writer& other) const;

    MessageHandle createMessage(int level, std::string channel);
    MessageHandle message(int level, std::string channel) { return createMessage(level, std::move(channel)); }

    const std::string& name() const { return name_; }
    std::int32_t enabled() const { return enabled_; }

private:
    std::string name_;
    std::int32_t enabled_ = 1;
};

// Passes each message to its writers in the order they were added. Writers
// may be added while other threads write: a write walks the list as it stood
// when the write began.
class XMODEL_API MultiLogWriter : public Writer {
public:
    void write(const Message& message) override;
    bool isSameAs(const Writer&) const override { return false; }

    // Ignores an empty writer and the multi-writer itself; refuses a
    // duplicate (the same writer, or one of the same class and name that
    // calls itself the same) with a "Debug" message to the writers present.
    void addWriter(std::shared_ptr<Writer> writer);
    std::size_t writerCount() const;

private:
    using List = std::vector<std::shared_ptr<Writer>>;
    std::shared_ptr<const List> snapshot() const;

    mutable std::mutex mutex_;
    std::shared_ptr<const List> writers_ = std::make_shared<List>();
};

using Formatter = std::function<std::string(const Message&)>;

// Levels below 400 to standard output, the others to standard error, one
// line per message, lines of different threads kept apart.
class XMODEL_API StdOutLogWriter : public Writer {
public:
    explicit StdOutLogWriter(Formatter formatter);
    void write(const Message& message) override;

private:
    Formatter formatter_;
    std::mutex mutex_;
};

class XMODEL_API NullLogWriter : public Writer {
public:
    void write(const Message&) override {}
};

// Sends a message to the first writer when the predicate holds, else to the
// second; an empty writer becomes a NullLogWriter.
class XMODEL_API FilteredLogWriter : public Writer {
public:
    FilteredLogWriter(std::shared_ptr<Writer> first, std::function<bool(const Message&)> predicate,
                      std::shared_ptr<Writer> second);
    void write(const Message& message) override;

private:
    std::shared_ptr<Writer> first_;
    std::function<bool(const Message&)> predicate_;
    std::shared_ptr<Writer> second_;
};

// "[channel]  " when there is a channel, "Level: " from 400 on, then the body.
XMODEL_API std::string defaultFormat(const Message& message);

XMODEL_API MessageHandle message(const std::shared_ptr<Writer>& writer, int level, std::string channel);
XMODEL_API std::shared_ptr<Writer> writerOrNull(std::shared_ptr<Writer> writer);

// The process-wide writer, made when the library loads and kept until the
// process ends; writers added to it stay in it.
XMODEL_API void addGlobalWriter(std::shared_ptr<Writer> writer);
XMODEL_API std::shared_ptr<Writer> defaultWriter();
XMODEL_API MultiLogWriter& globalWriter();
XMODEL_API MessageHandle globalMessage(int level, std::string channel);
// One whole message on the process-wide writer. Whatever a writer throws
// passes to the caller.
XMODEL_API void globalMessage(int level, std::string_view channel, std::string_view text);

// Text helpers of the compilers' resource reports.
XMODEL_API std::string progressBar(double fraction);
XMODEL_API std::string progressText(double fraction);
XMODEL_API std::vector<std::string> firstEntries(const std::vector<std::string>& entries, std::size_t count);

} // namespace XModel::Log
