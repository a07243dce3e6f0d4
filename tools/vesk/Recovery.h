// Operations done again when a reset of the host library may have spoiled them.
//
// The library resets the host library at the start of the operation after one that met 19
// (not initialised): for instance when one driver restarted, or after a long series of
// "try again" answers. A reset cancels the requests in flight on every thread (38), ends the
// waits inside the host library (19), and some of the library's answers (a count of
// components, a link answer) hide such a failure. So an operation during which a reset
// began, or that met 19 or 38 itself, is done again, a bounded number of times; the attempts
// after the first run alone, so that no other operation's reset can spoil them. A restart of
// one driver then never changes what the tool reports of the others.
#pragma once

#include <condition_variable>
#include <mutex>

#include "VeskWrapper/BrowseProvider.h"

namespace vesk {

// Attempts of one operation, the first included.
inline constexpr int kAttempts = 4;

// Carries out a reset that the last operation asked for, so that it happens now, inside the
// operation's span, and not during the next one.
void settleReset(VeskWrapper::BrowseProvider& provider);

// True for the results that a reset gives: 19 and 38.
bool resetResult(std::uint32_t result);

// Lets first attempts run together and a repeated attempt run alone. A waiting repeated
// attempt goes before new first attempts: it waits only for those already running, so that
// the readings after it need not be held until the end of the run.
class AttemptGate {
public:
    static AttemptGate& instance();

    class Hold {
    public:
        Hold(AttemptGate& gate_, bool alone_) : gate(gate_), alone(alone_) { gate.enter(alone); }
        ~Hold() { gate.leave(alone); }
        Hold(const Hold&) = delete;
        Hold& operator=(const Hold&) = delete;

    private:
        AttemptGate& gate;
        bool alone;
    };

private:
    void enter(bool alone);
    void leave(bool alone);

    std::mutex mutex;
    std::condition_variable changed;
    int together = 0;
    int aloneWaiting = 0;
    bool aloneRunning = false;
};

// Runs `operation` until no reset began during it and its result (`resultOf(outcome)`, 0
// where the operation has none) is neither 19 nor 38, at most kAttempts times; returns the
// last outcome. It stops early when the host library did not load at all: there is nothing to
// recover then. Never called from inside an operation given to it: a repeated
// attempt waits for every other attempt to end.
template <typename Operation, typename ResultOf>
auto recovered(VeskWrapper::BrowseProvider& provider, Operation&& operation, ResultOf&& resultOf) {
    AttemptGate& gate = AttemptGate::instance();
    for (int attempt = 1;; ++attempt) {
        const AttemptGate::Hold hold(gate, attempt > 1);
        const auto resets = provider.ResetCount();
        auto outcome = operation();
        const std::uint32_t result = resultOf(outcome);
        // A second 19 in a row is no sign that nothing can be recovered: a listing spoiled
        // by another operation's reset meets its node's own one-off 19 when done again. The
        // bound alone ends the attempts at a host library that cannot start.
        if (attempt == kAttempts || !provider.LastLoadFailure().empty()) {
            return outcome;
        }
        settleReset(provider);
        if (provider.ResetCount() == resets && !resetResult(result)) {
            return outcome;
        }
    }
}

// For operations whose outcome carries no result code.
inline constexpr auto noResult = [](const auto&) -> std::uint32_t { return 0; };

// hostStatus(), again when a reset spoiled it.
std::uint32_t checkedHostStatus(VeskWrapper::BrowseProvider& provider);

}  // namespace vesk
