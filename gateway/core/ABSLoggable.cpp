#include "core/ABSLoggable.h"

#include "core/WriteToAbsLog.h"

#include <exception>
#include <iostream>

namespace {

constexpr std::string_view EndToken = "endabsl";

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
    std::unique_lock<std::mutex> lock(_mtxLogstream);
    _currentlogLevel = recordLevel;
    if (_loggableObj == nullptr)
        _loggableObj = new ABSLoggable();
    return Record(std::move(lock), recordLevel);
}

void ABSLoggable::Release()
{
    std::lock_guard<std::mutex> guard(_mtxLogstream);
    delete _loggableObj;
    _loggableObj = nullptr;
    WriteToAbsLog::GetInstance()->Release();
}

ABSLoggable::Record::Record(std::unique_lock<std::mutex> lock, uint64_t level)
    : _lock(std::move(lock)), _level(level), _uncaught(std::uncaught_exceptions())
{
}

ABSLoggable::Record::Record(Record&& other) noexcept
    : _lock(std::move(other._lock)), _level(other._level), _uncaught(other._uncaught)
{
}

ABSLoggable::Record::~Record()
{
    if (!Active())
        return;
    if (std::uncaught_exceptions() > _uncaught) {
        // Left by an exception: half a record would mislead.
        ResetBuffer();
        return;
    }
    try {
        End();
    } catch (...) {
        // A destructor must not throw; the lock goes with the record.
        ResetBuffer();
    }
}

void ABSLoggable::Record::AppendText(std::string_view text)
{
    if (text == EndToken) {
        End();
        return;
    }
    ABSLoggable::_strLog << text;
}

void ABSLoggable::Record::End()
{
    // Taken out before the write, so a failing write leaves an empty buffer.
    std::string text = std::move(ABSLoggable::_strLog).str();
    ResetBuffer();
    std::unique_lock<std::mutex> lock(std::move(_lock));
    WriteToAbsLog::GetInstance()->WriteHandingOver(text, _level, lock);
}

void ABSLoggable::Record::ResetBuffer()
{
    std::ostringstream& os = ABSLoggable::_strLog;
    os.str(std::string());
    os.clear();
    // A manipulator streamed into one record must not change the next.
    os.flags(std::ios_base::dec | std::ios_base::skipws);
    os.precision(6);
    os.width(0);
    os.fill(' ');
}
