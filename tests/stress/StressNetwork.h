// The stress program's networks, written out for the host library to load, and what each of
// their devices must answer. Driver STR-1: devices that answer at once, late within the
// time-out, never (the host library's time-out answers), after the wrapper gave up waiting,
// or not within the run at all; some with a backplane module, some with a browse scan.
// Driver STR-R: devices that answer at once, behind a driver that restarts after a number of
// calls in every initialisation, so that its callers meet storms of 19.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace stress {

enum class Answer { AtOnce, Late, Silent, AfterTheWait, Never };

struct Device {
    std::string driver;   // "STR-1"
    std::string address;  // "10.70.0.3", or "10.70.0.4\Backplane\2" for a module
    Answer answer = Answer::AtOnce;
    std::string name;
    std::uint32_t serial = 0;
    std::int32_t components = 1;        // Identity instances
    std::vector<std::string> children;  // port labels, the incoming one first
    std::string cipPath;                // "STR-1! 18 9 49 ..."
};

struct Networks {
    std::string configFile;  // for DTL_TORVE_CONFIG
    std::vector<Device> devices;
    std::uint32_t restartAfterCalls = 0;
};

// How long the devices that answer after the wrapper's wait take, in milliseconds.
struct Timing {
    std::uint32_t lateMs;
    std::uint32_t afterTheWaitMs;
};

// Writes the configuration and both networks into `directory`.
Networks writeNetworks(const std::string& directory, const Timing& timing);

const char* answerName(Answer answer);

}  // namespace stress
