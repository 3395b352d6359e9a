#pragma once

#include "messages/QuintrelLoggable.h"
#include "transport/ICryptoInfo.h"

#include <boost/asio/ssl/context.hpp>

#include <atomic>
#include <condition_variable>
#include <exception>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

namespace Quintrel {

// The engine's TLS material: holds the texts, makes a self-signed
// certificate and key when the device has none, and loads the material
// into the TLS context that servers and clients share.
class QNTL_API CryptoInfo : public ICryptoInfo, public QuintrelLoggable {
public:
    // Gives the device GUID for the certificate's CN. An empty function
    // stands for "no discovery service".
    using GuidSource = std::function<std::string()>;

    CryptoInfo();
    // Stops a certificate still being made and collects its thread.
    ~CryptoInfo();
    CryptoInfo(const CryptoInfo&) = delete;
    CryptoInfo& operator=(const CryptoInfo&) = delete;

    // The texts are read and set once a certificate being made is there.
    uint64_t GetTlsLevel() override { return _tlsLevel; }
    void ApplyCertFromFile(const std::string& path) override;
    void ApplyKeyFromFile(const std::string& path) override;
    void ApplyDHParamsFromFile(const std::string& path) override;
    const std::string& GetCert() override { AwaitMaterial(); return _cert; }
    const std::string& GetKey() override { AwaitMaterial(); return _key; }
    const std::string& GetDHParams() override { AwaitMaterial(); return _dhParams; }
    void SetCert(const std::string& pem) override { AwaitMaterial(); _cert = pem; }
    void SetKey(const std::string& pem) override { AwaitMaterial(); _key = pem; }
    void SetDHParams(const std::string& pem) override { AwaitMaterial(); _dhParams = pem; }
    void SetTlsLevel(uint64_t level) override { _tlsLevel = level; }
    void SetVerifyPeer(bool on) override { _verifyPeer = on; }
    bool GetVerifyPeer() override { return _verifyPeer; }
    void SetTrustFile(const std::string& path) override { _trustFile = path; }
    const std::string& GetTrustFile() override { return _trustFile; }
    void SetPinPeers(bool on) override { _pinPeers = on; }
    bool GetPinPeers() override { return _pinPeers; }
    // With pinning on: true when the certificate digest is the one pinned to
    // the GUID, pinning it when the GUID has none yet. A GUID that finds the
    // pins full is not trusted. Any thread.
    bool PinnedOrPinning(const std::string& guid, const std::string& certificateDigest) const;
    static constexpr std::size_t MaxPins = 65536;

    // Makes a new RSA 2048 key and a self-signed certificate (SHA-256, ten
    // years, CN = the device GUID) unless both a key and a certificate are
    // set. Failures are logged and leave the texts as they were (a key that
    // was made already is kept).
    void GenerateSelfSignedCertificate(const GuidSource& guid);

    // The same on a thread of its own, so that the caller goes on at once:
    // the GUID is read (and its absence logged) here, the key and the
    // certificate are made there. Nothing starts while one is being made.
    void StartSelfSignedCertificate(const GuidSource& guid);
    // True while no certificate is being made.
    bool MaterialReady() const;
    // Waits until no certificate is being made. An exception that ended the
    // making reaches the first caller after it.
    void AwaitMaterial();
    // Runs the job once no certificate is being made: at once on this thread
    // when none is, else on the making thread when it is done.
    void WhenMaterialReady(std::function<void()> job) const;
    // Ends the making for good: a key being generated stops at its next
    // step (nothing is kept of it), the making thread is joined, and no
    // later Start makes another. Callers waiting for the material are let
    // go with the texts as they were. Safe from any thread but the making
    // one (a WhenMaterialReady job must not call it), any number of times.
    void StopMaking();
    // ProvisionTls now, or, while a certificate is being made, right after
    // it is made (on the making thread, before anyone waiting is let go).
    void ProvisionWhenReady(boost::asio::ssl::context& context);

    // Loads certificate chain, key, DH parameters and, with peer
    // verification on, the trust file into the context. False when the
    // device's material is missing or rejected; `error` then says what
    // failed. A trust file that cannot be loaded is logged only: verified
    // outgoing handshakes then fail.
    bool ProvisionTls(boost::asio::ssl::context& context, std::string* error = nullptr);

    // Applies peer verification to one outgoing connection's SSL object
    // before its handshake; does nothing while verification is off.
    void PrepareClientConnection(SSL* ssl) const;

    // A context for the generic TLS method with compression off, as the
    // engine keeps one.
    static boost::asio::ssl::context NewContext();

    // Subject fields of the generated certificate, apart from the CN.
    static constexpr const char* SubjectCountry = "GB";
    static constexpr const char* SubjectState = "Hampshire";
    static constexpr const char* SubjectLocality = "Winchester";
    static constexpr const char* SubjectOrganisation = "Quintrel Audio Ltd";
    static constexpr const char* SubjectUnit1 = "Engineering";
    static constexpr const char* SubjectUnit2 = "Control Protocol";
    static constexpr const char* SubjectUnit3 = "Devices";
    static constexpr long ValiditySeconds = 315576000;

protected:
    // Makes a key and a certificate for the GUID; a text stays empty when
    // its part failed (the failure is logged). Virtual so that a test can
    // hold the making back; one that does must wait for the material in
    // its own destructor.
    virtual void MakeSelfSigned(const std::string& guid, std::string& key, std::string& cert) const;

private:
    void ApplyFromFile(const std::string& path, std::string& target, const char* warning);
    // The GUID a self-signed certificate names; empty (and logged) when
    // there is none.
    std::string CertificateGuid(const GuidSource& guidSource) const;
    void FinishMaking(std::string key, std::string cert, std::exception_ptr failure);

    // Guards the state of the making below; the texts themselves are only
    // written by the making thread while `_making` is set, and nobody else
    // touches them before it is cleared.
    mutable std::mutex _makingMutex;
    mutable std::condition_variable _madeCondition;
    bool _making = false;
    boost::asio::ssl::context* _provisionAfterMaking = nullptr;
    mutable std::vector<std::function<void()>> _whenMade;
    std::exception_ptr _makingFailure;
    std::thread _maker;
    // Read by OpenSSL's progress callback on the making thread.
    std::atomic<bool> _stopMaking{false};

    std::string _cert;
    std::string _key;
    std::string _dhParams;
    uint64_t _tlsLevel = 0;
    bool _verifyPeer = false;
    std::atomic<bool> _pinPeers{true};
    mutable std::mutex _pinsMutex;
    mutable std::unordered_map<std::string, std::string> _pins; // GUID text -> certificate digest
    std::string _trustFile;
};

} // namespace Quintrel
