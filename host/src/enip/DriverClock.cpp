#include "enip/DriverClock.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <limits>
#include <memory>
#include <mutex>
#include <vector>

#include <asio/post.hpp>

namespace dtl::enip {
namespace {

// The held time in ticks, or kRunning. The running clock is the steady clock plus `ahead`:
// what the holds advanced it beyond the real time that passed meanwhile.
constexpr DriverClock::rep kRunning = std::numeric_limits<DriverClock::rep>::min();
std::atomic<DriverClock::rep> held{kRunning};
std::atomic<DriverClock::rep> ahead{0};

DriverClock::rep runningTicks() {
    return std::chrono::steady_clock::now().time_since_epoch().count() +
           ahead.load(std::memory_order_relaxed);
}

std::mutex watchMutex;
std::vector<DriverClockWatch*> watches;  // guarded by watchMutex

// The I/O threads an advance still waits for.
struct Countdown {
    std::mutex mutex;
    std::condition_variable changed;
    size_t left = 0;
};

// Arrives when the last handler holding it is gone: after it ran, or when its context ended
// without running it.
class Arrival {
public:
    explicit Arrival(std::shared_ptr<Countdown> countdown) : countdown_(std::move(countdown)) {}
    Arrival(const Arrival&) = delete;
    Arrival& operator=(const Arrival&) = delete;
    ~Arrival() {
        {
            std::lock_guard hold(countdown_->mutex);
            --countdown_->left;
        }
        countdown_->changed.notify_all();
    }

private:
    std::shared_ptr<Countdown> countdown_;
};

}  // namespace

DriverClock::time_point DriverClock::now() noexcept {
    DriverClock::rep ticks = held.load(std::memory_order_acquire);
    return time_point(duration(ticks == kRunning ? runningTicks() : ticks));
}

DriverClockWatch::DriverClockWatch(asio::io_context& context) : context_(context), due_(context) {
    std::lock_guard hold(watchMutex);
    watches.push_back(this);
}

DriverClockWatch::~DriverClockWatch() {
    std::lock_guard hold(watchMutex);
    std::erase(watches, this);
}

ScopedDriverClock::ScopedDriverClock() {
    held.store(runningTicks(), std::memory_order_release);
}

ScopedDriverClock::~ScopedDriverClock() {
    ahead.fetch_add(std::max<DriverClock::rep>(held.load() - runningTicks(), 0));
    held.store(kRunning, std::memory_order_release);
    advance(DriverClock::duration::zero());  // the timers waited by the held time
}

void ScopedDriverClock::advance(DriverClock::duration by) {
    if (held.load() != kRunning) {
        held.fetch_add(by.count());
    }
    auto countdown = std::make_shared<Countdown>();
    {
        std::lock_guard hold(watchMutex);
        for (DriverClockWatch* watch : watches) {
            auto& context = watch->context_;
            if (context.stopped() || context.get_executor().running_in_this_thread()) {
                continue;
            }
            {
                std::lock_guard count(countdown->mutex);
                ++countdown->left;
            }
            auto arrival = std::make_shared<Arrival>(countdown);
            // A timer due at the clock's epoch is the earliest: scheduling it makes asio look
            // at its timers at once and collect all those due, which then run before the
            // handler posted after it.
            asio::post(context, [watch, arrival] {
                watch->due_.expires_at(DriverClock::time_point{});
                watch->due_.async_wait([watch, arrival](const asio::error_code&) {
                    asio::post(watch->context_, [arrival] {});
                });
            });
        }
    }
    std::unique_lock hold(countdown->mutex);
    countdown->changed.wait_for(hold, kWakeBound, [&] { return countdown->left == 0; });
}

}  // namespace dtl::enip
