// The driver's clock held by a test: its timers fire exactly when an advance reaches their
// time, before advance() returns; let go, it runs on from the held time, never back.
#include <gtest/gtest.h>

#include <future>
#include <optional>

#include <asio/post.hpp>

#include "EnipTestSupport.h"
#include "enip/DriverClock.h"
#include "enip/IoThread.h"

using namespace eniptest;

namespace {

// A timer on the I/O thread of its own, armed there.
class HeldTimer {
public:
    HeldTimer(enip::IoThread& io, milliseconds after) : timer_(io.context()) {
        std::promise<void> armed;
        asio::post(io.context(), [this, after, &armed] {
            timer_.expires_after(after);
            timer_.async_wait([this](const asio::error_code& error) { fired_ = !error; });
            armed.set_value();
        });
        armed.get_future().wait();
    }
    bool fired() const { return fired_; }
    void cancel(enip::IoThread& io) {
        std::promise<void> done;
        asio::post(io.context(), [this, &done] {
            timer_.cancel();
            done.set_value();
        });
        done.get_future().wait();
    }

private:
    enip::DriverTimer timer_;
    std::atomic<bool> fired_{false};
};

TEST(DriverClockTest, TimersFireWhenAnAdvanceReachesTheirTime) {
    auto io = enip::startIoThread();
    {
        enip::ScopedDriverClock clock;
        auto start = enip::DriverClock::now();
        HeldTimer timer(*io, milliseconds(10));
        clock.advance(milliseconds(9));
        EXPECT_FALSE(timer.fired());
        EXPECT_EQ(enip::DriverClock::now() - start, milliseconds(9));
        clock.advance(milliseconds(1));
        EXPECT_TRUE(timer.fired()) << "not by the time advance() returned";
    }
    enip::stopIoThread(*io);
}

TEST(DriverClockTest, LetGoItRunsOnFromTheHeldTime) {
    auto io = enip::startIoThread();
    enip::DriverClock::time_point held;
    std::optional<HeldTimer> timer;
    {
        enip::ScopedDriverClock clock;
        clock.advance(std::chrono::hours(1));
        held = enip::DriverClock::now();
        timer.emplace(*io, milliseconds(5));
    }
    EXPECT_GE(enip::DriverClock::now(), held) << "went back";
    // Its time now passes in real time.
    auto deadline = Clock::now() + kCompletionWait;
    while (!timer->fired() && Clock::now() < deadline) {
        std::this_thread::sleep_for(milliseconds(1));
    }
    EXPECT_TRUE(timer->fired());
    timer->cancel(*io);
    enip::stopIoThread(*io);
}

}  // namespace
