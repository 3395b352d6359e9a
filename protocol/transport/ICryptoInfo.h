#pragma once

#include "messages/QntlExport.h"

#include <cstdint>
#include <string>

namespace Quintrel {

// The TLS material of a device, as programs set it: a PEM certificate chain
// (the device's certificate first), an unencrypted PEM private key and
// optional PEM DH parameters, plus a TLS level the programs keep with it.
// Texts are not checked when set; they are parsed when the TLS context is
// provisioned.
class QNTL_API ICryptoInfo {
public:
    virtual ~ICryptoInfo() = default;

    virtual uint64_t GetTlsLevel() = 0;
    virtual void ApplyCertFromFile(const std::string& path) = 0;
    virtual void ApplyKeyFromFile(const std::string& path) = 0;
    virtual void ApplyDHParamsFromFile(const std::string& path) = 0;
    virtual const std::string& GetCert() = 0;
    virtual const std::string& GetKey() = 0;
    virtual const std::string& GetDHParams() = 0;
    virtual void SetCert(const std::string& pem) = 0;
    virtual void SetKey(const std::string& pem) = 0;
    virtual void SetDHParams(const std::string& pem) = 0;
    virtual void SetTlsLevel(uint64_t level) = 0;

    // Peer verification of outgoing TLS connections, off by default: when
    // on, a connection whose peer's certificate does not chain to one of the
    // certificates of the trust file (PEM) fails its handshake. Accepted
    // connections are not asked for a certificate either way.
    virtual void SetVerifyPeer(bool on) = 0;
    virtual bool GetVerifyPeer() = 0;
    virtual void SetTrustFile(const std::string& path) = 0;
    virtual const std::string& GetTrustFile() = 0;

    // Pinning, on by default: a device whose certificate is not verified is
    // still trusted with this side's proofs when it shows the certificate
    // its GUID showed on first contact (kept in memory for the engine's
    // life). Off, only verified devices get proofs.
    virtual void SetPinPeers(bool on) = 0;
    virtual bool GetPinPeers() = 0;
};

} // namespace Quintrel
