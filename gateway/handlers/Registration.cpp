#include "handlers/Registration.h"

#include "cloud/CloudConnectionMgr.h"
#include "cloud/HttpSession.h"
#include "core/ABSLoggable.h"
#include "core/CloudText.h"
#include "core/ConfigManager.h"
#include "core/GatewayIoContext.h"
#include "core/GatewayStrand.h"
#include "core/GatewayUtils.h"
#include "core/ProjectDeviceFile.h"
#include "core/UrlParts.h"

#include "messages/SecureRandom.h"

#include <boost/asio/post.hpp>
#include <boost/asio/ssl/context.hpp>
#include <boost/beast/http/status.hpp>

#include <json/reader.h>
#include <json/writer.h>

#include <memory>

namespace {

const std::string RegisterPath = "/api/registerGateway";
const std::string CancelPath = "/api/cancelregistration";
const std::string DetailsPath = "/api/registrationdetails";
const std::string GuidPath = "/configuration/device/guid";

// An object, or null when the text is none (or not JSON).
Json::Value ParseObject(const std::string& text)
{
    Json::CharReaderBuilder builder;
    builder["collectComments"] = false;
    const std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    Json::Value value;
    std::string errors;
    if (text.empty() || !reader->parse(text.data(), text.data() + text.size(), &value, &errors) || !value.isObject())
        return Json::Value();
    return value;
}

std::string Member(const Json::Value& object, const char* name)
{
    const Json::Value& value = object.isObject() ? object[name] : Json::Value::null;
    return value.isString() ? value.asString() : std::string();
}

class Made : public Registration {
public:
    Made() = default;
};

} // namespace

std::shared_ptr<Registration> Registration::GetInstance()
{
    // Never destroyed: it lives to the end of the process, and its last
    // reply target may hold a client session whose io_context is gone by
    // the time static objects are destroyed.
    static const std::shared_ptr<Registration>* const instance = new std::shared_ptr<Registration>(Create());
    return *instance;
}

std::shared_ptr<Registration> Registration::Create()
{
    return std::make_shared<Made>();
}

std::string Registration::GenerateRegistrationCode()
{
    // 248 is the largest multiple of 62 a byte holds: bytes above it are
    // drawn again, so every character is equally likely.
    constexpr unsigned Limit = 256 - 256 % 62;
    std::string code;
    while (code.size() < 4) {
        unsigned char byte = 0;
        if (!Quintrel::SecureRandomBytes(&byte, 1))
            throw std::runtime_error("the system's random generator failed");
        if (byte < Limit)
            code += Alphabet[byte % Alphabet.size()];
    }
    return code;
}

void Registration::HandleRequest(const std::string& requestId, const Json::Value& request,
                                 const std::shared_ptr<IClientConnection>&)
{
    const std::string command = Member(request, "command");
    ConfigManager* config = ConfigManager::GetInstance();
    if (command == CloudText::Register) {
        const std::string flag = Member(request["data"], "flag");
        if (flag.empty()) {
            SendStatus(3, "Invalid registration request", CloudText::Register, requestId);
            return;
        }
        if (_state != Started)
            _state = config->IsGatewayRegistered() ? Registered : NotRegistered;
        if (flag == "start") {
            Start(requestId);
        } else if (flag == "status") {
            ReportStatus(requestId);
        } else if (flag == "cancel") {
            if (_state != Started) {
                SendStatus(2, "Cannot find registration request", CloudText::Register, requestId);
                return;
            }
            _state = Cancelling;
            std::string error;
            if (!SendRequest(CancelPath, CancelRequest, requestId, error)) {
                _state = Started;
                SendStatus(41, error, CloudText::Register, requestId);
            }
        } else {
            SendStatus(3, "Invalid registration request", CloudText::Register, requestId);
        }
        return;
    }
    if (command == CloudText::Unregister) {
        const Json::Value& force = request["data"].isObject() ? request["data"][CloudText::ForceUnregister]
                                                              : Json::Value::null;
        _forceUnregister = force.isBool() && force.asBool();
        if (_forceUnregister) {
            Json::Value message(Json::objectValue);
            message["command"] = CloudText::Unregister;
            CloudConnectionMgr::GetInstance()->SendMessage(message);
        }
        Unregister(requestId);
        return;
    }
    // Not ours: the request ends without a reply.
    ProcessNextRequest(requestId);
}

void Registration::Start(const std::string& requestId)
{
    switch (_state) {
    case NotRegistered: {
        _retryCount = 0;
        _registrationCode = GenerateRegistrationCode();
        Json::Value data(Json::objectValue);
        data["status"] = "started";
        BroadcastRegisterEvent(0, data, requestId);
        _state = Started;
        SendRegistration(requestId);
        break;
    }
    case Registered: {
        Json::Value data(Json::objectValue);
        AddRegistrationInfo(data);
        data["status"] = "Registered";
        SendResult(CloudText::Register, 0, CloudText::Success, data, requestId);
        break;
    }
    default:
        SendStatus(3, "Another instance of Registration Process in Progress", CloudText::Register, requestId);
        break;
    }
}

void Registration::Restart(const std::string& requestId)
{
    if (_state == Cancelling) {
        // The cancel exchange answers its own requester.
        return;
    }
    _registrationCode = GenerateRegistrationCode();
    Json::Value data(Json::objectValue);
    data["status"] = "started";
    BroadcastRegisterEvent(0, data, requestId);
    SendRegistration(requestId);
}

void Registration::SendRegistration(const std::string& requestId)
{
    std::string error;
    if (SendRequest(RegisterPath, RegisterRequest, requestId, error))
        return;
    // No answer will come: the clients hear why, and a new "start" may go.
    Json::Value failed(Json::objectValue);
    failed["errorType"] = error;
    failed["status"] = "fail";
    _state = NotRegistered;
    BroadcastRegisterEvent(41, failed, requestId);
}

void Registration::ReportStatus(const std::string& requestId)
{
    Json::Value data(Json::objectValue);
    const std::string guid = ConfigManager::GetInstance()->GetGatewayGuid();
    switch (_state) {
    case Registered:
        AddRegistrationInfo(data);
        data["status"] = "Registered";
        break;
    case Started:
    case Cancelling:
        data["status"] = "started";
        data["gatewayid"] = guid;
        data["code"] = _registrationCode;
        break;
    default:
        data["status"] = "Not Registered";
        data["gatewayid"] = guid;
        break;
    }
    SendResult(CloudText::Register, 0, CloudText::Success, data, requestId);
}

void Registration::Unregister(const std::string& requestId)
{
    ConfigManager* config = ConfigManager::GetInstance();
    std::string provider;
    if (!config->GetProviderName(provider) || provider.empty())
        AbsLog(ABS_CRITICAL, "Could not find Communication provider details");
    SignatureInfo noSignature;
    config->SetProviderName("");
    config->SetSignatureInfo(noSignature);
    config->SetSystemID("");
    config->SetTenantID("");
    if (provider == "azureservicebus") {
        config->SetAzureServiceBusInfo(AzureServiceBusInfo{});
        config->SetAzureEventHubInfo(AzureEventHubInfo{});
    } else {
        config->SetRMQReceiverInfo(RMQReceiverInfo{});
        config->SetRMQSenderInfo(RMQSenderInfo{});
    }
    if (!requestId.empty()) {
        Json::Value confirmation(Json::objectValue);
        confirmation["type"] = "unregisterconfirmed";
        SendResponse(requestId, confirmation);
    }
}

void Registration::OnResponseSent(bool, const Json::Value& reply)
{
    if (!reply.isObject() || Member(reply, "type") != "unregisterconfirmed")
        return;
    AbsLog(ABS_DEBUG, "Un Register message sent successfully");
    std::weak_ptr<Registration> weak = weak_from_this();
    boost::asio::post(GetGatewayIoContext(), [weak] {
        if (auto self = weak.lock())
            self->CompleteUnregister();
    });
}

void Registration::CompleteUnregister()
{
    ConfigManager* config = ConfigManager::GetInstance();
    config->SetGatewayRegistered(false);
    CloudConnectionMgr::GetInstance()->Shutdown();
    if (_forceUnregister)
        config->SetValueToStorage(GuidPath, GenerateUuid(), false);
    ProjectDeviceFile::Instance().Clear();
}

bool Registration::SendRequest(const std::string& path, RequestKind kind, const std::string& requestId,
                               std::string& error)
{
    std::string base;
    if (!ConfigManager::GetInstance()->GetRegistrationHost(base) || base.empty()) {
        error = "Registration host not found.";
        AbsLog(ABS_CRITICAL, error);
        return false;
    }
    UrlParts url = UrlParts::FromBase(base, path);
    if (!url.valid) {
        error = "Registration parse failed";
        AbsLog(ABS_CRITICAL, error);
        return false;
    }
    // The answer carries credentials and keys: never over plain HTTP.
    if (url.scheme != "https") {
        error = "Registration host is not https";
        AbsLog(ABS_CRITICAL, error + ": " + url.ToString());
        return false;
    }
    // A refused setting is named; its default serves.
    const std::size_t maxResponse = ConfigManager::GetInstance()->GetNumberSetting(MaxResponseSize);
    boost::asio::ssl::context context(boost::asio::ssl::context::tls_client);
    MakeHttpsClientContext(context);

    // Each exchange collects its own answer: a cancel may be out beside the
    // registration request.
    struct Exchange {
        std::string text;
        std::weak_ptr<HttpSession> session;
    };
    auto exchange = std::make_shared<Exchange>();
    // Weak: the object holds the session, and an object of a test may go
    // while its exchange is still out.
    std::weak_ptr<Registration> weak = weak_from_this();
    _session = std::make_shared<HttpSession>(
        GetGatewayIoContext(), context,
        [weak, kind, requestId, exchange, maxResponse](int status, const std::string& text, bool done) {
            const std::shared_ptr<HttpSession> session = exchange->session.lock();
            if (done && session && session->ExceededBodyLimit()) {
                // What came before the bound goes: only the failure is told.
                std::string().swap(exchange->text);
                AbsLog(ABS_WARNING, "Registration: the answer is longer than " + MaxResponseSizePath + " (" +
                                        std::to_string(maxResponse) + " bytes); request failed");
            }
            exchange->text.append(text);
            if (!done)
                return;
            // The answer is gateway state: it is taken on the strand, with
            // the requests.
            boost::asio::post(GetGatewayStrand(), [weak, kind, requestId, status, exchange] {
                if (auto self = weak.lock())
                    self->OnHttpCompletion(kind, requestId, status, exchange->text);
                std::string().swap(exchange->text);
            });
        });
    exchange->session = _session;
    _session->SetHeader("Content-Type", "application/json");
    _session->SetTimeout(RequestTimeoutSeconds);
    _session->SetBodyLimit(maxResponse);
    if (kind == DetailsRequest) {
        ConfigManager* config = ConfigManager::GetInstance();
        std::string tenant;
        std::string system;
        config->GetTenantID(tenant);
        config->GetSystemID(system);
        url.AddQueryParameter("tenantid", tenant);
        url.AddQueryParameter("systemid", system);
        url.AddQueryParameter("gatewayid", config->GetGatewayGuid());
        _session->Get(url);
    } else {
        _session->Post(url, BuildRegistrationBody());
    }
    return true;
}

std::string Registration::BuildRegistrationBody() const
{
    Json::Value body(Json::objectValue);
    body["GatewayRegistrationCode"] = _registrationCode;
    body["gatewayid"] = ConfigManager::GetInstance()->GetGatewayGuid();
    body["version"] = ConfigManager::GetInstance()->GetGatewayVersion();
    Json::StreamWriterBuilder writer;
    writer["indentation"] = "";
    return Json::writeString(writer, body);
}

void Registration::OnHttpCompletion(RequestKind kind, const std::string& requestId, int status,
                                    const std::string& text)
{
    AbsLog(ABS_INFO, "Registration: response: http_code=" + std::to_string(status));
    const std::shared_ptr<HttpSession> finished = _session;
    switch (kind) {
    case RegisterRequest:
        OnResponse(status, text, requestId);
        break;
    case CancelRequest: {
        _state = NotRegistered;
        Json::Value data(Json::objectValue);
        data["status"] = "cancelled";
        BroadcastRegisterEvent(0, data, requestId);
        break;
    }
    case DetailsRequest:
        if (Member(ParseObject(text), "status") == "UnRegistered") {
            Unregister("");
            ConfigManager::GetInstance()->SetGatewayRegistered(false);
            CloudConnectionMgr::GetInstance()->Shutdown();
            AbsLog(ABS_INFO, "old gateway ID has been unregistered");
        }
        break;
    }
    // A restart has put its new session there already.
    if (_session == finished)
        _session.reset();
}

void Registration::OnResponse(int status, const std::string& text, const std::string& requestId)
{
    namespace http = boost::beast::http;
    const int known = http::int_to_status(static_cast<unsigned>(status)) == http::status::unknown ? 0 : status;
    if (known == 200) {
        const Json::Value answer = ParseObject(text);
        std::string failedPath;
        if (StoreRegistrationResponse(answer, failedPath)) {
            _state = Registered;
            Json::Value data(Json::objectValue);
            data["systemid"] = Member(answer, "systemid");
            data["tenantid"] = Member(answer, "tenantid");
            data["status"] = "success";
            BroadcastRegisterEvent(0, data, requestId);
        } else {
            // The answer's credentials stay out of the clients' view.
            Json::Value data(Json::objectValue);
            data["errorType"] = "Unable to save response data";
            if (!failedPath.empty())
                data["path"] = failedPath;
            data["status"] = "fail";
            _state = NotRegistered;
            BroadcastRegisterEvent(40, data, requestId);
        }
        return;
    }
    if (known == 400 && (text.find("GatewayRegistrationCodeAlreadyUsed") != std::string::npos ||
                         text.find("GatewayRegistrationCodeExpired") != std::string::npos)) {
        ++_retryCount;
        if (_retryCount <= MaxRetries && _state == Cancelling) {
            _state = NotRegistered;
            Json::Value data(Json::objectValue);
            data["status"] = "Cancelled";
            BroadcastRegisterEvent(41, data, requestId);
        } else if (_retryCount <= MaxRetries) {
            Restart(requestId);
        } else {
            AbsLog(ABS_WARNING, "Registration: max retry attempts " + std::to_string(_retryCount) + " reached, giving up");
            Json::Value data(Json::objectValue);
            data["errorType"] = "Retry attempts finished";
            data["status"] = "fail";
            _state = NotRegistered;
            BroadcastRegisterEvent(41, data, requestId);
        }
        return;
    }
    if ((known == 400 || known == 500) && text.find("GatewayRegistrationCancelled") != std::string::npos) {
        AbsLog(ABS_WARNING, "Registration cancelled by User");
        return;
    }
    if (known == 504 && _state == Started) {
        Restart(requestId);
        return;
    }
    if (known == 504 && _state == Cancelling)
        return; // the cancel exchange answers
    GenericFailure(status, text, requestId);
}

void Registration::GenericFailure(int status, const std::string& text, const std::string& requestId)
{
    Json::Value data = ParseObject(text);
    if (data.isNull() || data.empty()) {
        data = Json::Value(Json::objectValue);
        data["errorType"] = text;
    }
    data["status"] = "fail";
    _state = NotRegistered;
    BroadcastRegisterEvent(status, data, requestId);
}

bool Registration::StoreRegistrationResponse(const Json::Value& answer, std::string& failedPath)
{
    if (answer.isNull() || answer.empty()) {
        AbsLog(ABS_WARNING, "Registration: empty response");
        return false;
    }
    if (!answer["gatewayid"].isString()) {
        AbsLog(ABS_WARNING, "Registration: GATEWAY_GUID is not string");
        return false;
    }
    ConfigManager* config = ConfigManager::GetInstance();
    const Json::Value& certificate = answer["gatewaydataverificationpubliccertificate"];
    if (answer["gatewayid"].asString() != config->GetGatewayGuid() || !answer["systemid"].isString() ||
        !answer["tenantid"].isString() || !certificate.isObject()) {
        AbsLog(ABS_WARNING, "Registration: one of SYSTEM_ID/TENANT_ID/FWVALIDATE_PUB_KEY_ID is not string");
        return false;
    }
    // Every setting is written even after one failed, as unregistration
    // clears them all; a registration with one missing is no registration.
    std::string* failed = &failedPath;
    SignatureInfo signature{Member(certificate, "algorithm"), Member(certificate, "publickey")};
    config->SetSignatureInfo(signature, failed);
    config->SetSystemID(answer["systemid"].asString(), failed);
    config->SetTenantID(answer["tenantid"].asString(), failed);
    const Json::Value& command = answer["gatewaycommandstream"];
    const Json::Value commandDetails = command.isObject() ? command["connectiondetails"] : Json::Value();
    const Json::Value& event = answer["gatewayeventstream"];
    const Json::Value eventDetails = event.isObject() ? event["connectiondetails"] : Json::Value();
    const std::string provider = Member(command, "providername");
    config->SetProviderName(provider, failed);
    if (provider == "azureservicebus") {
        config->SetAzureServiceBusInfo({Member(commandDetails, "sasprimarykey"), Member(commandDetails, "sasrulename"),
                                        Member(commandDetails, "servicebusnamespace"),
                                        Member(commandDetails, "servicebusqueuename")},
                                       failed);
        config->SetAzureEventHubInfo({Member(eventDetails, "eventhubname"), Member(eventDetails, "eventhubnamespace"),
                                      Member(eventDetails, "sastoken"), Member(eventDetails, "publishername")},
                                     failed);
    } else {
        config->SetRMQReceiverInfo({Member(commandDetails, "hostname"), Member(commandDetails, "username"),
                                    Member(commandDetails, "password"), Member(commandDetails, "virtualhostname"),
                                    Member(commandDetails, "queuename")},
                                   failed);
        config->SetRMQSenderInfo({Member(eventDetails, "hostname"), Member(eventDetails, "username"),
                                  Member(eventDetails, "password"), Member(eventDetails, "virtualhostname"),
                                  Member(eventDetails, "exchangename"), Member(eventDetails, "exchangetype"),
                                  Member(eventDetails, "eventroutingkey")},
                                 failed);
    }
    if (!failedPath.empty()) {
        AbsLog(ABS_WARNING, "Registration: could not store the setting " + failedPath);
        return false;
    }
    config->SetGatewayRegistered(true);
    return true;
}

void Registration::BroadcastRegisterEvent(int status, Json::Value data, const std::string& requestId)
{
    data["code"] = _registrationCode;
    data["gatewayid"] = ConfigManager::GetInstance()->GetGatewayGuid();
    Json::Value event(Json::objectValue);
    event["command"] = CloudText::Register;
    event["status"] = status;
    event["data"] = data;
    BroadcastResponse(event, requestId);
    if (_state == Registered) {
        bool started = false;
        RunOnGatewayStrand([&started] { started = CloudConnectionMgr::GetInstance()->Init(); });
        AbsLog(ABS_INFO, std::string("Initializing Cloud connection manager status:") + (started ? "1" : "0"));
    }
}

void Registration::AddRegistrationInfo(Json::Value& data)
{
    ConfigManager* config = ConfigManager::GetInstance();
    if (!config->IsGatewayRegistered())
        return;
    std::string system;
    std::string tenant;
    config->GetSystemID(system);
    config->GetTenantID(tenant);
    data["systemid"] = system;
    data["tenantid"] = tenant;
    data["gatewayid"] = config->GetGatewayGuid();
}

void Registration::Detach()
{
    ForgetBroadcastTarget();
    _session.reset();
    if (_state == Started || _state == Cancelling)
        _state = NotRegistered;
}

void Registration::RequestRegistrationDetails()
{
    if (!ConfigManager::GetInstance()->IsGatewayRegistered())
        return;
    _state = Registered;
    std::string error;
    SendRequest(DetailsPath, DetailsRequest, "", error);
}
