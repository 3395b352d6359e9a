#include "Link/ParameterClient.h"

namespace XModel {

ParameterClient::ParameterClient(std::string path, std::shared_ptr<IClient> client)
    : path_(std::move(path)), client_(std::move(client))
{
}

// The device client goes last: the release may ask for the connection to
// close, which it can only do while the client still lives.
ParameterClient::~ParameterClient()
{
    for (const std::int32_t format : subscribedFormats_)
        client_->unsubscribe(path_, format);
    client_->releasePath(path_);
    client_.reset();
}

void ParameterClient::subscribe(std::int32_t format)
{
    if (subscribedFormats_.insert(format).second)
        client_->subscribe(path_, format);
}

void ParameterClient::unsubscribe(std::int32_t format)
{
    if (subscribedFormats_.erase(format) != 0)
        client_->unsubscribe(path_, format);
}

} // namespace XModel
