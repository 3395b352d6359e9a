#pragma once

// Gives the command table the handlers of deployment and upgrade:
// UpgradeRequest for "firmwareupgrade", FileDownload for "downloadfile" and
// DeviceDeployment for "deploy". Called by the library entry before it
// takes commands; calling it again changes nothing.
void RegisterDeployHandlers();
