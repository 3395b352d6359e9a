#include "core/ABSLoggable.h"

#include "core/WriteToAbsLog.h"

#include <exception>
#include <utility>

namespace {

constexpr std::string_view EndToken = "endabsl";

// This thread's open record holds the mutex.
thread_local bool t_holding = false;

} // namespace

std::mutex ABSLoggable::_mtxLogstream;
uint64_t ABSLoggable::_currentlogLevel = 0;
std::ostringstream ABSLoggable::_strLog;
ABSLoggable* ABSLoggable::_loggableObj = nullptr;

ABSLoggable::Record ABSLoggable::GetInstance(_AbsLogTypes level)
{
    const uint64_t recordLevel = level < 0 ? 0 : static_cast<uint64_t>(level);
    // Checked before the lock: a filtered record costs one comparison.
    if (WriteToAbsLog::GetInstance()->GetLevel() < recordLevel)
        return Record();
    if (t_holding)
        return Record(recordLevel);
    std::unique_lock<std::mutex> lock(_mtxLogstream);
    t_holding = true;
    _currentlogLevel = recordLevel;
    if (_loggableObj == nullptr)
        _loggableObj = new ABSLoggable();
    return Record(std::move(lock), recordLevel);
}

void ABSLoggable::Release()
{
    std::unique_lock<std::mutex> lock(_mtxLogstream, std::defer_lock);
    if (!t_holding)
        lock.lock();
    delete _loggableObj;
    _loggableObj = nullptr;
    WriteToAbsLog::GetInstance()->Release();
}

ABSLoggable::Record::Record(std::unique_lock<std::mutex> lock, uint64_t level)
    : _stream(&ABSLoggable::_strLog), _lock(std::move(lock)), _level(level), _uncaught(std::uncaught_exceptions())
{
}

ABSLoggable::Record::Record(uint64_t level)
    : _own(std::make_unique<std::ostringstream>()), _level(level), _uncaught(std::uncaught_exceptions())
{
    _stream = _own.get();
}

ABSLoggable::Record::Record(Record&& other) noexcept
    : _stream(std::exchange(other._stream, nullptr)), _own(std::move(other._own)), _lock(std::move(other._lock)),
      _level(other._level), _uncaught(other._uncaught)
{
}

ABSLoggable::Record::~Record()
{
    if (!Active())
        return;
    if (std::uncaught_exceptions() > _uncaught) {
        // Left by an exception: half a record would mislead.
        Abandon();
        return;
    }
    try {
        End();
    } catch (...) {
        // A destructor must not throw.
        Abandon();
    }
}

void ABSLoggable::Record::AppendText(std::string_view text)
{
    if (text == EndToken) {
        End();
        return;
    }
    *_stream << text;
}

void ABSLoggable::Record::End()
{
    // Taken out before the write, so a failing write leaves an empty buffer.
    std::string text = std::move(*_stream).str();
    ResetBuffer(*_stream);
    _stream = nullptr;
    _own.reset();
    if (!_lock.owns_lock()) {
        WriteToAbsLog::GetInstance()->Write(text, _level);
        return;
    }
    std::unique_lock<std::mutex> lock(std::move(_lock));
    t_holding = false;
    WriteToAbsLog::GetInstance()->WriteHandingOver(text, _level, lock);
}

void ABSLoggable::Record::Abandon()
{
    ResetBuffer(*_stream);
    _stream = nullptr;
    _own.reset();
    if (_lock.owns_lock()) {
        t_holding = false;
        _lock.unlock();
    }
}

void ABSLoggable::Record::ResetBuffer(std::ostringstream& os)
{
    os.str(std::string());
    os.clear();
    // A manipulator streamed into one record must not change the next.
    os.flags(std::ios_base::dec | std::ios_base::skipws);
    os.precision(6);
    os.width(0);
    os.fill(' ');
}
