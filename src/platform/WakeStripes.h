// The completion waits' wake-ups, spread over stripes by the address of the waiter's flag, so
// that a completion wakes its own waiter and seldom another: with one shared wake-up every
// completion would wake every waiting thread. Each platform's clock brings its own kind of
// stripe (a mutex and a condition variable of that platform).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace VeskWrapper::platform {

template <typename Stripe>
class WakeStripes {
public:
    Stripe& of(const void* flagAddress) {
        const auto bits = reinterpret_cast<std::uintptr_t>(flagAddress);
        return stripes[(bits >> 4) % kStripes];  // the low bits of an allocation carry little
    }

private:
    static constexpr std::size_t kStripes = 64;
    std::array<Stripe, kStripes> stripes;
};

}  // namespace VeskWrapper::platform
