#pragma once

#include <string>

// The words of the gateway's JSON commands, replies and events. Every part
// that builds or reads such JSON takes its texts from here, so each word has
// one form everywhere. Texts are compared byte for byte: "Success" is not
// "success". Inline, so each text is one object shared by the whole library.
namespace CloudText {

// JSON member names.
inline const std::string Code = "code";
inline const std::string Command = "command";
inline const std::string Data = "data";
inline const std::string DeviceId = "deviceid";
inline const std::string Error = "error";
inline const std::string Format = "format";
inline const std::string Guid = "guid";
inline const std::string Ip = "ip";
inline const std::string Mac = "mac";
inline const std::string Message = "message";
inline const std::string Name = "name";
inline const std::string Path = "path";
inline const std::string Port = "port";
inline const std::string Params = "params";
inline const std::string Progress = "progress";
inline const std::string Request = "request";
inline const std::string Response = "response";
inline const std::string Routes = "routes";
inline const std::string State = "state";
// Both the numeric status member of every reply and the name of command 3.
inline const std::string Status = "status";
inline const std::string Subcommand = "subcommand";
inline const std::string Timeout = "timeout";
inline const std::string Value = "value";

// Command and message-type names ("status" is above).
inline const std::string List = "list";
inline const std::string Deregister = "deregister";
inline const std::string Version = "version";
inline const std::string Get = "get";
inline const std::string Set = "set";
inline const std::string SetIpParams = "setipparams";
inline const std::string Register = "register";
inline const std::string Unknown = "unknown";
inline const std::string Heartbeat = "heartbeat";
inline const std::string Flag = "flag";
inline const std::string ForceUnregister = "forceunregister";
inline const std::string Unregister = "unregister";
inline const std::string Subscribe = "subscribe";
inline const std::string Unsubscribe = "unsubscribe";
inline const std::string FirmwareUpgrade = "firmwareupgrade";
inline const std::string SubLog = "sublog";
inline const std::string UnsubLog = "unsublog";
inline const std::string DownloadFile = "downloadfile";
inline const std::string DeviceExec = "deviceexec";
inline const std::string DeviceLocate = "devicelocate";
inline const std::string Debug = "debug";
inline const std::string CorrelationId = "correlationid";
inline const std::string Exit = "exit";
inline const std::string GetRoutes = "getroutes";
inline const std::string SetRoutes = "setroutes";
inline const std::string SetVerificationCode = "setverificationcode";
inline const std::string DeviceMatching = "devicematching";
inline const std::string DeviceIdentify = "deviceidentify";
inline const std::string Deploy = "deploy";
inline const std::string Authenticate = "authenticate";
inline const std::string Reboot = "reboot";
inline const std::string StartTls = "starttls";

// Reply and error texts.
inline const std::string Success = "Success";
inline const std::string InvalidData = "Invalid Data";
inline const std::string InvalidRequest = "Invalid Request";
inline const std::string DeviceNotFound = "Device Not Found";
inline const std::string DescriptorFileError = "Device Descriptor File Error";
inline const std::string TimeOut = "Time Out";
inline const std::string TimeOutError = "Time Out Error";
inline const std::string FileTransferInProgress = "File Transfer In Progress";
inline const std::string DescriptorFileUnavailable =
    "Device Descriptor File could not be found/downloaded from the device";
inline const std::string GatewayDbError = "Gateway DB Error";
inline const std::string UnsubscribeFailed = "Unsubscribe Request Failed";
inline const std::string ServerNotInitialized = "Gateway Quintrel Server not initialized";
inline const std::string Processing = "Processing";
inline const std::string DeviceExecFailed = "Device Exec Request Failed";
inline const std::string DeviceSetIpFailed = "Device SetIP Request Failed";
inline const std::string DataMissing = "Data parameter is missing";
inline const std::string RoutesMissing = "Routes parameter is missing";
inline const std::string RoutesSizeInvalid = "Descriptor routes array size is invalid";
inline const std::string InvalidRouteIpOrPort = "Invalid route IP or port";
inline const std::string InvalidVerificationCode = "Invalid verification code data";
inline const std::string DeviceIdMissing = "Device Id parameter missing";
inline const std::string SystemError = "System error";
inline const std::string InvalidIpAddress = "Invalid IP address";
inline const std::string InvalidPort = "Invalid port";
inline const std::string DeviceMatchingFailed = "Device matching request failed";
inline const std::string OfflineSubscriptionSaved = "Device off-line un/subscription request saved";
inline const std::string InvalidDeviceUuid = "Invalid device id (uuid)";
inline const std::string LocateNeedsKey = "For UDP locate broadcast, we need mac, name or guid";
inline const std::string DeviceNotConnected = "Device currently is not in connected state";
inline const std::string DeviceLostConnection = "Device lost connection during command";

} // namespace CloudText
