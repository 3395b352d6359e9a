// Trust of a connection and the device commands of DiscoveryService:
// authenticate, setverificationcode, starttls, goodbye, senddisco, locate,
// identify, reboot and the "setip" replies.

#include "discovery/DiscoveryService.h"
#include "transport/IpAddressText.h"

#include "discovery/IStorage.h"
#include "discovery/GuidText.h"
#include "discovery/IDiscoveryEngine.h"
#include "discovery/SETIP_SETTINGS.h"
#include "messages/Authenticate.h"
#include "messages/AuthenticationCode.h"
#include "messages/Base64.h"
#include "messages/Disco.h"
#include "messages/Goodbye.h"
#include "messages/Identify.h"
#include "messages/Locate.h"
#include "messages/NumberText.h"
#include "messages/Reboot.h"
#include "messages/SendDiscoMsg.h"
#include "messages/SetVerificationCode.h"
#include "messages/StartTLS.h"
#include "discovery/IServiceBase.h"
#include "transport/NetworkInfo.h"
#include "transport/TcpSocket.h"

#include <openssl/crypto.h>

#include <cstdlib>
#include <cstring>

namespace Quintrel {

namespace {

// A verification code longer than this is refused before it is decoded:
// the device keeps it in memory and hashes it for every proof.
constexpr std::size_t kMaxCodeText = 1024;

// CRYPTO_memcmp takes as long for a mismatch in the first byte as for one in the last, so timing
// does not tell how much of a guess was right. It reads the same number of bytes from both sides,
// hence the size test first. Two empty strings count as equal without reaching it.
bool EqualConstantTime(const std::string& a, const std::string& b)
{
    if (a.size() != b.size())
        return false;
    return a.empty() || CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

// Length and alphabet are tested before any decoding. At the limit, 1024 base64 characters give at
// most 768 bytes. The decoder's error text is dropped, because the callers answer with their own
// wording. True does not promise that `bytes` holds anything, so a caller that needs a code tests
// for empty itself.
bool DecodeCode(const std::string& text, std::string& bytes)
{
    if (text.size() > kMaxCodeText || !AuthenticationCode::MatchesBase64Pattern(text))
        return false;
    std::string error;
    return Base64::Decode(text, bytes, error);
}

// Address and remote port as the log lines show them. `s` is dereferenced, so it must not be null.
std::string PeerText(const Socket* s)
{
    return "(" + s->RemoteAddress().to_string() + ":" + std::to_string(s->RemotePort()) + ")";
}

// A locate or identify request for the record, forwarded when `info` says
// where to.
template <class Request, class Record>
std::string RequestLine(const Record& record, const MessageForwardInfo* info = nullptr)
{
    // Without `info` the request carries no forwarding data, which is the form used for single
    // datagrams and multicast. Build(true) marks requests throughout these methods, while replies
    // are built with false.
    Request request;
    request.SetDeviceParameters(record, false);
    if (info)
        request.SetMessageForwardInfo(*info);
    return request.Build(true);
}

// The asker reaches this device over the adapter that its request came in
// on: that adapter's address goes into the reply.
void AddAddressSeenBy(IDiscoveryEngine* engine, MessageSignalData& data, Message& reply)
{
    NetworkInfo network;
    auto* source = static_cast<Socket*>(data.Source());
    // Without an engine, a source or a matching adapter, the reply goes out with none of the three
    // fields instead of with empty ones.
    if (engine && source && engine->FindInterfaceForAddress(source->RemoteAddress(), &network)) {
        reply.SetParameter("mac", network.MacAddressToString().c_str());
        reply.SetParameter("ip", network.GetIPAddress().to_string().c_str());
        reply.SetParameter("port", std::to_string(network.PortNo()).c_str());
    }
}

// Takes a snapshot under the lock; the return value is built before the guard lets go. Callbacks
// are copied this way and then run with the mutex free, so one that registers another callback
// does not deadlock on this non-recursive mutex.
template <class T>
T Copy(std::mutex& m, const T& value)
{
    std::lock_guard<std::mutex> lock(m);
    return value;
}

} // namespace

// ---------------------------------------------------------------- authenticate

void DiscoveryService::OnAuthenticate(MessageSignalData& data, AuthenticateInfo& info)
{
    Message* request = data.Command();
    auto connection = data.ConnHandle();
    // A proof marks a connection, so one that arrives as a datagram has nothing to mark and is
    // dropped without an answer.
    if (!request || !data.IsReliableTransport() || !connection)
        return;
    // True means that the proof is queued and CheckWaitingProofs will deal with it later; checking
    // it here as well would answer it twice.
    if (DeferProof(connection, info.code, request->GetMessageForwardInfo()))
        return;
    CheckProof(connection, info.code, request->GetMessageForwardInfo());
}

// Decides whether a proof is checked now (false) or has to queue (true). One budget for all peers
// is drawn on before the outcome is known: TakeCheck takes a place, and CheckProof hands it back
// with GiveBack unless the proof was really examined and failed. The place taken here therefore
// belongs to the CheckProof call that follows.
bool DiscoveryService::DeferProof(const std::shared_ptr<TcpSocket>& connection, const std::string& proof,
                                  const MessageForwardInfo& route)
{
    const auto now = _proofClock ? _proofClock() : std::chrono::steady_clock::now();
    std::lock_guard<std::mutex> lock(_peerFailuresLock);
    // While others wait, a new proof joins them even if the budget has room again; otherwise late
    // arrivals would overtake the queue. The short circuit below also keeps such a proof from
    // taking a place that it would not use.
    const bool waiting = !_waitingProofs[0].empty() || !_waitingProofs[1].empty();
    if (!waiting && _proofBudget.TakeCheck(now))
        return false;
    // Peers that never failed go first: an honest controller waits behind
    // the first tries of new addresses, not behind every guess.
    const bool known = _peerFailures.Known(connection->RemoteAddress());
    // Lane 0 holds peers without a recorded failure, lane 1 the known ones. The route is stored
    // too, since the request is gone by the time the answer is built.
    _waitingProofs[known ? 1 : 0].push_back(WaitingProof{connection, proof, route});
    // One proof waits per connection: what it sends next waits unread.
    connection->HoldReceive();
    // The refusal log decides which refusals are worth a line, so a flood of proofs does not
    // become a flood of log entries. Its count is cleared when both lanes have run empty.
    const auto say = _proofBudgetLog.Refused(RefusalLog::Clock::now());
    if (say == RefusalLog::Say::FirstRefusal)
        LogWarning(*this, "QN2088W Failed authentication proofs past " +
                              std::to_string(_proofBudget.FailuresPerSecond()) +
                              " a second across all peers; further proofs wait their turn, the first from " +
                              PeerText(connection.get()));
    else if (say == RefusalLog::Say::MoreRefused)
        LogWarning(*this, "QN2089W Authentication proofs still waiting their turn; " +
                              std::to_string(_proofBudgetLog.Count()) + " more");
    // Only the proof that finds both lanes empty arms the timer. Later ones rely on the turn
    // already pending or on the loop in CheckWaitingProofs.
    if (!waiting) {
        // Created once, on the io_context of the first connection that had to wait, and reused for
        // later turns.
        if (!_proofTurn)
            _proofTurn = std::make_unique<boost::asio::steady_timer>(connection->IoContext());
        ArmProofTurn();
    }
    return true;
}

// Both callers hold _peerFailuresLock, which guards the budget and the timer pointer. The mutex is
// not recursive, so nothing in here may lock it again.
void DiscoveryService::ArmProofTurn()
{
    // Setting a new expiry cancels a wait that is still pending. Its handler then gets an error
    // and does nothing, so arming twice does not lead to two runs.
    _proofTurn->expires_at(_proofBudget.NextCheck());
    // The weak pointer is tested before `this` is used: a handler that runs after _alive has been
    // released must not touch the service. The order of the two tests in the handler does not
    // matter, but both must come before the call.
    _proofTurn->async_wait([this, alive = std::weak_ptr<int>(_alive)](const boost::system::error_code& error) {
        if (!error && alive.lock())
            CheckWaitingProofs();
    });
}

// Works off the queue when the timer fires, one proof per pass, until the lanes are empty or the
// budget refuses. In the second case it arms the timer for the next turn before it leaves.
void DiscoveryService::CheckWaitingProofs()
{
    for (;;) {
        // The proof is moved out of the lane so that the lock can be released before the check.
        // CheckProof locks _peerFailuresLock itself and would deadlock if it were called inside
        // the block.
        WaitingProof next;
        {
            const auto now = _proofClock ? _proofClock() : std::chrono::steady_clock::now();
            std::lock_guard<std::mutex> lock(_peerFailuresLock);
            // The lane of known failures gets its turn only when lane 0 is empty. If lane 1 is
            // picked and is empty as well, nothing waits at all, which is what the next test
            // relies on.
            auto& lane = _waitingProofs[0].empty() ? _waitingProofs[1] : _waitingProofs[0];
            if (lane.empty()) {
                _proofBudgetLog.Clear(RefusalLog::Clock::now());
                return;
            }
            // The place is taken only once there is a proof to use it on. A refusal leaves the
            // entry at the front of its lane, so it keeps its position for the next turn.
            if (!_proofBudget.TakeCheck(now)) {
                ArmProofTurn();
                return;
            }
            next = std::move(lane.front());
            lane.pop_front();
        }
        const auto connection = next.connection.lock();
        // The queue holds connections weakly, so a peer may have gone while it waited. Nothing was
        // checked for it, and the place goes back for the next entry in line.
        if (!connection || connection->IsClosed()) {
            std::lock_guard<std::mutex> lock(_peerFailuresLock);
            _proofBudget.GiveBack();
            continue;
        }
        // Reading resumes only after the proof has been judged. The other way round, the peer's
        // next request could be handled before the connection was marked as authenticated.
        CheckProof(connection, next.proof, next.route);
        connection->ResumeReceive();
    }
}

// Judges one proof and answers it. The caller must have taken a place from _proofBudget, and must
// not hold _peerFailuresLock. A proof has to pass four tests in order: the peer may try now, the
// code matches, the nonce is bound to this device and session, and the nonce is new.
void DiscoveryService::CheckProof(const std::shared_ptr<TcpSocket>& connection, const std::string& proof,
                                  const MessageForwardInfo& route)
{
    Authenticate reply;
    // The error starts out as a failure and is cleared in one place only, after all tests have
    // passed. Paths that skip the check or fail part of it thus end up as refusals without further
    // code.
    AuthenticateInfo info{proof, "Authentication Failed"};
    const std::string code = VerificationCodeCopy();
    // A peer that waits out its failures gets its proofs refused unseen, on
    // whatever connection they come.
    const bool checked = MayCheckProof(*connection);
    bool relayed = false;
    if (checked && !info.code.empty() && info.code.size() <= kMaxCodeText) {
        // The check compares in constant time and marks the peer only when
        // the proof matches; a malformed proof is simply not accepted.
        AuthenticationCode::Result result = AuthenticationCode::Check(info.code, code);
        // A right proof made for another device or another TLS session was
        // passed on by whoever it was handed to: someone between this device
        // and the controller that made it.
        // The GUID as the store holds it now: a program may set it after
        // the service started.
        DeviceRecord::Guid own{};
        // The fallback covers a stored GUID that does not parse; `own` is then the GUID that the
        // service holds itself.
        if (!ParseGuidText(_config.Guid(), own))
            own = _ownGuid;
        // The binding is tested before the nonce is remembered, so a proof meant for another
        // device or session leaves no entry among the accepted nonces.
        if (result.accepted &&
            !AuthenticationCode::IsBoundNonce(result.nonce, GuidToText(own), connection->SessionKey())) {
            result.accepted = false;
            relayed = true;
            LogWarning(*this, "QN2086W Authentication proof made for another device or connection, from " +
                                  PeerText(connection.get()));
        }
        // A proof is good once: one seen on the wire (or handed to a
        // stranger that posed as a device) opens no second connection.
        if (result.accepted && !_acceptedNonces.Remember(result.nonce)) {
            // `relayed` stays false here, so a replayed proof counts against the peer's address
            // like a wrong one, unlike a proof made for another device.
            result.accepted = false;
            LogWarning(*this, "QN2081W Authentication proof replayed from " + PeerText(connection.get()));
        }
        if (result.accepted) {
            info.error.clear();
            connection->SetAuthenticated(true);
            {
                // Success wipes the address's failure record and returns the budget place. The
                // budget therefore limits failures: controllers that hold the right code do not
                // use it up, however many connect.
                std::lock_guard<std::mutex> lock(_peerFailuresLock);
                _peerFailures.Forgive(connection->RemoteAddress());
                _proofBudget.GiveBack();
            }
            if (result.genuine) {
                connection->SetGenuine(true);
                LogInfo(*this, "QN2026I Velmor authentication ok from " + PeerText(connection.get()));
            } else {
                LogInfo(*this, "QN2027I Authenticate ok from " + PeerText(connection.get()));
            }
            // Notes in the store that a code is in use. The same path is set to "false" when the
            // code is cleared in OnSetVerificationCode.
            if (_storage)
                _storage->SetValueForPath("/configuration/device/authenticate", "variant", "true", false);
        }
    }
    reply.SetMessageForwardInfo(route);
    // A reply without an "error" parameter is the success answer; OnAuthenticateReply on the other
    // side reads it that way.
    if (info.error.empty()) {
        if (_engine)
            _engine->SendMessage(connection.get(), &reply, false);
        return;
    }
    // The negation of the condition that guards the check above; the two must change together, or
    // places are lost or returned twice. A proof of 1025 characters, for example, gets its place
    // back here, yet still counts as a failure of its peer if that peer was allowed a check.
    if (!checked || info.code.empty() || info.code.size() > kMaxCodeText) {
        // Refused unseen: no failure spent.
        std::lock_guard<std::mutex> lock(_peerFailuresLock);
        _proofBudget.GiveBack();
    }
    reply.SetParameter("error", info.error.c_str());
    // A relayed proof is no guess of the code: it slows its connection, not
    // its peer.
    AnswerWrongProof(connection, reply, checked && !relayed);
}

// Asks for the peer by address, so opening a new connection does not shorten the wait. The clock
// can be replaced through _proofClock; if that is empty, steady_clock is used, which does not jump
// when the system time is set.
bool DiscoveryService::MayCheckProof(const TcpSocket& connection)
{
    const auto now = _proofClock ? _proofClock() : std::chrono::steady_clock::now();
    std::lock_guard<std::mutex> lock(_peerFailuresLock);
    return _peerFailures.MayCheck(connection.RemoteAddress(), now);
}

// Shared by wrong proofs and wrong current codes. `checked` says whether the failure is entered
// against the peer's address; the penalty on the connection is applied either way, and it decides
// if and when `reply` goes out.
void DiscoveryService::AnswerWrongProof(const std::shared_ptr<TcpSocket>& connection, Message& reply, bool checked)
{
    if (checked) {
        const auto now = _proofClock ? _proofClock() : std::chrono::steady_clock::now();
        PeerProofFailures::Failure failure;
        {
            // The lock covers just the table entry. The returned record carries everything the log
            // lines need, so they are written with the mutex free.
            std::lock_guard<std::mutex> lock(_peerFailuresLock);
            failure = _peerFailures.Fail(connection->RemoteAddress(), now);
        }
        // When the table is full, several peers share one record and its total belongs to no
        // single address. The text says so instead of blaming the peer that happened to fail last.
        const std::string peer = failure.shared ? std::string("peers without a record of their own (table full)")
                                                : connection->RemoteAddress().to_string();
        if (failure.first)
            LogWarning(*this, "QN2084W Authentication failed from " +
                                  (failure.shared ? peer : PeerText(connection.get())));
        else if (failure.tally)
            LogWarning(*this, "QN2085W " + std::to_string(failure.total) + " failed authentication proofs from " +
                                  peer);
    }
    // Guessing is slowed down per connection too: answers come later and
    // later, then the connection goes.
    const ProofPenalty::Decision penalty = _proofPenalty.ForFailure(connection->CountFailedProof());
    // Each failure raises the connection's count, and that count alone picks the step: an
    // immediate answer, a delayed one, or none at all.
    switch (penalty.action) {
    case ProofPenalty::Action::Answer:
        if (_engine)
            _engine->SendMessage(connection.get(), &reply, false);
        break;
    case ProofPenalty::Action::AnswerLater:
        // The reply is turned into text now, because the Message belongs to the caller and will be
        // gone when the delay ends.
        connection->SendReplyAfter(reply.Build(false), penalty.delay);
        break;
    case ProofPenalty::Action::Close:
        // The prepared reply is dropped in this case: the peer sees the connection close and no
        // error text.
        LogWarning(*this, "QN2082W " + std::to_string(connection->FailedProofs()) +
                              " failed authentication proofs from " + PeerText(connection.get()) +
                              "; closing connection");
        connection->Close();
        break;
    }
}

PeerProofFailures::Limits DiscoveryService::GetPeerProofLimits() const
{
    std::lock_guard<std::mutex> lock(_peerFailuresLock);
    return _peerFailures.GetLimits();
}

// The peer table and the shared budget change under one lock, so a proof that arrives meanwhile
// does not meet new peer limits with the old rate, or the reverse.
void DiscoveryService::SetPeerProofLimits(const PeerProofFailures::Limits& limits)
{
    std::lock_guard<std::mutex> lock(_peerFailuresLock);
    _peerFailures.SetLimits(limits);
    _proofBudget.SetFailuresPerSecond(limits.failuresPerSecond);
}

// Handles the device's verdict on a proof sent from here. Two facts are kept apart: that this side
// proved itself to the peer, and that the peer's own requests are accepted here.
void DiscoveryService::OnAuthenticateReply(MessageSignalData& data)
{
    Message* reply = data.Command();
    auto connection = data.ConnHandle();
    // Only the answer to a proof this side sent on the connection counts: a
    // peer that says "taken" unasked must not stop or start anything.
    if (!connection || !connection->DeliveringAnswer()) {
        LogDetail(*this, "QN2083I Unsolicited reply ignored", "authenticate");
        return;
    }
    // The callback hears of refusals as well as successes, which is why it runs before the error
    // test below.
    AuthenticateInfo info{reply->GetParamValue("code"), reply->GetParamValue("error")};
    auto callback = Copy(_callbackLock, _authenticateCallback);
    if (callback)
        callback(info);
    // A reply without "error" says that the device took our proof: no
    // further proofs go out on the connection, and the device handle keeps
    // the fact. On a connection this side opened the peer is the device this
    // side chose to reach, and its requests there (publishes, events) pass
    // from now on. It proved no peer constant, so it is not marked genuine;
    // an accepted connection keeps only what its peer itself proved.
    if (!reply->GetParamValue("error").empty())
        return;
    connection->SetProvedToPeer(true);
    if (connection->OpenedHere())
        connection->SetAuthenticated(true);
    // A connection need not belong to a known device, for instance before its record exists; the
    // marks on the connection stand regardless.
    const auto device = FindBySocket(connection.get());
    if (!device)
        return;
    device->SetAuthenticated(true);
    // The disco is sent again now that the device accepts this side, but only where sending discos
    // is switched on.
    if (_discoSend)
        device->ResendDisco();
}

// ---------------------------------------------------------------- verification code

void DiscoveryService::OnSetVerificationCode(MessageSignalData& data, SetVerificationCodeInfo& info)
{
    // Covers three jobs by the state it finds: setting a first code, replacing the current one,
    // and clearing it with an empty new one. Each branch only fills info.error, and a single reply
    // at the end reports the result.
    Message* request = data.Command();
    auto connection = data.ConnHandle();
    if (!request || !data.IsReliableTransport() || !connection)
        return;
    ::Quintrel::SetVerificationCode reply;
    info.error.clear();
    const std::string peer = PeerText(connection.get());
    // One copy is used for the whole request, so the branch taken and the comparison agree even if
    // the code is changed elsewhere in the meantime.
    std::string current = VerificationCodeCopy();
    bool wrongCurrent = false;
    bool checked = true;
    // A code travels in the clear otherwise: it is taken only on a TLS
    // connection (the controller starts TLS first).
    if (!connection->TlsActive()) {
        info.error = "TLS required";
    } else if (current.empty()) {
        // First code: no proof can be asked for, since there is nothing yet to prove. Emptiness is
        // tested before and after decoding, so a text that decodes to nothing is not stored as a
        // code.
        std::string bytes;
        if (info.new_.empty())
            info.error = "Missing new code";
        else if (!DecodeCode(info.new_, bytes))
            info.error = "New code not base64";
        else if (bytes.empty())
            info.error = "Missing new code";
        else {
            SetVerificationCode(bytes);
            if (_storage)
                _storage->SetValueForPath("/configuration/device/authenticate", "variant", "true", false);
            LogInfo(*this, "QN2064I SetVerificationCode ok from " + peer);
        }
    } else if (!connection->Authenticated()) {
        // Only a peer that proved the code on this connection changes or
        // clears it. The current code is then not even compared: a stranger
        // learns nothing of it here, at any rate.
        info.error = "Not authenticated";
    } else {
        // The order of the tests matters. The current code is settled before the new one is looked
        // at, so "New code not base64" reaches only a peer that gave the right current code.
        std::string given;
        std::string bytes;
        if (info.current.empty())
            info.error = "Missing current code";
        else if (!DecodeCode(info.current, given))
            info.error = "Current code not base64";
        else if (!(checked = MayCheckProof(*connection)) || !EqualConstantTime(given, current)) {
            // Reached in two ways: the peer must still wait out earlier failures, in which case
            // `checked` is now false and nothing was compared, or the codes differ. Both give the
            // same text, so the peer cannot tell which it was.
            info.error = "Authentication Failed";
            wrongCurrent = true;
        } else if (!info.new_.empty() && !DecodeCode(info.new_, bytes))
            info.error = "New code not base64";
        else if (!bytes.empty() && EqualConstantTime(bytes, current)) {
            // The new code equals the current one: success is reported, but nothing is stored and
            // the existing authentications stay.
            LogInfo(*this, "QN2065I SetVerificationCode ok from " + peer);
        } else if (!bytes.empty()) {
            // Authentication earned with the old code ends with it. The marks are dropped before
            // the new code is stored, so the new code does not come into force while peers still
            // count as authenticated through the old one.
            for (const auto& d : DevicesCopy())
                d->SetAuthenticated(false);
            {
                // _openConnections is walked under _lock, while the devices above are walked as a
                // copy. The block ends before SetVerificationCode is called, so that call runs
                // without this lock.
                std::lock_guard<std::recursive_mutex> lock(_lock);
                for (auto& c : _openConnections)
                    c->SetAuthenticated(false);
            }
            SetVerificationCode(bytes);
            LogInfo(*this, "QN2065I SetVerificationCode ok from " + peer);
        } else {
            // An absent new code, or one that decodes to nothing, clears the current one.
            // Authentication marks are left alone, because without a code PeerMayChangeDevice asks
            // for none.
            SetVerificationCode(std::string());
            if (_storage)
                _storage->SetValueForPath("/configuration/device/authenticate", "variant", "false", false);
            LogInfo(*this, "QN2065I SetVerificationCode ok from " + peer);
        }
    }
    reply.SetMessageForwardInfo(request->GetMessageForwardInfo());
    if (!info.error.empty())
        reply.SetParameter("error", info.error.c_str());
    // A wrong current code is a guess of the code like a wrong proof, and
    // costs the same.
    if (wrongCurrent)
        AnswerWrongProof(connection, reply, checked);
    else if (_engine)
        _engine->SendMessage(connection.get(), &reply, false);
}

void DiscoveryService::OnSetVerificationCodeReply(MessageSignalData& data)
{
    // The callback gets the fields as the reply carries them, with an empty error meaning success.
    // Without a callback the reply has no effect here.
    auto callback = Copy(_callbackLock, _verificationCodeCallback);
    if (!callback)
        return;
    Message* reply = data.Command();
    SetVerificationCodeInfo info{reply->GetParamValue("current"), reply->GetParamValue("new"),
                                 reply->GetParamValue("error")};
    callback(info);
}

// ---------------------------------------------------------------- starttls

void DiscoveryService::OnStartTLS(MessageSignalData& data, StartTLSInfo& info)
{
    Message* request = data.Command();
    auto connection = data.ConnHandle();
    if (!request || !data.IsReliableTransport() || !connection)
        return;
    StartTLS reply;
    auto callback = Copy(_callbackLock, _startTLSCallback);
    if (callback && !callback(info))
        info.error = "not accepted";
    // These tests overwrite a refusal by the callback. If the callback said no and the connection
    // is not provisioned either, the peer reads "not provisioned".
    if (!connection->TlsProvisioned())
        info.error = "not provisioned";
    // A connection switches once: a second "starttls" is refused and the
    // connection goes on as it is.
    else if (connection->TlsActive() || connection->TlsStarted() || connection->WaitingForTls())
        info.error = "TLS already started";
    if (!info.error.empty())
        reply.SetParameter("error", info.error.c_str());
    reply.SetMessageForwardInfo(request->GetMessageForwardInfo());
    // The answer is handed over before TLS starts, because the asker begins its handshake only
    // after reading it. A refusal is answered too, and then nothing else changes.
    if (_engine)
        _engine->SendMessage(connection.get(), &reply, false);
    if (info.error.empty()) {
        connection->SetWaitingForTls(true);
        // The side that was asked acts as the TLS server; the asker makes itself the client in
        // OnStartTLSReply. Two sides in the same role could not complete a handshake.
        connection->SetTlsClient(false);
        try {
            connection->StartTls();
        } catch (const std::exception& e) {
            LogWarning(*this, "QN2068W TLS start failed", e.what());
            // The waiting mark is taken back, since it would otherwise make later requests fail
            // with "TLS already started" although no handshake is under way.
            connection->SetWaitingForTls(false);
        }
    }
}

void DiscoveryService::OnStartTLSReply(MessageSignalData& data)
{
    Message* reply = data.Command();
    auto connection = data.ConnHandle();
    // TLS starts only where this side asked for it: an unasked "@starttls"
    // would make this side a TLS client of whoever sent it.
    if (!connection || !connection->DeliveringAnswer() || !connection->WaitingForTls() ||
        connection->TlsStarted()) {
        LogDetail(*this, "QN2083I Unsolicited reply ignored", "starttls");
        return;
    }
    StartTLSInfo info{false, reply->GetParamValue("error")};
    auto callback = Copy(_callbackLock, _startTLSCallback);
    // Without a callback TLS goes ahead. With one, returning false gives up the switch even if the
    // peer agreed.
    const bool accept = callback ? callback(info) : true;
    if (!accept || !reply->GetParamValue("error").empty()) {
        // Ends the wait, so a second "@starttls" for the same request is then treated as
        // unsolicited.
        connection->SetWaitingForTls(false);
        return;
    }
    connection->SetTlsClient(true);
    try {
        connection->StartTls();
    } catch (const std::exception& e) {
        LogWarning(*this, "QN2068W TLS start failed", e.what());
    }
}

// Both codes are sent as given, and the receiver decodes them as base64, so the caller must pass
// base64 text and not raw bytes. "current" is left out when empty, which suits a device without a
// code; "new" is sent even when empty, because that asks the device to clear its code.
void DiscoveryService::SendSetVerificationCode(Socket* socket, const MessageForwardInfo& info, std::string current,
                                               std::string newCode)
{
    if (!_engine)
        return;
    Quintrel::SetVerificationCode request;
    request.SetMessageForwardInfo(info);
    if (!current.empty())
        request.SetParameter("current", current.c_str());
    request.SetParameter("new", newCode.c_str());
    SendOn(socket, request.Build(true), true);
}

// `code` is the finished proof, not the verification code itself. It has to be made for this
// device and this connection's session, since the receiver checks both, and made afresh each time,
// since a nonce is accepted once.
void DiscoveryService::SendAuthenticate(Socket* socket, const MessageForwardInfo& info, std::string code)
{
    if (!_engine)
        return;
    Authenticate request;
    request.SetMessageForwardInfo(info);
    request.SetParameter("code", code.c_str());
    SendOn(socket, request.Build(true), true);
}

// The reply is acted on only while WaitingForTls is set on the connection, and this method does
// not set that mark itself.
void DiscoveryService::SendStartTLS(Socket* socket, const MessageForwardInfo& info)
{
    if (!_engine)
        return;
    StartTLS request;
    request.SetMessageForwardInfo(info);
    SendOn(socket, request.Build(true), true);
}

// ---------------------------------------------------------------- goodbye and senddisco

void DiscoveryService::SendGoodbye(Socket* socket, int reason, const MessageForwardInfo& info)
{
    if (!_engine)
        return;
    // `reason` is the index into this table: 3 sends "rebooting" and 7 sends "ipchange". Index 0
    // is a placeholder that the range test keeps out of use; values such as 0 or 8 send a goodbye
    // without a reason. A new entry must also raise the upper bound of that test.
    static const char* const reasons[] = {nullptr,     "keepalivetimeout", "keepaliveerror", "rebooting",
                                          "busy",      "shutdown",         "guidchanged",    "ipchange"};
    Goodbye request;
    request.SetMessageForwardInfo(info);
    if (reason >= 1 && reason <= 7)
        request.SetParameter("reason", reasons[reason]);
    SendOn(socket, request.Build(true), true);
}

void DiscoveryService::OnGoodbyeRequest(MessageSignalData& data)
{
    auto connection = data.ConnHandle();
    if (!connection || !_engine)
        return;
    Goodbye reply;
    reply.SetMessageForwardInfo(data.Command()->GetMessageForwardInfo());
    // Set before sending, so the mark is already there when the reply leaves. Set afterwards, it
    // could come too late and the connection would stay open.
    connection->SetCloseAfterSend(true);
    _engine->SendMessage(connection.get(), &reply, false);
}

void DiscoveryService::SendSendDisco(Socket* socket, const MessageForwardInfo& info)
{
    if (!_engine)
        return;
    SendDiscoMsg request;
    request.SetMessageForwardInfo(info);
    SendOn(socket, request.Build(true), true);
}

void DiscoveryService::SendSendDiscoToAddress()
{
    if (_stopping || !_engine)
        return;
    SendDiscoMsg request;
    boost::asio::ip::address target;
    {
        // The address is copied under _lock and the sending is done without it.
        std::lock_guard<std::recursive_mutex> lock(_lock);
        target = _sendDiscoAddress;
    }
    // An unspecified address, which is also what a default-constructed one is, means that no
    // single target was chosen, so the request goes to everyone by multicast.
    if (target.is_unspecified())
        _engine->SendMulticastMessage(request.Build(true), DiscoveryPort);
    else
        _engine->SendFrame(request.Build(true), target, DiscoveryPort, _replyPort, std::string());
}

void DiscoveryService::OnSendDiscoRequest(MessageSignalData& data)
{
    if (!_engine)
        return;
    auto* source = static_cast<Socket*>(data.Source());
    // On a connection the request gets two messages on the same route: the plain reply first, then
    // a disco with all fields. A datagram gets no such reply, just the disco sent at the end.
    if (data.IsReliableTransport()) {
        SendDiscoMsg reply;
        reply.SetMessageForwardInfo(data.Command()->GetMessageForwardInfo());
        SendOn(source, reply.Build(false), false);
        SendDiscoAllFields(data.ConnHandle(), data.Command()->GetMessageForwardInfo());
        return;
    }
    // With sending switched off, a datagram is answered only if replies are on and leave from a
    // port other than DiscoveryPort. With _discoReply set and _replyPort equal to DiscoveryPort,
    // for example, nothing is sent.
    if (!_discoSend && (!_discoReply || _replyPort == DiscoveryPort))
        return;
    const auto from = source->RemoteAddress();
    if (from.is_unspecified())
        return;
    SendOwnDiscoRequestTo(from, source->RemotePort(), source->NetworkName(), source);
}

// ---------------------------------------------------------------- locate and identify

bool DiscoveryService::PassesForeignCheck(MessageSignalData& data, NetworkInfo* network)
{
    auto* source = static_cast<Socket*>(data.Source());
    // The lookup runs before the transport is considered, because callers use `network`
    // afterwards. On a connection the result may be true although no adapter was found, and
    // `network` then keeps its defaults.
    const bool found = _engine && source && _engine->FindInterfaceForAddress(source->RemoteAddress(), network);
    if (data.IsReliableTransport())
        return true;
    if (!found)
        return false;
    // A datagram whose address and port are both this adapter's own is this device's multicast
    // coming back. The same address with another port passes, so other programs on this host can
    // still ask.
    return !(network->GetIPAddress() == source->RemoteAddress() && network->PortNo() == source->RemotePort());
}

void DiscoveryService::ReplyToSender(MessageSignalData& data, Message& reply)
{
    if (!_engine)
        return;
    // Only a connection reply carries forwarding data. The datagram path takes text and endpoint
    // by value of the moment, as it is sent later from a queue.
    auto* source = static_cast<Socket*>(data.Source());
    if (data.IsReliableTransport()) {
        reply.SetMessageForwardInfo(data.Command()->GetMessageForwardInfo());
        _engine->SendMessage(source, &reply, false);
    } else {
        // Paced like the disco replies: a burst of requests must not become
        // a burst of datagrams.
        QueueDatagramReply(source, reply.Build(false), source->NetworkName(), source->RemoteAddress(),
                           source->RemotePort());
    }
}

void DiscoveryService::OnLocateMessage(MessageSignalData& data)
{
    Message* m = data.Command();
    NetworkInfo network;
    const bool foreign = PassesForeignCheck(data, &network);
    LocateInfo record;
    record.isReply = m->GetIsReply();
    record.guid = m->GetParamValue("guid");
    record.mac = m->GetParamValue("mac");
    record.name = m->GetParamValue("name");
    // A whole number, as strtoll reads it (clamped to the range).
    if (const char* t = m->GetParameter("timeout"); t && *t) {
        // The number must reach the end of the text: "5000" is taken, while "12x" stops short of
        // its length and leaves the default timeout in place.
        const LeadingDecimal r = ReadLeadingDecimal(t);
        if (r.found && r.end == std::strlen(t))
            record.timeout = r.SaturatedInt64();
    }
    if (record.isReply) {
        auto callback = Copy(_callbackLock, _locateCallback);
        if (!callback || !foreign)
            return;
        // In a reply the device states its own address and port, so they come from the parameters.
        // For a request, further down, the address is that of the sender.
        record.address = ParseIpAddressOrAny(m->GetParamValue("ip"));
        record.port = LeadingPort16(m->GetParameter("port"));
        callback(record);
        return;
    }
    if (!foreign)
        return;
    auto* source = static_cast<Socket*>(data.Source());
    record.address = source->RemoteAddress();
    record.port = network.PortNo();
    // A datagram may reach many devices, so only the one it names answers. The first field that is
    // filled decides alone, in the order guid, mac, name: a wrong guid with the right mac is
    // ignored. On a connection the device is already singled out and no name is needed.
    if (!data.IsReliableTransport()) {
        bool named = false;
        if (!record.guid.empty()) {
            DeviceRecord::Guid g{};
            named = ParseGuidText(record.guid, g) && g == _ownGuid;
        } else if (!record.mac.empty()) {
            named = _engine && _engine->IsHostMacAddress(record.mac);
        } else if (!record.name.empty()) {
            named = record.name == _config.Name();
        }
        if (!named)
            return;
    }
    OnLocate(data, record);
}

void DiscoveryService::OnLocate(MessageSignalData& data, LocateInfo& record)
{
    // A callback that returns false silences only the answer to a datagram. On a connection the
    // asker waits for a reply and gets one regardless.
    auto callback = Copy(_callbackLock, _locateCallback);
    if (callback && !callback(record) && !data.IsReliableTransport())
        return;
    Locate reply;
    reply.SetIsReply(true);
    reply.SetParameter("guid", _config.Guid().c_str());
    reply.SetParameter("name", _config.Name().c_str());
    // The asker's timeout is echoed, or the record's default where the request gave no usable
    // number.
    reply.SetParameter("timeout", std::to_string(record.timeout).c_str());
    AddAddressSeenBy(_engine, data, reply);
    ReplyToSender(data, reply);
}

void DiscoveryService::OnIdentifyMessage(MessageSignalData& data)
{
    Message* m = data.Command();
    NetworkInfo network;
    const bool foreign = PassesForeignCheck(data, &network);
    IdentifyInfo record;
    record.isReply = m->GetIsReply();
    record.guid = m->GetParamValue("guid");
    record.mac = m->GetParamValue("mac");
    record.name = m->GetParamValue("name");
    record.address = ParseIpAddressOrAny(m->GetParamValue("ip"));
    record.port = LeadingPort16(m->GetParameter("port"));
    if (record.isReply) {
        auto callback = Copy(_callbackLock, _identifyCallback);
        if (callback && foreign)
            callback(record);
        return;
    }
    // Unlike locate, guid, mac and name are not compared here; they go to the callback, which can
    // keep a datagram from being answered.
    if (foreign)
        OnIdentify(data, record);
}

void DiscoveryService::OnIdentify(MessageSignalData& data, IdentifyInfo& record)
{
    auto callback = Copy(_callbackLock, _identifyCallback);
    if (callback && !callback(record) && !data.IsReliableTransport())
        return;
    Identify reply;
    reply.SetIsReply(true);
    reply.SetParameter("guid", _config.Guid().c_str());
    reply.SetParameter("name", _config.Name().c_str());
    AddAddressSeenBy(_engine, data, reply);
    ReplyToSender(data, reply);
}

// The overloads differ in the way out: a connection, one address, or multicast. Only the
// connection form passes forwarding data on, and each does nothing without an engine.
void DiscoveryService::SendLocate(Socket* socket, const MessageForwardInfo& info, LocateInfo& record)
{
    if (_engine)
        SendOn(socket, RequestLine<Locate>(record, &info), true);
}

void DiscoveryService::SendLocate(const boost::asio::ip::address& address, uint16_t port, LocateInfo& record)
{
    if (_engine)
        _engine->SendFrame(RequestLine<Locate>(record), address, port, _replyPort, std::string());
}

void DiscoveryService::SendLocate(LocateInfo& record)
{
    if (_engine)
        _engine->SendMulticastMessage(RequestLine<Locate>(record), DiscoveryPort);
}

void DiscoveryService::SendIdentify(Socket* socket, const MessageForwardInfo& info, IdentifyInfo& record)
{
    if (_engine)
        SendOn(socket, RequestLine<Identify>(record, &info), true);
}

void DiscoveryService::SendIdentify(const boost::asio::ip::address& address, uint16_t port, IdentifyInfo& record)
{
    if (_engine)
        _engine->SendFrame(RequestLine<Identify>(record), address, port, _replyPort, std::string());
}

void DiscoveryService::SendIdentify(IdentifyInfo& record)
{
    if (_engine)
        _engine->SendMulticastMessage(RequestLine<Identify>(record), DiscoveryPort);
}

// ---------------------------------------------------------------- reboot

bool DiscoveryService::PeerMayChangeDevice(MessageSignalData& data)
{
    // A device that holds a code restarts only for a peer that proved it.
    if (!HasVerificationCode())
        return true;
    // Once a code is set, a datagram fails here whoever sent it, because authentication is a
    // property of a connection.
    auto connection = data.ConnHandle();
    return data.IsReliableTransport() && connection && connection->Authenticated();
}

void DiscoveryService::OnRebootMessage(MessageSignalData& data)
{
    Message* m = data.Command();
    const std::string mac = m->GetParamValue("mac");
    if (m->GetIsReply()) {
        const std::string error = m->GetParamValue("error");
        // A reply is reported to both callbacks. The first learns just that an answer came, marked
        // by `true`; the second also gets the error text.
        auto reboot = Copy(_callbackLock, _rebootCallback);
        auto result = Copy(_callbackLock, _rebootResultCallback);
        if (reboot)
            reboot(mac, true);
        if (result) {
            RebootInfo info{true, mac, error};
            result(info);
        }
        return;
    }
    auto* source = static_cast<Socket*>(data.Source());
    Reboot reply;
    reply.SetIsReply(true);
    reply.SetParameter("mac", mac.c_str());
    bool goOn = true;
    // Requests that do not apply are dropped silently when they come as datagrams, since a
    // multicast reaches devices that were not meant. On a connection each of these cases is
    // answered with an error.
    if (!data.IsReliableTransport()) {
        if (_engine && _engine->IsOwnEndpoint(source->RemoteAddress(), source->RemotePort())) {
            LogDebug(*this, "QN2034I Ignoring own reboot requests");
            return;
        }
        // A datagram must name one of this device's MACs. A request on a connection may leave the
        // MAC out, as the connection already says which device is meant.
        if (!IsLocalMac(mac))
            return;
        if (!PeerMayChangeDevice(data))
            return; // a datagram cannot have authenticated
    } else if (!mac.empty() && !IsLocalMac(mac)) {
        reply.SetParameter("error", "Unmatched MAC");
        goOn = false;
    }
    if (goOn && !PeerMayChangeDevice(data)) {
        reply.SetParameter("error", "Not authenticated");
        goOn = false;
    }
    if (goOn) {
        // The callback runs before the reply is sent, so one that restarts the device on the spot
        // would leave the asker without an answer. It should schedule the restart and return true.
        auto reboot = Copy(_callbackLock, _rebootCallback);
        if (!reboot)
            reply.SetParameter("error", "Not implemented");
        else if (!reboot(mac, false))
            reply.SetParameter("error", "Refused");
    }
    // Over UDP the engine bounds the answer like every answer to a datagram.
    if (_engine)
        _engine->SendMessageToSource(source, &reply, false);
}

// Goes to every listener by multicast; `mac` picks the device that is to act.
void DiscoveryService::SendReboot(const std::string& mac)
{
    if (!_engine)
        return;
    Reboot request;
    request.SetParameter("mac", mac.c_str());
    _engine->SendMulticastMessage(request.Build(true), DiscoveryPort);
}

void DiscoveryService::SendReboot(Socket* socket, const std::string& mac)
{
    if (!_engine)
        return;
    Reboot request;
    request.SetParameter("mac", mac.c_str());
    _engine->SendMessage(socket, &request, true);
}

// ---------------------------------------------------------------- setip

void DiscoveryService::SendSetIPToAll(const SETIP_SETTINGS& settings)
{
    if (_engine)
        _engine->SendSetIPToAll(settings);
}

void DiscoveryService::SendSetIP(Socket* socket, const SETIP_SETTINGS& settings)
{
    if (_engine)
        _engine->SendSetIP(socket, settings);
}

void DiscoveryService::SetSetIPCallback(SetIPCallback callback)
{
    // The service's member and this local share one holder. The handler below looks into that
    // holder on each message, so a later callback takes effect without registering again.
    std::shared_ptr<SetIPCallback> holder;
    {
        std::lock_guard<std::mutex> lock(_callbackLock);
        if (!_setIPCallback)
            _setIPCallback = std::make_shared<SetIPCallback>();
        holder = _setIPCallback;
        // Swapping leaves the previous callback in the parameter, which is destroyed after the
        // guard is gone. Whatever its destructor does therefore does not run under _callbackLock.
        std::swap(*_setIPCallback, callback);
        if (_setIPHandlerAdded)
            return; // one handler serves every later callback
    }
    // Without a state service the callback stays stored but no handler is added. The flag remains
    // false, so a later call tries to register again.
    IServiceBase* stateService = _engine ? _engine->DeviceStateService() : nullptr;
    if (!stateService)
        return;
    {
        std::lock_guard<std::mutex> lock(_callbackLock);
        _setIPHandlerAdded = true;
    }
    // A strong pointer in the handler would keep the holder alive for as long as the handler is
    // registered. With a weak one, lock() yields null once the holder is gone, and the handler
    // returns before it uses lockPtr.
    std::weak_ptr<SetIPCallback> weakHolder = holder;
    std::mutex* lockPtr = &_callbackLock;
    stateService->AddMessageHandler("setip", [weakHolder, lockPtr](MessageSignalData& data) {
        Message* m = data.Command();
        auto h = weakHolder.lock();
        if (!m || !m->GetIsReply() || !h)
            return;
        SetIPCallback cb;
        {
            std::lock_guard<std::mutex> lock(*lockPtr);
            cb = *h;
        }
        if (!cb)
            return;
        SETIP_SETTINGS s;
        s.mac = m->GetParamValue("mac");
        s.gateway = m->GetParamValue("gateway");
        s.subnetmask = m->GetParamValue("subnetmask");
        // The IPv4 address wins when both are present; IPv6 is used only if "ipv4" is missing or
        // empty.
        s.ip = !m->GetParamValue("ipv4").empty() ? m->GetParamValue("ipv4") : m->GetParamValue("ipv6");
        // Only the exact text "true" counts as DHCP; an absent field or another spelling reads as
        // false.
        s.dhcp = m->GetParamValue("dhcp") == "true";
        s.success = m->GetParamValue("error").empty();
        cb(s);
    });
}

} // namespace Quintrel
