#include "messages/Random.h"

#include <chrono>
#include <ctime>

namespace Quintrel {

namespace {

uint32_t Rotl(uint32_t v, unsigned n)
{
    return (v << n) | (v >> (32 - n));
}

uint32_t Rotr(uint32_t v, unsigned n)
{
    return (v >> n) | (v << (32 - n));
}

} // namespace

Random::Random()
{
    Init();
}

void Random::Init()
{
    const uint32_t t = static_cast<uint32_t>(std::time(nullptr));
    const uint32_t T = Rotl(t, 16);
    const uint32_t c = static_cast<uint32_t>(std::clock());
    _w[0] = Rotr(c, 11) ^ Rotl(c, 11) ^ c;
    SystemTime now;
    GetSystemTime(&now);
    const uint32_t m = now.milliseconds;
    _w[1] = Rotr(m, 12) ^ (m << 10) ^ m;
    _w[6] = 0;
    const uint32_t x = _w[1] ^ _w[0] ^ T;
    _w[2] = x ^ 1;
    _w[3] = x ^ 2;
    _w[4] = x ^ 4;
    _w[5] = x ^ 8;
}

uint32_t Random::Rand()
{
    const uint32_t s = _w[6] + 2 * _w[5] + _w[4];
    const uint32_t k = (_w[6] >> 2) + (_w[5] >> 3) + (_w[4] >> 2);
    _w[0] = k;
    _w[6] = k >> 30;
    _w[1] = s;
    _w[4] = _w[5];
    _w[5] = s;
    _w[2] = _w[2] * 69069u + 1u;
    const uint32_t w3 = _w[3];
    _w[3] = w3 ^ (w3 >> 17) ^ ((w3 ^ (w3 << 8)) << 5);
    return _w[2] + _w[3] + s;
}

uint32_t Random::RandInRange(uint32_t low, uint32_t high)
{
    if (low >= high)
        return low;
    return low + Rand() % (high - low);
}

void Random::GetSystemTime(SystemTime* time)
{
    if (time == nullptr)
        return;
    using namespace std::chrono;
    const auto now = system_clock::now();
    const auto ms = duration_cast<milliseconds>(now.time_since_epoch()).count();
    const std::time_t secs = static_cast<std::time_t>(ms / 1000);
    std::tm tm{};
    gmtime_r(&secs, &tm);
    time->year = static_cast<uint16_t>(tm.tm_year + 1900);
    time->month = static_cast<uint16_t>(tm.tm_mon + 1);
    time->dayOfWeek = static_cast<uint16_t>(tm.tm_wday);
    time->day = static_cast<uint16_t>(tm.tm_mday);
    time->hour = static_cast<uint16_t>(tm.tm_hour);
    time->minute = static_cast<uint16_t>(tm.tm_min);
    time->second = static_cast<uint16_t>(tm.tm_sec);
    time->milliseconds = static_cast<uint16_t>(ms % 1000);
}

} // namespace Quintrel
