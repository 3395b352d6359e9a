#pragma once

#include "transport/IAdapterSource.h"

#include <mutex>
#include <optional>

namespace Quintrel {

// An adapter source that gives the table a test put in, or fails with the
// error the test chose. Safe to change from the test thread while the
// engine reads on its loop thread.
class FakeAdapterSource : public IAdapterSource {
public:
    FakeAdapterSource() = default;
    explicit FakeAdapterSource(AdapterTable table) : _table(std::move(table)) {}

    void SetTable(AdapterTable table)
    {
        std::lock_guard<std::mutex> lock(_lock);
        _table = std::move(table);
    }
    // Every reading fails with this error until ClearFailure.
    void SetFailure(std::string error)
    {
        std::lock_guard<std::mutex> lock(_lock);
        _failure = std::move(error);
    }
    void ClearFailure()
    {
        std::lock_guard<std::mutex> lock(_lock);
        _failure.reset();
    }
    int Reads() const
    {
        std::lock_guard<std::mutex> lock(_lock);
        return _reads;
    }

    bool Read(AdapterTable& table, std::string& error) override
    {
        std::lock_guard<std::mutex> lock(_lock);
        ++_reads;
        if (_failure) {
            error = *_failure;
            return false;
        }
        table = _table;
        return true;
    }

private:
    mutable std::mutex _lock;
    AdapterTable _table;
    std::optional<std::string> _failure;
    int _reads = 0;
};

// Builds adapter entries for tests in a line or two.
inline AdapterInfo MakeAdapter(std::string name, uint32_t ifType, bool up, std::vector<unsigned char> mac,
                               std::vector<AdapterAddress> unicast, std::vector<boost::asio::ip::address> gateways = {},
                               std::vector<boost::asio::ip::address> dns = {})
{
    AdapterInfo a;
    a.name = std::move(name);
    a.ifType = ifType;
    a.up = up;
    a.ipv4Enabled = true;
    a.ipv6Enabled = true;
    a.physicalAddress = std::move(mac);
    a.unicast = std::move(unicast);
    a.gateways = std::move(gateways);
    a.dnsServers = std::move(dns);
    return a;
}

} // namespace Quintrel
