#include "deploy/DeployHandlers.h"

#include "core/CloudText.h"
#include "deploy/DeviceDeployment.h"
#include "deploy/FileDownload.h"
#include "deploy/UpgradeRequest.h"
#include "handlers/RequestHandlerFactory.h"

void RegisterDeployHandlers()
{
    RequestHandlerFactory::Register<UpgradeRequest>(CloudText::FirmwareUpgrade);
    RequestHandlerFactory::Register<FileDownload>(CloudText::DownloadFile);
    RequestHandlerFactory::Register<DeviceDeployment>(CloudText::Deploy);
}
