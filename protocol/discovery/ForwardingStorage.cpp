#include "discovery/ForwardingStorage.h"

namespace Quintrel {

std::ostream& ForwardingStorage::Stream(std::ostream& os)
{
    const Held held = Hold();
    return Target().Stream(os);
}

void ForwardingStorage::SetStorageEventHandler(ISubscriptionService* handler)
{
    const Held held = Hold();
    Target().SetStorageEventHandler(handler);
}

IStorage::STATUS ForwardingStorage::GetValueForPath(const char* path, const char* format, std::string& result)
{
    const Held held = Hold();
    return Target().GetValueForPath(path, format, result);
}

IStorage::STATUS ForwardingStorage::GetValueForPath(const char* path, const char* format, Json::Value& result)
{
    const Held held = Hold();
    return Target().GetValueForPath(path, format, result);
}

bool ForwardingStorage::GetAttributesForPath(const char* path, Json::Value& result)
{
    const Held held = Hold();
    return Target().GetAttributesForPath(path, result);
}

IStorage::STATUS ForwardingStorage::SetValueForPath(const char* path, const char* format, const char* value,
                                                    bool fromClient)
{
    const Held held = Hold();
    return Target().SetValueForPath(path, format, value, fromClient);
}

void ForwardingStorage::AddObjectToPath(const char* path, const char* name, const std::string& json)
{
    const Held held = Hold();
    Target().AddObjectToPath(path, name, json);
}

std::string ForwardingStorage::GetStatusString(int status)
{
    const Held held = Hold();
    return Target().GetStatusString(status);
}

bool ForwardingStorage::StorePreset(const std::string& baseFolder, const PresetRequest& request,
                                    std::string& result)
{
    const Held held = Hold();
    return Target().StorePreset(baseFolder, request, result);
}

bool ForwardingStorage::RecallPreset(const std::string& baseFolder, const PresetRequest& request,
                                     std::string& result)
{
    const Held held = Hold();
    return Target().RecallPreset(baseFolder, request, result);
}

bool ForwardingStorage::AddPreset(const std::string& baseFolder, const PresetRequest& request, std::string& result)
{
    const Held held = Hold();
    return Target().AddPreset(baseFolder, request, result);
}

void ForwardingStorage::GetObjectsParameters(ObjectParamContainer& container, bool recursive)
{
    const Held held = Hold();
    Target().GetObjectsParameters(container, recursive);
}

std::optional<std::uint64_t> ForwardingStorage::ChangeCount()
{
    // The count is read without the hold: it is the target's own counter.
    return Target().ChangeCount();
}

void ForwardingStorage::SetObjectsParameters(ObjectParamContainer& container)
{
    const Held held = Hold();
    Target().SetObjectsParameters(container);
}

IStorage::STATUS ForwardingStorage::VerifyPath(const char* path, const char* format)
{
    const Held held = Hold();
    return Target().VerifyPath(path, format);
}

std::vector<std::string> ForwardingStorage::GetDescriptorForPath(const char* path, unsigned int recursive)
{
    const Held held = Hold();
    return Target().GetDescriptorForPath(path, recursive);
}

bool ForwardingStorage::StoreEvent(const std::string& event)
{
    const Held held = Hold();
    return Target().StoreEvent(event);
}

bool ForwardingStorage::RetrieveEvents(int64_t mark, uint32_t priority, std::vector<std::string>& rows)
{
    const Held held = Hold();
    return Target().RetrieveEvents(mark, priority, rows);
}

} // namespace Quintrel
