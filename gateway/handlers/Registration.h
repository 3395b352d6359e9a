#pragma once

#include "core/ConfigRecords.h"
#include "handlers/IRequestHandler.h"

#include <json/value.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

class HttpSession;

// "register" and "unregister": one object per process that registers the
// gateway with the cloud's registration service over HTTPS, stores what the
// answer gives (identities, signature key, the two cloud streams), starts
// the cloud link, and clears it all again at unregistration. At start-up it
// asks the service whether a registered gateway is still known.
//
// The registration code (4 characters of 0-9, A-Z, a-z) comes from the
// system's cryptographic generator, each character drawn without bias. The
// registration host must be an "https" URL; the query values of the details
// request are percent-encoded. Request bodies and answers carry the code and
// credentials: neither is logged.
//
// A request that cannot be sent (no host, a bad or non-https URL) is
// answered at once: "start" broadcasts event 41 with the error and the state
// goes back to NotRegistered; "cancel" gets status reply 41 and the
// registration stays Started.
//
// Thread contract: requests (one at a time), HTTP answers (posted to the
// gateway strand) and the end of an unregistration all run on the gateway
// io_context's thread, so the fields need no lock.
class Registration : public IRequestHandler, public std::enable_shared_from_this<Registration> {
public:
    enum RegistrationState { NotRegistered = 0, Registered = 1, Started = 2, Cancelling = 4 };
    enum RequestKind { RegisterRequest = 0, CancelRequest = 1, DetailsRequest = 2 };

    static constexpr int MaxRetries = 5;
    static constexpr int RequestTimeoutSeconds = 120;
    // The answer bytes one exchange may take (setting
    // "/gateway/registration/maxresponsesize"). A registration answer is a
    // few kilobytes of identities and keys; a longer one fails the request
    // as a network failure would, and nothing of it is kept.
    static inline const std::string MaxResponseSizePath = "/gateway/registration/maxresponsesize";
    static constexpr std::size_t DefaultMaxResponseSize = 1024 * 1024;
    static inline const NumberSetting MaxResponseSize{MaxResponseSizePath, DefaultMaxResponseSize, 1, 1u << 30,
                                                          Quintrel::SettingUnit::Bytes};
    static inline const std::string Alphabet = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";

    // The process-wide object, made on first use.
    static std::shared_ptr<Registration> GetInstance();
    // One of its own, for tests.
    static std::shared_ptr<Registration> Create();

    // When the gateway is registered: state Registered, and the stored
    // details are asked for.
    void RequestRegistrationDetails();

    // At library stop: lets go of the client it would broadcast to and of
    // the exchange still out, both bound to the event loop that ends.
    void Detach();

    RegistrationState State() const { return _state; }
    const std::string& Code() const { return _registrationCode; }

    // Four characters of the alphabet, each uniform.
    static std::string GenerateRegistrationCode();

protected:
    Registration() = default;

    void HandleRequest(const std::string& requestId, const Json::Value& request,
                       const std::shared_ptr<IClientConnection>& connection) override;
    void OnResponseSent(bool sent, const Json::Value& reply) override;

private:
    void Start(const std::string& requestId);
    void Restart(const std::string& requestId);
    // The registration request; event 41 and NotRegistered when it cannot go.
    void SendRegistration(const std::string& requestId);
    void ReportStatus(const std::string& requestId);
    void Unregister(const std::string& requestId);
    void CompleteUnregister();
    // False, with the reason, when the request could not be sent.
    bool SendRequest(const std::string& path, RequestKind kind, const std::string& requestId, std::string& error);
    void OnHttpCompletion(RequestKind kind, const std::string& requestId, int status, const std::string& text);
    void OnResponse(int status, const std::string& text, const std::string& requestId);
    // False when the answer is refused or one of its settings could not be
    // written; `failedPath` then names the setting (empty for a refusal).
    bool StoreRegistrationResponse(const Json::Value& answer, std::string& failedPath);
    void BroadcastRegisterEvent(int status, Json::Value data, const std::string& requestId);
    void AddRegistrationInfo(Json::Value& data);
    void GenericFailure(int status, const std::string& text, const std::string& requestId);
    std::string BuildRegistrationBody() const;

    RegistrationState _state = NotRegistered;
    std::string _registrationCode;
    std::int32_t _retryCount = 0;
    bool _forceUnregister = false;
    std::shared_ptr<HttpSession> _session;
};
