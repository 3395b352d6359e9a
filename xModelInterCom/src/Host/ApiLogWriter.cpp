#include "Host/ApiLogWriter.h"

#include "Exceptions/XModelException.h"

namespace XModel {

ApiLogWriter::ApiLogWriter() : Log::Writer("ApiLog")
{
    Log::Writer::setEnabled(0);
}

void ApiLogWriter::setEnabled(std::int32_t flag)
{
    enabled_.store(flag != 0);
}

void ApiLogWriter::write(const Log::Message& message)
{
    if (!passes(message.level()))
        return;
    if (ApiLogCallback callback = callback_.load()) {
        // The host hears each line's own level, to sort or filter by.
        callback(formatter_(message).c_str(), message.level());
        return;
    }
    const std::string line = formatter_(message);
    std::lock_guard lock(mutex_);
    buffer_ << line << '\n';
    buffer_.flush();
}

std::string ApiLogWriter::extract()
{
    std::lock_guard lock(mutex_);
    std::string text = buffer_.str();
    buffer_ = std::stringstream();
    return text;
}

std::string ApiLogWriter::formatLine(const Log::Message& message)
{
    std::string line = "[Interop:";
    line += message.channel();
    line += "]  ";
    line += Log::levelName(message.level());
    line += ": ";
    // The host's reader has no use for the source locations of exceptions.
    line += withoutSourceLocations(message.body());
    return line;
}

namespace {
// Made while the library loads, before any export can run.
[[maybe_unused]] const bool logWriterMadeAtLoad = (apiLogWriter(), true);
} // namespace

} // namespace XModel
