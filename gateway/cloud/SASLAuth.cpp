#include "cloud/SASLAuth.h"

#include <proton/connection.h>
#include <proton/sasl.h>
#include <proton/sasl_plugin.h>
#include <proton/transport.h>

#include <openssl/crypto.h>

#include <cstring>

namespace {

constexpr const char* MSSBCBS = "MSSBCBS";

// The client side of MSSBCBS: select it when offered, with an empty initial
// response; the outcome decides.
void MssbcbsFree(pn_transport_t*) {}
const char* MssbcbsList(pn_transport_t*) { return MSSBCBS; }
bool MssbcbsInitServer(pn_transport_t*) { return false; }
bool MssbcbsInitClient(pn_transport_t*) { return true; }
void MssbcbsPrepare(pn_transport_t*) {}
void MssbcbsProcessInit(pn_transport_t* transport, const char*, const pn_bytes_t*) { pnx_sasl_set_failed(transport); }
void MssbcbsProcessResponse(pn_transport_t* transport, const pn_bytes_t*) { pnx_sasl_set_failed(transport); }
bool MssbcbsProcessMechanisms(pn_transport_t* transport, const char* mechanisms)
{
    // The engine passes on only the offered names that the connection
    // allows; the check holds on its own all the same.
    if (!SASLAuth::Offers(mechanisms, MSSBCBS))
        return false;
    static const char empty[] = "";
    pnx_sasl_set_selected_mechanism(transport, MSSBCBS);
    pnx_sasl_set_bytes_out(transport, pn_bytes(0, empty));
    pnx_sasl_set_desired_state(transport, SASL_POSTED_INIT);
    return true;
}
void MssbcbsProcessChallenge(pn_transport_t* transport, const pn_bytes_t*) { pnx_sasl_set_failed(transport); }
void MssbcbsProcessOutcome(pn_transport_t*, const pn_bytes_t*) {}
bool MssbcbsCanEncrypt(pn_transport_t*) { return false; }
ssize_t MssbcbsMaxEncryptSize(pn_transport_t*) { return 0; }
ssize_t MssbcbsEncode(pn_transport_t*, pn_bytes_t, pn_bytes_t*) { return 0; }
ssize_t MssbcbsDecode(pn_transport_t*, pn_bytes_t, pn_bytes_t*) { return 0; }

const pnx_sasl_implementation MssbcbsClient = {
    MssbcbsFree,          MssbcbsList,          MssbcbsInitServer,       MssbcbsInitClient,
    MssbcbsPrepare,       MssbcbsProcessInit,   MssbcbsProcessResponse,  MssbcbsProcessMechanisms,
    MssbcbsProcessChallenge, MssbcbsProcessOutcome, MssbcbsCanEncrypt,   MssbcbsMaxEncryptSize,
    MssbcbsEncode,        MssbcbsDecode,
};

} // namespace

bool SASLAuth::Offers(const char* mechanisms, const char* name)
{
    const std::size_t length = std::strlen(name);
    if (length == 0)
        return false;
    for (const char* found = std::strstr(mechanisms, name); found != nullptr; found = std::strstr(found + 1, name)) {
        const bool starts = found == mechanisms || found[-1] == ' ';
        const bool ends = found[length] == '\0' || found[length] == ' ';
        if (starts && ends)
            return true;
    }
    return false;
}

SASLAuth::SASLAuth(std::shared_ptr<BasicIO> io)
    : _io(std::move(io))
{
}

SASLAuth::~SASLAuth() { Wipe(); }

void SASLAuth::Wipe()
{
    if (!_password.empty())
        OPENSSL_cleanse(_password.data(), _password.size());
    _password.clear();
}

void SASLAuth::InitPlain(const std::string& user, const std::string& password)
{
    Wipe();
    _mechanism = Mechanism::Plain;
    _user = user;
    _password = password;
}

void SASLAuth::InitMSSBCBS()
{
    Wipe();
    _mechanism = Mechanism::MSSBCBS;
    _user.clear();
}

bool SASLAuth::Apply(pn_connection_t* connection, pn_transport_t* transport)
{
    if (_mechanism == Mechanism::None)
        return false;
    pn_sasl_t* sasl = pn_sasl(transport);
    if (_mechanism == Mechanism::Plain) {
        pn_sasl_allowed_mechs(sasl, "PLAIN");
        // The bytes travel inside our own TLS, which the engine cannot see.
        pn_sasl_set_allow_insecure_mechs(sasl, true);
        pn_connection_set_user(connection, _user.c_str());
        pn_connection_set_password(connection, _password.c_str());
        Wipe();
    } else {
        pn_sasl_allowed_mechs(sasl, MSSBCBS);
        pnx_sasl_set_implementation(transport, &MssbcbsClient, nullptr);
    }
    return true;
}
