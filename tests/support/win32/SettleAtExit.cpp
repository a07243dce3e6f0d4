// Linked into every test program of the Windows build. Under Wine a process that exits while
// one of its threads is starting or ending now and then crashes or hangs in Wine itself; the
// host library ends its threads on DTL_UNINIT, which the tests call just before they exit. The
// last thing such a program does is give those threads a moment to be gone.
#include <chrono>
#include <thread>

namespace {

struct SettleAtExit {
    // Made before any other static object of the program, so destroyed after all of them.
    ~SettleAtExit() { std::this_thread::sleep_for(std::chrono::milliseconds(20)); }
};

[[maybe_unused]] SettleAtExit settle __attribute__((init_priority(101)));

}  // namespace
