#include "processing/SignalNameRemoteLinks.h"

#include "Address/LocalObjectAddress.h"
#include "Laws/ControlLawStringFormat.h"
#include "Link/LinkAdapters.h"
#include "Link/ParameterClient.h"
#include "ParameterCore/ParameterBase.h"

#include <vector>

namespace XModel {

namespace {

constexpr const char* kRemoteLinksChannel = "PO_SignalNaming";
// Names travel as text, whatever the remote parameter's type.
constexpr std::int32_t kTextFormat = 3;

} // namespace

SignalNameRemoteLinks::SignalNameRemoteLinks(IClientAdapter* adapter, std::shared_ptr<Log::Writer> log)
    : clientAdapter_(adapter), log_(Log::writerOrNull(std::move(log)))
{
}

// The handler goes before the links: no callback may reach a half-gone
// object.
SignalNameRemoteLinks::~SignalNameRemoteLinks() { detach(); }

void SignalNameRemoteLinks::attach()
{
    if (clientAdapter_ == nullptr)
        return;
    clientAdapter_->addEventHandler(this);
    attached_ = true;
}

void SignalNameRemoteLinks::detach()
{
    if (!attached_)
        return;
    clientAdapter_->removeEventHandler(this);
    attached_ = false;
}

const char* SignalNameRemoteLinks::formatName(std::int32_t format)
{
    switch (format) {
    case 0:
        return "variant";
    case 1:
        return "norm";
    case 2:
        return "number";
    case 3:
        return "string";
    default:
        return "unknown";
    }
}

void SignalNameRemoteLinks::release(Index::iterator entry)
{
    const Links::iterator link = entry->second.link;
    ParameterBase* const linkParameter = entry->second.linkParameter;
    remoteLinkIndex_.erase(entry);
    if (--link->second.users > 0) {
        // Shared: the link stays for the others. When the one letting go was
        // the receiver, another user's port receives from now on.
        if (link->second.target == linkParameter)
            for (const auto& [path, other] : remoteLinkIndex_)
                if (other.link == link) {
                    link->second.target = other.linkParameter;
                    break;
                }
        return;
    }
    remoteLinks_.erase(link);
}

void SignalNameRemoteLinks::linkRemotePath(ParameterBase& pathParameter, ParameterBase& linkParameter)
{
    if (clientAdapter_ == nullptr)
        return;
    if (const auto known = remoteLinkIndex_.find(&pathParameter); known != remoteLinkIndex_.end())
        release(known);
    const ModelPath path(pathParameter.toString(kAdministratorAddress, ControlLawStringFormat(), {}));
    // A local path makes no link; the one made before is gone all the same.
    if (path.device.empty())
        return;
    const Links::iterator link = remoteLinks_.try_emplace(path).first;
    link->second.target = &linkParameter;
    ++link->second.users;
    remoteLinkIndex_[&pathParameter] = IndexEntry{link, &linkParameter};
    clientAdapter_->requestDevice(path.device);
    Log::message(log_, Log::Info, kRemoteLinksChannel).stream() << "DeviceDiscovery: " << path.device;
}

void SignalNameRemoteLinks::unlinkRemotePath(const ParameterBase& pathParameter)
{
    if (const auto known = remoteLinkIndex_.find(&pathParameter); known != remoteLinkIndex_.end())
        release(known);
}

void SignalNameRemoteLinks::clear()
{
    remoteLinkIndex_.clear();
    remoteLinks_.clear();
}

// Setting a target runs the naming's propagation, which may register paths
// anew and so make or drop links: the keys are taken first and each link
// is looked up again before it is acted on.
template <class Each> void SignalNameRemoteLinks::forDevice(const std::string& device, Each&& each)
{
    std::vector<ModelPath> keys;
    for (auto link = remoteLinks_.lower_bound(ModelPath(device, {}));
         link != remoteLinks_.end() && link->first.device == device; ++link)
        keys.push_back(link->first);
    for (const ModelPath& key : keys)
        if (const auto link = remoteLinks_.find(key); link != remoteLinks_.end())
            each(link->first, link->second);
}

void SignalNameRemoteLinks::subscribeIdle(const ModelPath& key, RemoteLink& link)
{
    link.client = clientAdapter_->getParameterClient(key.toString());
    // An adapter that hands out no client leaves the link idle, to be tried
    // at the next connection.
    if (!link.client)
        return;
    // Sent only when the handle, which others may share, lacks the format.
    link.client->subscribe(kTextFormat);
    link.state = 1;
}

void SignalNameRemoteLinks::setTarget(RemoteLink& link, const std::string& text)
{
    if (link.target != nullptr)
        link.target->setFromString(text, kAdministratorAddress, {.notify = true});
}

void SignalNameRemoteLinks::OnClose(const std::string& device)
{
    Log::message(log_, Log::Info, kRemoteLinksChannel).stream() << "OnClose: " << device;
    forDevice(device, [](const ModelPath&, RemoteLink& link) {
        link.client.reset();
        link.state = 0;
        setTarget(link, {});
    });
}

void SignalNameRemoteLinks::OnConnection(const std::string& device)
{
    Log::message(log_, Log::Info, kRemoteLinksChannel).stream() << "OnConnection: " << device;
    forDevice(device, [this](const ModelPath& key, RemoteLink& link) {
        if (link.state == 0)
            subscribeIdle(key, link);
    });
}

void SignalNameRemoteLinks::OnDeviceDiscovery(const std::string& device, bool added)
{
    Log::message(log_, Log::Info, kRemoteLinksChannel).stream()
        << "OnDeviceDiscovery: " << device << " Added: " << static_cast<int>(added);
    forDevice(device, [&](const ModelPath& key, RemoteLink& link) {
        if (added) {
            if (link.state == 0)
                subscribeIdle(key, link);
            return;
        }
        link.client.reset();
        link.state = 0;
        clientAdapter_->requestDevice(device);
    });
}

void SignalNameRemoteLinks::OnDeviceDiscoveryService(bool available)
{
    Log::message(log_, Log::Info, kRemoteLinksChannel).stream() << "OnDeviceDiscoveryService: " << static_cast<int>(available);
}

void SignalNameRemoteLinks::receive(const char* what, const std::string& path, std::int32_t format,
                                    const ValueWithMembers& value, bool answered)
{
    Log::message(log_, Log::Info, kRemoteLinksChannel).stream()
        << what << path << ", format: " << formatName(format) << ", value: " << value.toString();
    const auto link = remoteLinks_.find(ModelPath(path));
    if (link == remoteLinks_.end())
        return;
    if (answered)
        link->second.state = 2;
    setTarget(link->second, value.valueText());
}

void SignalNameRemoteLinks::OnSubscribeResponse(const std::string& path, std::int32_t format,
                                                const ValueWithMembers& value)
{
    receive("OnSubscribeResponse: ", path, format, value, true);
}

void SignalNameRemoteLinks::OnPublish(const std::string& path, std::int32_t format, const ValueWithMembers& value)
{
    receive("OnPublish: ", path, format, value, false);
}

} // namespace XModel
