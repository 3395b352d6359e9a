#include "core/GatewayStrand.h"

#include "core/GatewayIoContext.h"

#include <boost/asio/post.hpp>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>
#include <stdexcept>

namespace {

// Keeps the strand inside the io_context it belongs to: made on the first
// request for that context, gone with the context. A strand keyed by the
// context's address alone would outlive it and be handed to the next
// context made at the same address.
class GatewayStrandService;

// The service found last, so that the lookup in the context's registry (a
// lock and a walk over its services) is not paid by every send. Cleared by
// the service's end, so it never names a context that is gone.
std::atomic<GatewayStrandService*> g_lastService{nullptr};

class GatewayStrandService : public boost::asio::io_context::service {
public:
    static boost::asio::io_context::id id;

    explicit GatewayStrandService(boost::asio::io_context& io)
        : boost::asio::io_context::service(io)
        , strand(boost::asio::make_strand(io))
        , context(&io)
    {
    }

    ~GatewayStrandService() override
    {
        GatewayStrandService* self = this;
        g_lastService.compare_exchange_strong(self, nullptr);
    }

    GatewayStrand strand;
    boost::asio::io_context* const context;

private:
    void shutdown() override
    {
        GatewayStrandService* self = this;
        g_lastService.compare_exchange_strong(self, nullptr);
    }
};

boost::asio::io_context::id GatewayStrandService::id;

// One run of RunOnGatewayStrand: whoever claims it first does the work.
struct StrandCall {
    std::mutex lock;
    std::condition_variable done;
    bool finished = false;
    std::atomic<bool> claimed{false};
    std::exception_ptr error;
};

} // namespace

GatewayStrand GetGatewayStrand()
{
    boost::asio::io_context& io = GetGatewayIoContext();
    GatewayStrandService* last = g_lastService.load(std::memory_order_acquire);
    if (last != nullptr && last->context == &io)
        return last->strand;
    GatewayStrandService& service = boost::asio::use_service<GatewayStrandService>(io);
    g_lastService.store(&service, std::memory_order_release);
    return service.strand;
}

void RunOnGatewayStrand(const std::function<void()>& work, int patienceMs)
{
    boost::asio::io_context* context = nullptr;
    try {
        context = &GetGatewayIoContext();
    } catch (const std::logic_error&) {
        // No context: no gateway handler runs anywhere.
        work();
        return;
    }
    boost::asio::io_context& io = *context;
    GatewayStrand strand = GetGatewayStrand();
    if (strand.running_in_this_thread() || io.get_executor().running_in_this_thread() || io.stopped()) {
        work();
        return;
    }
    auto call = std::make_shared<StrandCall>();
    boost::asio::post(strand, [call, work] {
        if (call->claimed.exchange(true))
            return;
        try {
            work();
        } catch (...) {
            call->error = std::current_exception();
        }
        std::lock_guard<std::mutex> guard(call->lock);
        call->finished = true;
        call->done.notify_all();
    });
    {
        std::unique_lock<std::mutex> guard(call->lock);
        if (call->done.wait_for(guard, std::chrono::milliseconds(patienceMs), [&] { return call->finished; })) {
            if (call->error)
                std::rethrow_exception(call->error);
            return;
        }
    }
    // Nobody serves the context: the strand has no handler running either.
    if (call->claimed.exchange(true)) {
        // It was taken just now after all; wait for its end.
        std::unique_lock<std::mutex> guard(call->lock);
        call->done.wait(guard, [&] { return call->finished; });
        if (call->error)
            std::rethrow_exception(call->error);
        return;
    }
    work();
}
