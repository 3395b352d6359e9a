#pragma once

#include "Log/Log.h"

#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>

namespace XModel::Log {

// A writer that appends one formatted line per message to a stream it owns:
// over a string stream it keeps the text for reading back (compile logs),
// over a file stream it is the host's file writer. Several may sit in one
// multi-writer, so isSameAs is always false.
//
// Thread contract: any thread writes; one mutex makes each line whole
// against other lines, reads, clears and formatter changes.
template <class Stream>
class StreamLogWriter : public Writer {
public:
    // The string-stream form.
    StreamLogWriter() : formatter_(&defaultFormat), stream_(std::make_unique<Stream>()) {}
    // The file form: the file is emptied when it exists, then written in
    // append mode, so that two writers on one path each add their lines
    // instead of overwriting the other's. A file that cannot be opened
    // leaves a writer whose lines go nowhere.
    explicit StreamLogWriter(const std::string& path) : formatter_(&defaultFormat)
    {
        { Stream emptied(path, std::ios::out | std::ios::trunc); }
        stream_ = std::make_unique<Stream>(path, std::ios::out | std::ios::app);
    }

    void write(const Message& message) override
    {
        if (enabled() == 0)
            return;
        std::lock_guard lock(mutex_);
        *stream_ << formatter_(message) << '\n';
        stream_->flush();
    }

    // Empties the collected text of the string form; the next message is the
    // first line.
    void clear() override
    {
        std::lock_guard lock(mutex_);
        if constexpr (requires(Stream& s) { s.str(std::string()); }) {
            stream_->str(std::string());
            stream_->clear();
        }
    }

    bool isSameAs(const Writer&) const override { return false; }

    void setFormatter(Formatter formatter)
    {
        std::lock_guard lock(mutex_);
        formatter_.swap(formatter);
    }

    // The whole collected text of the string form.
    std::string text() const
    {
        std::lock_guard lock(mutex_);
        return stream_->str();
    }

    bool isOpen() const
    {
        std::lock_guard lock(mutex_);
        return stream_->good();
    }

private:
    Formatter formatter_;
    mutable std::mutex mutex_;
    std::unique_ptr<Stream> stream_;
};

using StringStreamLogWriter = StreamLogWriter<std::stringstream>;
using FileLogWriter = StreamLogWriter<std::ofstream>;

} // namespace XModel::Log
