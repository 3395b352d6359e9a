#include "cloud/CloudTransportFactory.h"

#include <map>
#include <mutex>

namespace {

struct Registry {
    std::mutex lock;
    std::map<std::string, CloudTransportKind> kinds;
};

Registry& TheRegistry()
{
    static Registry registry;
    return registry;
}

} // namespace

void CloudTransportFactory::Register(const std::string& provider, CloudTransportKind kind)
{
    Registry& registry = TheRegistry();
    std::lock_guard<std::mutex> guard(registry.lock);
    registry.kinds[provider] = std::move(kind);
}

void CloudTransportFactory::Unregister(const std::string& provider)
{
    Registry& registry = TheRegistry();
    std::lock_guard<std::mutex> guard(registry.lock);
    registry.kinds.erase(provider);
}

std::optional<CloudTransportKind> CloudTransportFactory::Find(const std::string& provider)
{
    Registry& registry = TheRegistry();
    std::lock_guard<std::mutex> guard(registry.lock);
    const auto found = registry.kinds.find(provider);
    if (found == registry.kinds.end())
        return std::nullopt;
    return found->second;
}
