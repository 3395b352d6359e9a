#pragma once

#include "cloud/BasicIO.h"

#include <memory>
#include <string>

struct pn_connection_t;
struct pn_transport_t;

// The SASL layer of one AMQP connection over a BasicIO: PLAIN with an
// authentication identity and a password (sent inside our own TLS), or
// MSSBCBS, which carries no credentials (the connection then authorises
// itself by a token on the "$cbs" node). The password is kept only until
// the connection takes it, and wiped.
class SASLAuth {
public:
    enum class Mechanism { None, Plain, MSSBCBS };

    explicit SASLAuth(std::shared_ptr<BasicIO> io);
    ~SASLAuth();

    SASLAuth(const SASLAuth&) = delete;
    SASLAuth& operator=(const SASLAuth&) = delete;

    // Each replaces the mechanism set before.
    void InitPlain(const std::string& user, const std::string& password);
    void InitMSSBCBS();

    Mechanism GetMechanism() const { return _mechanism; }
    const std::shared_ptr<BasicIO>& IO() const { return _io; }

    // Configures the client SASL layer of the transport, and for PLAIN the
    // connection's credentials; before the transport is bound. False when no
    // mechanism was set.
    bool Apply(pn_connection_t* connection, pn_transport_t* transport);

    // True when `mechanisms`, the blank-separated list a broker offers, names
    // `name` as one whole word: "XMSSBCBS" or "MSSBCBS-PLUS" is another
    // mechanism.
    static bool Offers(const char* mechanisms, const char* name);

private:
    void Wipe();

    std::shared_ptr<BasicIO> _io;
    Mechanism _mechanism = Mechanism::None;
    std::string _user;
    std::string _password;
};
