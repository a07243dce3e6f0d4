// Lets first attempts of operations run together and a repeated attempt run alone. A waiting
// repeated attempt goes before new first attempts: it waits only for those already running,
// so that the operations after it are not held up for long.
#pragma once

#include <condition_variable>
#include <mutex>

namespace VeskWrapper::binding {

class AttemptGate {
public:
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

    std::mutex mutex;  // a leaf lock
    std::condition_variable changed;
    int together = 0;
    int aloneWaiting = 0;
    bool aloneRunning = false;
};

}  // namespace VeskWrapper::binding
