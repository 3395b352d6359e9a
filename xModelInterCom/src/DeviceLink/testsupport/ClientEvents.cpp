#include "xModelInterCom/src/DeviceLink/testsupport/ClientEvents.h"

namespace XModel::testsupport {

namespace {

std::string line(const char* word, const std::string& path, std::int32_t format)
{
    return std::string(word) + " " + path + " " + std::to_string(format);
}

} // namespace

std::string valueText(const ValueWithMembers& value)
{
    std::string text = value.value.toString();
    for (const auto& [name, member] : value.members)
        text += " " + name + "=" + member.toString();
    return text;
}

void ClientEvents::OnGetResponse(const std::string& p, std::int32_t f, const ValueWithMembers& v)
{
    add(line("get", p, f) + " " + valueText(v));
}

void ClientEvents::OnSetResponse(const std::string& p, std::int32_t f, const ValueWithMembers& v)
{
    add(line("set", p, f) + " " + valueText(v));
}

void ClientEvents::OnSubscribeResponse(const std::string& p, std::int32_t f, const ValueWithMembers& v)
{
    add(line("subscribe", p, f) + " " + valueText(v));
}

void ClientEvents::OnUnsubscribeResponse(const std::string& p, std::int32_t f) { add(line("unsubscribe", p, f)); }

void ClientEvents::OnPublish(const std::string& p, std::int32_t f, const ValueWithMembers& v)
{
    add(line("publish", p, f) + " " + valueText(v));
}

void ClientEvents::OnListFilesResponse(const std::string& p, const MDString& files, const std::string& e)
{
    std::string text = "listfiles " + p;
    for (const std::string& file : files)
        text += " " + file;
    add(text + " [" + e + "]");
}

void ClientEvents::add(std::string text)
{
    {
        std::lock_guard lock(mutex_);
        lines_.push_back(std::move(text));
    }
    added_.notify_all();
}

std::vector<std::string> ClientEvents::take()
{
    std::lock_guard lock(mutex_);
    std::vector<std::string> all;
    all.swap(lines_);
    return all;
}

std::vector<std::string> ClientEvents::waitFor(std::size_t count, std::chrono::milliseconds limit)
{
    std::unique_lock lock(mutex_);
    added_.wait_for(lock, limit, [&] { return lines_.size() >= count; });
    std::vector<std::string> all;
    all.swap(lines_);
    return all;
}

} // namespace XModel::testsupport
