#include "deploy/DeployHandlers.h"

#include "deploy/DeviceDeployment.h"
#include "deploy/FileDownload.h"
#include "deploy/UpgradeRequest.h"
#include "handlers/RequestHandlerFactory.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

namespace {

TEST(DeployHandlers, EachNameGetsItsHandlerOnceRegistered)
{
    RegisterDeployHandlers();
    const struct {
        const char* name;
        std::function<bool(const std::shared_ptr<IRequestHandler>&)> isIts;
    } cases[] = {
        {"firmwareupgrade", [](const auto& h) { return std::dynamic_pointer_cast<UpgradeRequest>(h) != nullptr; }},
        {"downloadfile", [](const auto& h) { return std::dynamic_pointer_cast<FileDownload>(h) != nullptr; }},
        {"deploy", [](const auto& h) { return std::dynamic_pointer_cast<DeviceDeployment>(h) != nullptr; }},
    };
    RequestHandlerFactory factory;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto handler = factory.GetHandler(c.name);
        EXPECT_TRUE(c.isIts(handler));
        EXPECT_EQ(factory.GetHandler(c.name), handler) << "made once and kept";
    }
}

} // namespace
