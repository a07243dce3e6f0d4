// The ENIP driver's clock, for the time the driver keeps itself: request time-outs, the session
// set-up bound, the back-off after a failed session, the pool's descriptor retry, the discovery
// window and the reuse of a recent scan. It runs as the steady clock, unless a test holds it
// (ScopedDriverClock): time then moves only by the test's advance(), so that a test of a
// time-out or a back-off is exact and waits no real time.
//
// Its timers (DriverTimer) are asio's, on the I/O thread. asio re-checks its timers only when
// the earliest of them is due in real time, so an advance wakes them itself: it has each I/O
// thread (DriverClockWatch) wait on a timer already due, which makes asio collect every timer
// due by the new time, and returns once those have run (no timer looks at a held clock on its
// own, so nothing fires late, early or in real time). A clock let go runs on from where it was
// held (a steady clock never goes back), and wakes the timers again.
//
// While it is held, whatever the driver waits for in time needs an advance: a time-out, a
// back-off, the pool's retry, a discovery window. What comes in real time (a device's answer)
// needs none, but a test that races it with a time-out sees it arrive first (devsim's
// capture, for example) and then advances.
//
// Not on this clock: a caller's bound on its own wait for a browse (the caller's time, not the
// driver's).
//
// Tests reach it by linking dtl_enip, as the driver tests do; the host library does not export
// it.
//
// Threads: now() on any thread, without a lock (two atomic loads and the steady clock). The
// I/O threads watched are guarded by a mutex of their own, taken when one starts or ends and by
// each advance. One ScopedDriverClock at a time; advance() not on an I/O thread.
#pragma once

#include <chrono>

#include <asio/basic_waitable_timer.hpp>
#include <asio/io_context.hpp>

namespace dtl::enip {

struct DriverClock {
    using duration = std::chrono::steady_clock::duration;
    using rep = duration::rep;
    using period = duration::period;
    using time_point = std::chrono::time_point<DriverClock, duration>;
    static constexpr bool is_steady = true;

    static time_point now() noexcept;
};

using DriverTimer = asio::basic_waitable_timer<DriverClock>;

// For an I/O thread's context, while it lives (made after it, ended before it): a held
// clock's advances wake its timers.
class DriverClockWatch {
public:
    explicit DriverClockWatch(asio::io_context& context);
    ~DriverClockWatch();
    DriverClockWatch(const DriverClockWatch&) = delete;
    DriverClockWatch& operator=(const DriverClockWatch&) = delete;

private:
    friend class ScopedDriverClock;

    asio::io_context& context_;
    DriverTimer due_;  // used on the I/O thread only: waited on, already due, to wake the others
};

// Holds the driver's clock, for one test, at the time it was made.
class ScopedDriverClock {
public:
    ScopedDriverClock();
    ~ScopedDriverClock();
    ScopedDriverClock(const ScopedDriverClock&) = delete;
    ScopedDriverClock& operator=(const ScopedDriverClock&) = delete;

    // Moves the clock on by `by` (0 as well), then waits (at most kWakeBound) until each I/O
    // thread has run what was posted to it before and every driver timer due by the new time.
    void advance(DriverClock::duration by);

    static constexpr std::chrono::seconds kWakeBound{5};
};

}  // namespace dtl::enip
