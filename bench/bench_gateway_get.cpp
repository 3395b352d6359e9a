// A "get" of one parameter from 1, 10 and 50 qntldev devices on loopback:
// through the gateway (a WebSocket client sends the command, the get handler
// asks every device and answers once all have answered), and as the
// baseline in the same run the same gets sent straight through each
// device's handle (IDevice::Get on the engine's loop, done when every
// device has answered). One request in flight at a time; the figures are
// the medians over five rounds, each of two seconds per arm, of the round
// trip and of requests per second.
//
// More arms give the floor of the gateway's time. A client of the same kind
// sends the same command to a Beast WebSocket server on a thread of its own
// that answers as any gateway must: it reads the command as JSON, with the
// gateway's own reader (WebSocketSession::ParseCommand, comments
// collected), and answers with a reply of the keys and size of the
// gateway's own reply to that get, made anew as a Json::Value and written by
// the gateway's line writer (WebSocketSession::StampedLine, compact, with
// "gatewayid"); its socket and stream are set as the gateway's are (no
// delay, 64 KiB parts). And the bench's thread posts an empty task to the
// engine's loop and waits for it, the hand-off that a direct get makes and
// a gateway get does not.
// A gateway cannot answer sooner than the devices answer its loop plus one
// such round trip to its client, so its floor is the direct time less the
// hand-off plus that echo; the floor's ratio to the direct time is the
// least ratio any gateway could reach here, and the gateway's ratio to its
// floor what its own code adds. A bare echo of the same bytes is measured
// beside it: the gap between the two is what reading the command and
// writing the reply cost.
// That floor's client waits only as long as the echo takes, where a
// gateway's client waits as long as the devices take too; on these CPUs a
// thread asleep some 200 us or more wakes 15-20 us later than one that
// slept less. So a second floor: the same answering server holds each
// answer, busy on its thread so that it does not sleep, for the devices'
// time (the direct round trip less the hand-off, as measured in the round
// before, the warm-up's for the first), measured in the same slices; its
// round trip is that floor, and what it takes beyond the first floor is the
// wake-up's share, measured.
// And the floor as a gateway's one loop runs it (the one-loop floor): the
// commands of WebSocket clients and the devices' answers share one thread
// in a gateway, where the floor above adds up an echo on a thread of its
// own and a direct get on the loop. A Beast WebSocket server on the
// engine's loop reads the command with the gateway's reader, sends the
// direct arm's gets, takes each answer as the direct arm takes it, and once
// all have answered writes the echo's reply. It does the floor's work and
// nothing else, on one loop, and its client waits the whole round trip.
// At one device it is the least a gateway could take here; with more, it
// makes its reply only after the last answer, where the gateway writes
// each answer as it comes, so there it is no floor.
//
// At each count, after a warm-up of each arm that is not counted, the arms
// take turns within every round in slices of 100 ms, the order turned by
// one each slice: a load that comes and goes on a shared machine, or a
// change of its speed, then falls on all alike. (With whole rounds in turn,
// the machine's speed moved between one arm's round and the next by more
// than the gap between the arms.)
// A direct get replaces the reply callback that the gateway's device
// manager keeps on each handle, so before each gateway slice the manager
// forgets its callbacks and installs them again with its next request.
// Run pinned, e.g.
//   taskset -c 2-7 build-bench/bench/bench_gateway_get
// Given four CPUs or more, the bench lays its threads out on them: the
// engine's loop (and the echo server's thread) on the first, the bench's
// own thread (the client, or the direct arm's waiter) on the second, and the
// device processes with every other thread on the rest. Where a gateway
// runs, its devices are other machines; here they would take turns with the
// loop and the client on the same cores, and the figures would swing with
// where the scheduler put each thread. Every arm runs on the same layout.
// QNTL_BENCH_FLOAT=1 leaves every thread free to move instead.
// Target: the gateway's round trip at most 1.5 times the direct one at each
// count.
//
// Where a gateway get goes beyond its floor (1 device; callgrind's counts
// on the gateway's loop, a request at a time, and perf on that thread).
// At load 4-5 the loop spent some 87 us of user and 46 us of system time
// a request, with about 9 system calls (strace): 3 epoll_wait, and on the
// client's socket and the device's each two reads (one finds nothing) and
// a write. The gateway's own instructions, from the WebSocket read to the
// reply's line, are about 115,000 a request (each figure inclusive):
//   reading the command (Beast's frame, the bound count, jsoncpp)  17,500
//   the end point and the handler's queue (reply functions copied,
//     the request's id)                                               9,100
//   GetSet::HandleRequest without the device's send (validation, the
//     request read into the device's values, the answer bound read
//     from the settings 2,000)                                       23,600
//   the device manager's routing both ways (PathsOf twice, maps)      9,500
//   the answer's JSON (ToJson 6,300, the formats asked), its entry   11,600
//   the reply's JSON (StatusReply/ResultReply 6,500) and letting
//     the tree go                                                    14,500
//   WebSocketSession::SendOwned: the line 9,300, the large-reply
//     count 3,700, the gateway id read from the store 3,400, the
//     strand and Beast's write 4,800                                 21,400
//   the next read started (Beast's read op, its buffer)               6,400
// Before this round the request was read into the device's values twice
// and once more back into JSON for the formats asked, and each answered
// request kept its block for the whole answer time through the watch's
// list: HandleRequest took 42,300 instructions, now 30,100 with the
// device's send (the command's whole path 69,700, now 57,600), which at
// this machine's rate is some 4 us of the gap. What is left is spread
// thin: each part above is a sum of small costs, the largest one the
// reply's line (9,300), most of them jsoncpp's values made and let go
// (objects keyed by copied texts), malloc and free, and the executors'
// type-erased handlers.
// Since then the gateway id (read per send) and the answer bound (read per
// request) are kept until the settings store takes a change, in place of
// two store reads (3,400 and 2,000 above). One pair, old binary then new,
// taken in turn: 0.202 / 0.125 ms (1.61) and 0.248 / 0.156 ms (1.59), the
// load rising from 1.4 to 5.2 between them: within the runs' swing.
// Then the request's side alone (callgrind over the 1-device gets, a
// request's instructions): from the command's frame read to the device's
// send (WebSocketSession::HandleMessage) 55,600, now 52,000, with
// GetSet::HandleRequest 28,300, now 25,300 (the formats asked read only
// for an answer that lacks one, the first entry's request read once, no
// work list made per request), the request's id 1,150, now 540; and the
// device manager's routing of the answer 5,900, now 3,800 (a reply
// awaited alone is taken without its paths read). Left on that side:
// jsoncpp's parse 15,700, the device's send 6,300 and the request read
// into its values 4,400 (both the direct arm's too), the end point and
// the handler's queue 7,600 (the command's name read twice, the reply
// function copied twice, the command's tree let go 3,200). The device's
// line leaves only after the handler has returned and the loop has made
// one more epoll_wait (the handle posts its write, in the direct arm as
// well), so all of it, the tree let go included, is on the round trip.
// The system calls are the floor's own: the epoll_wait that finds nothing
// comes before the device's send in the direct arm too, and the reads
// that find nothing are Asio's (Boost 1.81 reads at once, before waiting,
// on a socket reported ready once), one per socket after its line left,
// off the round trip. A ping-pong on loopback on these CPUs shows a cliff
// the floor does not count: a thread that has slept 200 us or more wakes
// some 15-20 us later than one that slept less. The gateway's client
// sleeps some 230 us a request, the echo's 30.
// Three pairs, old binary then new, taken in turn at load 8-20: 0.224 /
// 0.149 ms (1.50) and 0.196 / 0.125 (1.57), 1.60 and 1.51, 1.53 and 1.48:
// some 2 us taken off, inside the machine's swing.
// Since then a get's or set's reply to a WebSocket client is written as its
// line (ReplyLine): each device's answer as text when it comes
// (GetSet::AppendAnswerEntry, in place of ToJson and the entry's tree), the
// reply once when the request ends, "gatewayid" put in at its place by the
// session. No tree of the reply or of the answers is built, counted for its
// size, walked for the line and let go. Callgrind on the loop, inclusive, a
// 1-device get: from the device's answer at GetSet::OnDeviceResponse to
// Beast's write and the frees after it, 46,500 instructions before, 15,200
// now; of that, GetSet::HandOn (the reply's line, the callback, the end
// point, the stamp, the queue and Beast's write) 33,100 before, 11,100 now.
// The cloud link still gets trees (its writer keeps comments, it adds its
// own members and re-sends queued trees). Taken in turn with the old binary
// at load 7-25, the ratio to the floor stayed within the runs' swing
// (old 1.45-1.54, median 1.48 of 5; new 1.43-1.54, the last build 1.46 and
// 1.45): the 31,000 instructions are some 8 us of a round trip whose p50
// moves by 10-50 us between runs at this load.
// The floors since the echo reads the command and writes a reply of the
// gateway's shape (measured on the build before the reply's line; 1 device, five runs at load 3-23, each figure a median
// of five rounds): the answering echo 0.056-0.072 ms against the bare
// echo's 0.036-0.045, some 20 us (up to 27) for the command read and the
// reply made and written, so the gateway's ratio to its floor is
// 1.26-1.31 (median 1.29; a sixth run 1.17) where to the old floor it was
// some 1.5 (e.g. 0.188 / 0.144 ms; the old floor 0.124). The second
// floor, its client
// waiting the devices' time too (the reply held 0.089-0.132 ms), came out
// 0-20 us above the first (median 5: 0.148 / 0.148, 0.149 / 0.144, 0.185 /
// 0.165 ms), the gateway's ratio to it 1.16-1.28 (median 1.25). Its client
// waits some 150 us, short of the cliff, where the gateway's waits 190-260:
// at the gateway's own floor the wake-up costs no more than that.
// With the reply's line as well (the build with both sides), two runs at
// load 1-5: 0.175 / 0.138 ms (1.27) and 0.174 / 0.134 ms (1.30) of the
// floor, 1.17 and 1.19 of the second floor (0.150 and 0.146 ms); the
// answering echo 0.052 ms against the bare echo's 0.034-0.036.
// Since then a get keeps the command's tree where the end point queued it
// (IRequestHandler::KeepRequest) in place of a copy of each entry's
// "request", and lets it go with the request, after the reply's line has
// been written, no longer between the handler and the device's send; each
// entry's "deviceid" and "request" are looked up once; a device's answer
// is walked once, by its writer, which reads the formats asked only at the
// first value that lacks one; the paths a device request awaits are read
// off the container's lists in place. Callgrind on the loop, a 1-device
// get, inclusive a request: from the command's frame read to the device's
// send (WebSocketSession::HandleMessage) 51,200 instructions before,
// 45,600 now: the end point and the handler's queue 8,000, now 5,100 (the
// queued request let go, 2,800, is not there any more),
// GetSet::HandleRequest 25,000, now 22,200 (the tree's copy 1,100 gone,
// the entries' look-ups 2,600, now 1,500), AwaitedReplies::PathsOf 1,400,
// now 790; from the device's answer GetSet::OnDeviceResponse 15,500, now
// 14,500 (the answer's entry 2,740, now 2,110: its room made at once, the
// first answer's text taken as the list's). The queued request let go
// with the request (its release 2,500, now 4,900) is on the answer's side,
// after Beast's write. Five runs in turn with
// the old binary at load 4-20: the gateway / floor 1.26-1.29 (median
// 1.27) before, 1.22-1.24 (median 1.22) now; to the second floor 1.18-1.28
// (median 1.23) before, 1.12-1.22 (median 1.20) now; the floor 0.116-0.139
// ms. Left on the request's side: jsoncpp's parse 16,100 and the device's
// send 6,300 (the floor's too), the request read into the device's values
// 5,100, the command's name read twice (810 each), the device looked up
// (970), the bound count (1,280); on the answer's side the reply's line
// (1,900), "gatewayid" put in (1,200) and Beast's write (5,000).
// Since then a line a device handle writes on the engine's loop leaves
// there and then (DriverDeviceEngine::Write sends it inline) when no job
// posted to the engine waits to run before it; else it waits its turn as
// before. The gateway's device request now goes out inside the WebSocket
// handler, right after the command's frame is read (strace of the loop:
// the frame's read, then the device's send, where before an epoll_wait
// came between), so the rest of the handler, the end point, the tree let
// go and the next read overlap with the device's time. The direct arm's
// get leaves inside its task too, one turn earlier, so the floor moves
// with it. Five pairs, old binary then new, at load 5-20: gateway / floor
// old 1.20-1.26 (median 1.23), new 1.19-1.28 (median 1.25); gateway /
// second floor old 1.16-1.27 (median 1.20), new 1.12-1.23 (median 1.16);
// the p50s moved by 0.135-0.189 ms between runs of either build. What
// left the gateway's round trip (the handler's tail after the device's
// send: the tree let go 3,200 and the next read 6,400 instructions among
// it, and one epoll_wait) is a few microseconds, less the direct arm's
// turn: inside the machine's swing.
// With both (the tree kept and the device's line sent inline), two runs at
// load 4-8, the old binary in turn: the gateway / floor 1.23 and 1.22
// (0.148 / 0.121 and 0.132 / 0.108 ms), to the second floor 1.20 and 1.19;
// the old binary 1.25 and 1.26, 1.25 and 1.17.
// Five runs of that build in a row at load 2-9: the gateway / floor 1.23,
// 1.21, 1.24, 1.21, 1.20 (median 1.21; the gateway 0.128-0.139 ms, the
// floor 0.103-0.116); to the second floor 1.11, 1.19, 1.23, 1.19, 1.17
// (median 1.19), the client's wake-up after the devices' time 0.001-0.012
// ms of it. The gap, 0.021-0.024 ms, is the gateway's own instructions
// beyond what the floor's arms run (about 16,000 from the command's frame
// to the device's send, 12,000 from the device's answer to Beast's write,
// the parts listed above), run at some 1.3 instructions a nanosecond: code
// spread over many small parts, cold in the caches between requests.
// Since then the request's way is shorter (callgrind on the loop, a
// 1-device get, inclusive a request): from the command's frame read to the
// device's send and the handler's tail, 49,200 instructions before, 43,600
// now; from the device's answer to Beast's write and the frees after it,
// 21,000 before, 18,900 now. Gone from the way: the value bound's count of
// the text (1,280: a text shorter than the bound cannot pass it), the
// request bound read for a get of one value (450), the command's name read
// a second time (810: the end point hands it on), the command's tree moved
// seven times between the session and the handler's queue (some 1,100: it
// travels by reference now), the GUID's parse (810, now 380: one look-up a
// digit), the mget exclusions looked up for a gateway whose devices list
// none (650, now 90), the lists of a one-device request allocated apart
// (six blocks, now two), the set of clients being answered (a tree node a
// reply) and the reply's member names searched for their ends.
// Five pairs, the old binary then the new, taken in turn at load 3-8 (a
// busier machine than the runs above: the floor 0.133-0.169 ms): the gateway
// / floor old 1.24, 1.23, 1.21, 1.22, 1.24 (median 1.23), new 1.17, 1.16,
// 1.20, 1.21, 1.22 (median 1.20); to the second floor old 1.19, 1.04, 1.19,
// 1.02, 1.21 (median 1.19), new 1.11, 1.13, 1.15, 1.14, 1.12 (median 1.13).
// The loop's own time on the round trip, read off a trace of its system
// calls (perf, raw_syscalls, which adds its own cost to each call): from
// the wake for the client's frame to the device's send 28-31 us old,
// 27-29 new; from the wake for the device's answer to the reply's send
// 29-35 us old, 28-35 new, in two runs each.
// What the loop's time is made of, read off a trace of its system calls
// (perf, raw_syscalls, 1 device, medians; the trace adds its own cost to
// each call). From the wake for the client's frame to the device's send
// 25-26 us (the direct arm's task, from its wake, 7-8 us; the answering
// echo's whole turn 16-18 us, the bare echo's 6-7); from the wake for the
// device's answer to the reply's send 27 us (the direct arm's answer to
// its waiter's wake 19 us). The device's own leg, from the loop's send to
// the loop's wake for the answer, 72 us against the direct arm's 65: to the
// device's read 32 against 29, the device's turn 21 against 20, back 23
// against 21, where only the loop's work before and after differs. Work
// put on the loop's way costs more than itself, and work after the
// device's send costs nothing: 10 us of spinning before the command's
// handling moved the gateway / floor from 1.20-1.22 to 1.32 (twice), the
// same 10 us after the device's send left it at 1.18-1.22.
// So the one-loop floor: five runs at load 3-17, it came out at 1.15,
// 1.20, 1.19, 1.18, 1.18 of the floor (median 1.18; 0.161-0.201 ms, each
// 9-21 us above the second floor of the same run), and the gateway at
// 1.05, 1.04, 1.01, 1.05, 1.00 of it (median 1.04; of the floor 1.21,
// 1.25, 1.20, 1.24, 1.17, median 1.21). A gateway cannot come within 1.15
// of the floor when the floor's own work, done on one loop, is beyond it.
// At 10 and 50 devices the one-loop floor came out at 1.06-1.10 and
// 1.17-1.20 of the floor, the gateway at 0.94-0.97 and 0.89-0.92 of it
// (see above: there it is no floor).
#include "Percentiles.h"
#include "cloud/WebSocketSession.h"
#include "core/DeviceManager.h"
#include "core/testsupport/TempFolder.h"
#include "entry/testsupport/DeviceNodes.h"
#include "entry/testsupport/GatewayTestHost.h"
#include "entry/testsupport/WsTestClient.h"

#include "WsEchoServer.h"

#include "discovery/IDevice.h"
#include "discovery/IDeviceList.h"
#include "discovery/IDiscoveryService.h"
#include "messages/ObjectParamContainer.h"
#include "transport/testsupport/RunOnLoop.h"

#include <benchmark/benchmark.h>

#include <boost/asio/post.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <pthread.h>
#include <sched.h>

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kCounts[] = {1, 10, 50};
constexpr int kDevices = 50;
constexpr int kRounds = 5;
// Every arm's share of a round: kSlices slices of kSlice, two seconds.
constexpr int kSlices = 20;
constexpr auto kSlice = std::chrono::milliseconds(100);
constexpr auto kWarmUp = std::chrono::milliseconds(500);
const std::string kPath = "/configuration/device/name";
// The devices live through every count's rounds, start-up included.
constexpr int kDeviceAllowanceSeconds = 600;

struct Figures {
    double p50Ms = 0;
    double requestsPerSecond = 0;
    uint64_t failures = 0;
};

// The round trips of one arm's slices, with the time they took.
struct Samples {
    std::vector<double> latencies;
    double seconds = 0;
    uint64_t failures = 0;
};

Figures Summarise(Samples samples)
{
    Figures figures;
    figures.failures = samples.failures;
    std::vector<double>& latencies = samples.latencies;
    if (latencies.empty())
        return figures;
    figures.p50Ms = benchfig::Percentile(latencies, 0.5);
    figures.requestsPerSecond = static_cast<double>(latencies.size()) / samples.seconds;
    return figures;
}

Figures Median(std::vector<Figures> rounds)
{
    Figures figures;
    figures.p50Ms = benchfig::MiddleOf(rounds, &Figures::p50Ms);
    figures.requestsPerSecond = benchfig::MiddleOf(rounds, &Figures::requestsPerSecond);
    for (const Figures& round : rounds)
        figures.failures += round.failures;
    return figures;
}

// Asks one request at a time for `runTime`, adding each round trip to
// `samples`; a failed ask ends the slice.
template <class Ask>
void Drive(Ask ask, Clock::duration runTime, Samples& samples)
{
    const Clock::time_point start = Clock::now();
    while (Clock::now() < start + runTime) {
        const Clock::time_point sent = Clock::now();
        if (!ask()) {
            ++samples.failures;
            break;
        }
        samples.latencies.push_back(std::chrono::duration<double, std::milli>(Clock::now() - sent).count());
    }
    samples.seconds += std::chrono::duration<double>(Clock::now() - start).count();
}

// Where the bench's threads run (see the top of the file). Unpinned, every
// thread stays where the scheduler puts it.
struct Layout {
    cpu_set_t loop{};
    cpu_set_t client{};
    cpu_set_t rest{};
    bool pinned = false;

    static Layout Choose()
    {
        Layout layout;
        cpu_set_t allowed;
        CPU_ZERO(&allowed);
        if (std::getenv("QNTL_BENCH_FLOAT") || sched_getaffinity(0, sizeof allowed, &allowed) != 0 ||
            CPU_COUNT(&allowed) < 4)
            return layout;
        for (int cpu = 0, taken = 0; cpu < CPU_SETSIZE; ++cpu) {
            if (!CPU_ISSET(cpu, &allowed))
                continue;
            CPU_SET(cpu, taken == 0 ? &layout.loop : taken == 1 ? &layout.client : &layout.rest);
            ++taken;
        }
        layout.pinned = true;
        return layout;
    }

    // Moves the calling thread onto `cpus`; the threads and processes it
    // starts from then on inherit them.
    void Pin(const cpu_set_t& cpus) const
    {
        if (pinned)
            pthread_setaffinity_np(pthread_self(), sizeof cpus, &cpus);
    }

    std::string Text() const
    {
        if (!pinned)
            return "threads free to move";
        const auto list = [](const cpu_set_t& cpus) {
            std::string text;
            for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
                if (CPU_ISSET(cpu, &cpus))
                    text += (text.empty() ? "" : ",") + std::to_string(cpu);
            return text;
        };
        return "loop on CPU " + list(loop) + ", client on CPU " + list(client) + ", devices on CPUs " + list(rest);
    }
};

std::string GetCommand(const std::vector<std::string>& guids)
{
    Json::Value command;
    command["command"] = "get";
    Json::Value& entry = command["data"];
    for (const std::string& guid : guids)
        entry["deviceid"].append(guid);
    Json::Value request;
    request["path"] = kPath;
    entry["request"].append(request);
    return Compact(command);
}

// A new tree of `shape`'s members and values, made member by member as a
// reply is made.
Json::Value Rebuilt(const Json::Value& shape)
{
    if (shape.isObject()) {
        Json::Value value(Json::objectValue);
        for (auto member = shape.begin(); member != shape.end(); ++member)
            value[member.name()] = Rebuilt(*member);
        return value;
    }
    if (shape.isArray()) {
        Json::Value value(Json::arrayValue);
        for (const Json::Value& item : shape)
            value.append(Rebuilt(item));
        return value;
    }
    return shape;
}

// A reply to a get as a gateway makes its own, of the keys and values of
// `gatewayReply` (the gateway's reply to a get of one device) made anew,
// one entry of "response" for each device the command names, then written
// as the gateway writes its lines ("gatewayid" stamped, compact).
class GetReplyMaker {
public:
    explicit GetReplyMaker(const Json::Value& gatewayReply) : _top(gatewayReply)
    {
        _gatewayId = _top["gatewayid"].asString();
        _top.removeMember("gatewayid");
        _entry = _top["data"]["response"][0];
        _top.removeMember("data");
    }

    std::string operator()(const Json::Value& command) const
    {
        Json::Value reply = Rebuilt(_top);
        reply["command"] = command["command"];
        Json::Value& response = reply["data"]["response"];
        for (const Json::Value& guid : command["data"]["deviceid"]) {
            Json::Value answer = Rebuilt(_entry);
            answer["deviceid"] = guid;
            response.append(std::move(answer));
        }
        return WebSocketSession::StampedLine(reply, _gatewayId);
    }

private:
    Json::Value _top;
    Json::Value _entry;
    std::string _gatewayId;
};

// The echo server's answer to a get as a gateway makes its own: the command
// read by the gateway's reader (comments collected), and the reply made of
// it. Each answer is then held for `hold` more, busy on the server's
// thread, so that the server does not sleep.
benchws::Answer GetAnswer(const Json::Value& gatewayReply, const std::atomic<Clock::rep>* hold)
{
    return [maker = GetReplyMaker(gatewayReply), hold](std::string_view text) {
        Json::Value command;
        if (!WebSocketSession::ParseCommand(text, command))
            return std::string("{}");
        std::string line = maker(command);
        const Clock::time_point made = Clock::now();
        if (hold)
            while (Clock::now() < made + Clock::duration(hold->load(std::memory_order_relaxed))) {
            }
        return line;
    };
}

// The direct arm's get, sent to each handle (on the engine's loop).
void AskEach(const std::vector<std::shared_ptr<Quintrel::IDevice>>& devices)
{
    for (const auto& device : devices) {
        Quintrel::ObjectParamContainer values;
        Json::Value request;
        request["path"] = kPath;
        request["format"] = "variant";
        values.FromJson(request);
        device->Get(values);
    }
}

// Direct gets: every handle's reply counts down one request's answers.
class DirectGets {
public:
    DirectGets(boost::asio::io_context& loop, std::vector<std::shared_ptr<Quintrel::IDevice>> devices)
        : _loop(loop), _devices(std::move(devices))
    {
        for (const auto& device : _devices)
            device->SetGetCallback(
                [this](const Quintrel::ObjectParamContainer& reply) { Heard(!reply.ToJson().isNull()); });
    }

    bool Ask()
    {
        {
            std::lock_guard<std::mutex> lock(_mutex);
            _awaited = static_cast<int>(_devices.size());
        }
        return Await([this] { AskEach(_devices); });
    }

    // The hand-off alone: an empty task posted to the loop and waited for.
    bool HandOff()
    {
        {
            std::lock_guard<std::mutex> lock(_mutex);
            _awaited = 1;
        }
        return Await([this] { Heard(true); });
    }

private:
    // Wakes the waiting thread; an answer counts down the answers awaited.
    void Heard(bool answer)
    {
        std::lock_guard<std::mutex> lock(_mutex);
        if (answer)
            --_awaited;
        _changed.notify_all();
    }

    template <class Task>
    bool Await(Task task)
    {
        boost::asio::post(_loop, std::move(task));
        std::unique_lock<std::mutex> lock(_mutex);
        return _changed.wait_for(lock, std::chrono::seconds(20), [this] { return _awaited == 0; });
    }

    boost::asio::io_context& _loop;
    std::vector<std::shared_ptr<Quintrel::IDevice>> _devices;
    std::mutex _mutex;
    std::condition_variable _changed;
    int _awaited = 0;
};

// The least a gateway does on its one loop: a WebSocket server there reads
// the command with the gateway's reader, sends the direct arm's gets, and
// once every handle has answered (each answer taken as the direct arm
// takes it) writes the echo's reply. The handles' reply callbacks are this
// arm's while it lives.
class OneLoopGets {
public:
    OneLoopGets(std::vector<std::shared_ptr<Quintrel::IDevice>> devices, const GetReplyMaker& maker)
        : _devices(std::move(devices)), _maker(maker)
    {
        for (const auto& device : _devices)
            device->SetGetCallback([this](const Quintrel::ObjectParamContainer& reply) {
                if (!reply.ToJson().isNull() && --_awaited == 0)
                    std::exchange(_send, {})(_maker(_command));
            });
    }

    // On the loop, for each command the server reads.
    void Ask(std::string_view text, std::function<void(std::string)> send)
    {
        if (!WebSocketSession::ParseCommand(text, _command))
            return send("{}");
        _send = std::move(send);
        _awaited = static_cast<int>(_devices.size());
        AskEach(_devices);
    }

private:
    std::vector<std::shared_ptr<Quintrel::IDevice>> _devices;
    const GetReplyMaker& _maker;
    Json::Value _command;
    std::function<void(std::string)> _send;
    int _awaited = 0;
};

std::map<int, Figures> gGateway;
std::map<int, Figures> gDirect;
std::map<int, Figures> gEcho;
std::map<int, Figures> gHandOff;
std::map<int, Figures> gReply;
std::map<int, Figures> gHeld;
std::map<int, Figures> gOneLoop;
std::map<int, double> gHoldMs;

void BM_GetThroughGatewayBesideDirect(benchmark::State& state)
{
    const Layout layout = Layout::Choose();
    std::fprintf(stderr, "%s\n", layout.Text().c_str());
    // The devices, and the gateway's threads but its loop, start there.
    layout.Pin(layout.rest);
    TempFolder data("benchgatewayget");
    std::vector<std::unique_ptr<DeviceNode>> nodes;
    std::vector<const Node*> routed;
    std::vector<std::string> guids;
    for (int i = 1; i <= kDevices; ++i) {
        nodes.push_back(std::make_unique<DeviceNode>("BenchGet" + std::to_string(i), i));
        if (!nodes.back()->StartWithStoredDescriptor(kDeviceAllowanceSeconds)) {
            state.SkipWithError("a device did not start");
            return;
        }
        routed.push_back(nodes.back().get());
        guids.push_back(nodes.back()->Guid(i));
    }
    const unsigned short port = GatewayTestHost::FreePort();
    GatewayTestHost host(GatewayDocument(data.Path(), routed, port), ABS_WARNING);
    if (!host.Start([&host] { host.Engine().GetDiscoveryService()->SetDiscoSend(true); })) {
        state.SkipWithError("the gateway did not start");
        return;
    }
    auto* list = host.Engine().GetDiscoveryService()->GetDeviceList();
    // Connected, and the descriptor fetched: the start-up traffic is over.
    const bool ready = WaitUntil(
        [&] {
            for (const std::string& guid : guids) {
                auto device = list->FindDeviceByGuid(guid);
                if (!device || !device->IsConnected() || !device->IsDescriptorLoaded())
                    return false;
            }
            return true;
        },
        90);
    if (!ready) {
        state.SkipWithError("not every device connected");
        return;
    }
    Quintrel::Testing::RunOnLoop(host.Io(), [&layout] { layout.Pin(layout.loop); });
    // The gateway's reply to a get of one device: the shape of the echo
    // servers' replies.
    const Json::Value gatewayReply = WsTestClient(port, 20).Ask(GetCommand({guids[0]}));
    if (gatewayReply["data"]["response"].size() != 1) {
        state.SkipWithError("the gateway did not answer a get");
        return;
    }
    // How long the held server holds each answer.
    std::atomic<Clock::rep> hold{0};
    // The echo servers' threads stand where the loop stands.
    layout.Pin(layout.loop);
    benchws::EchoServer echo;
    benchws::EchoServer replying(GetAnswer(gatewayReply, nullptr));
    benchws::EchoServer held(GetAnswer(gatewayReply, &hold));
    // The one-loop server's answers go to the slice running, on the loop.
    const GetReplyMaker oneLoopMaker(gatewayReply);
    std::atomic<OneLoopGets*> oneLoopGets{nullptr};
    benchws::EchoServer oneLoop(host.Io(), [&oneLoopGets](std::string_view text, std::function<void(std::string)> send) {
        if (OneLoopGets* gets = oneLoopGets.load())
            gets->Ask(text, std::move(send));
    });
    layout.Pin(layout.client);
    for (auto _ : state) {
        WsTestClient client(port, 20);
        WsTestClient echoClient(echo.Port(), 20);
        WsTestClient replyClient(replying.Port(), 20);
        WsTestClient heldClient(held.Port(), 20);
        WsTestClient oneLoopClient(oneLoop.Port(), 20);
        for (int count : kCounts) {
            const std::string command =
                GetCommand(std::vector<std::string>(guids.begin(), guids.begin() + count));
            std::vector<std::shared_ptr<Quintrel::IDevice>> devices;
            for (int i = 0; i < count; ++i)
                devices.push_back(list->FindDeviceByGuid(guids[i]));
            const auto gatewaySlice = [&](Clock::duration runTime, Samples& samples) {
                for (int i = 0; i < count; ++i)
                    DeviceManager::GetInstance()->DropAwaitedReplies(guids[i]);
                Drive(
                    [&] {
                        const Json::Value reply = client.Ask(command);
                        return reply["data"]["response"].size() == static_cast<unsigned>(count) &&
                               reply["data"]["response"][0].isMember("params");
                    },
                    runTime, samples);
            };
            const auto directSlice = [&](Clock::duration runTime, Samples& samples) {
                DirectGets direct(host.Io(), devices);
                Drive([&] { return direct.Ask(); }, runTime, samples);
            };
            const auto echoSlice = [&](Clock::duration runTime, Samples& samples) {
                Drive([&] { return echoClient.Ask(command).isObject(); }, runTime, samples);
            };
            const auto handOffSlice = [&](Clock::duration runTime, Samples& samples) {
                DirectGets direct(host.Io(), {});
                Drive([&] { return direct.HandOff(); }, runTime, samples);
            };
            // The slices of an echo server that answers with a reply.
            const auto answeredSlice = [&](WsTestClient& answered) {
                return [&answered, &command, count](Clock::duration runTime, Samples& samples) {
                    Drive(
                        [&] {
                            return answered.Ask(command)["data"]["response"].size() == static_cast<unsigned>(count);
                        },
                        runTime, samples);
                };
            };
            // The one-loop server's slices: its answers are this slice's.
            const auto oneLoopSlice = [&, answered = answeredSlice(oneLoopClient)](Clock::duration runTime,
                                                                                   Samples& samples) {
                OneLoopGets gets(devices, oneLoopMaker);
                oneLoopGets = &gets;
                answered(runTime, samples);
                oneLoopGets = nullptr;
            };
            struct Arm {
                std::function<void(Clock::duration, Samples&)> slice;
                std::map<int, Figures>& figures;
                std::vector<Figures> rounds;
            };
            std::vector<Arm> arms;
            arms.push_back({gatewaySlice, gGateway, {}});
            arms.push_back({directSlice, gDirect, {}});
            arms.push_back({echoSlice, gEcho, {}});
            arms.push_back({handOffSlice, gHandOff, {}});
            arms.push_back({answeredSlice(replyClient), gReply, {}});
            arms.push_back({oneLoopSlice, gOneLoop, {}});
            arms.push_back({answeredSlice(heldClient), gHeld, {}});
            constexpr std::size_t kDirect = 1;
            constexpr std::size_t kHandOff = 3;
            // The held server holds each answer for the devices' time: the
            // direct round trip less the hand-off, as last measured.
            const auto holdFor = [&](const Figures& direct, const Figures& handOff) {
                const double ms = std::max(0.0, direct.p50Ms - handOff.p50Ms);
                hold = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double, std::milli>(ms)).count();
                return ms;
            };
            std::vector<double> holds;
            {
                std::vector<Figures> warmUps;
                for (Arm& arm : arms) {
                    if (&arm == &arms.back())
                        holds.push_back(holdFor(warmUps[kDirect], warmUps[kHandOff]));
                    Samples samples;
                    arm.slice(kWarmUp, samples);
                    warmUps.push_back(Summarise(std::move(samples)));
                }
            }
            for (int round = 0; round < kRounds; ++round) {
                std::vector<Samples> samples(arms.size());
                for (int slice = 0; slice < kSlices; ++slice)
                    for (std::size_t turn = 0; turn < arms.size(); ++turn) {
                        const std::size_t which = (slice + turn) % arms.size();
                        arms[which].slice(kSlice, samples[which]);
                    }
                for (std::size_t which = 0; which < arms.size(); ++which)
                    arms[which].rounds.push_back(Summarise(std::move(samples[which])));
                holds.push_back(holdFor(arms[kDirect].rounds.back(), arms[kHandOff].rounds.back()));
            }
            for (Arm& arm : arms)
                arm.figures[count] = Median(arm.rounds);
            holds.pop_back();
            gHoldMs[count] = benchfig::Percentile(holds, 0.5);
        }
    }
    for (int count : kCounts) {
        const std::string n = std::to_string(count);
        state.counters["gw_p50_ms_" + n] = gGateway[count].p50Ms;
        state.counters["direct_p50_ms_" + n] = gDirect[count].p50Ms;
        state.counters["echo_p50_ms_" + n] = gEcho[count].p50Ms;
        state.counters["handoff_p50_ms_" + n] = gHandOff[count].p50Ms;
        state.counters["reply_p50_ms_" + n] = gReply[count].p50Ms;
        state.counters["held_p50_ms_" + n] = gHeld[count].p50Ms;
        state.counters["oneloop_p50_ms_" + n] = gOneLoop[count].p50Ms;
        state.counters["failures_" + n] =
            static_cast<double>(gGateway[count].failures + gDirect[count].failures + gEcho[count].failures +
                                gHandOff[count].failures + gReply[count].failures + gHeld[count].failures +
                                gOneLoop[count].failures);
    }
}
BENCHMARK(BM_GetThroughGatewayBesideDirect)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    for (int count : kCounts) {
        const Figures& gw = gGateway[count];
        const Figures& direct = gDirect[count];
        const Figures& echo = gEcho[count];
        const Figures& handOff = gHandOff[count];
        const Figures& reply = gReply[count];
        const Figures& held = gHeld[count];
        const Figures& oneLoop = gOneLoop[count];
        const auto part = [](double p50Ms, double of) { return of > 0 ? p50Ms / of : 0; };
        const double ratio = part(gw.p50Ms, direct.p50Ms);
        const double floor = direct.p50Ms - handOff.p50Ms + reply.p50Ms;
        std::fprintf(stderr,
                     "%2d devices: gateway p50 %.3f ms (%.0f gets/s) vs direct p50 %.3f ms (%.0f gets/s): %.2fx "
                     "[%s, target <= 1.5x]; floor %.3f ms (%.2fx: WebSocket echo %.3f ms, hand-off %.3f ms; "
                     "the echo's command read and reply written, bare echo %.3f ms), gateway / floor %.2fx; "
                     "floor with the client waiting the devices' time %.3f ms (%.2fx: the reply held %.3f ms), "
                     "gateway / that floor %.2fx; one-loop floor %.3f ms (%.2fx of the floor), gateway / one-loop "
                     "floor %.2fx; failures %llu\n",
                     count, gw.p50Ms, gw.requestsPerSecond, direct.p50Ms, direct.requestsPerSecond, ratio,
                     ratio > 0 && ratio <= 1.5 ? "met" : "missed", floor, part(floor, direct.p50Ms), reply.p50Ms,
                     handOff.p50Ms, echo.p50Ms, part(gw.p50Ms, floor), held.p50Ms, part(held.p50Ms, direct.p50Ms),
                     gHoldMs[count], part(gw.p50Ms, held.p50Ms), oneLoop.p50Ms, part(oneLoop.p50Ms, floor),
                     part(gw.p50Ms, oneLoop.p50Ms),
                     static_cast<unsigned long long>(gw.failures + direct.failures + echo.failures + handOff.failures +
                                                     reply.failures + held.failures + oneLoop.failures));
    }
    return 0;
}
