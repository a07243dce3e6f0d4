// A scriptable host library for unit tests. It is built as libdtl_torve.so, exporting the
// fourteen entry points; each export records its call and then runs the test's hook, or a
// plain default when no hook is set. Tests link it, so the library the wrapper loads by name
// is this very one, and the state below survives the wrapper's unload and reload.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "dtl/dtl.h"

namespace fakehost {

struct Hooks {
    std::function<DTL_RETVAL(uint32_t, uint32_t, uint32_t)> init;
    std::function<DTL_RETVAL(const char*, uint32_t, uint32_t, uint32_t*, _NodeInfo**)> getChildren;
    std::function<DTL_RETVAL(uint32_t)> uninit;
    std::function<dtsa_type*(const char*, uint32_t*, uint32_t)> createDtsaFromPath;
    std::function<DTL_RETVAL(dtsa_type*)> destroyDtsa;
    std::function<DTL_RETVAL(dtsa_type*, int32_t, const uint8_t*, const uint8_t*, uint32_t,
                             uint8_t*, uint32_t*, uint8_t*, uint32_t*, uint32_t, DTL_CIP_COMPLETION,
                             uint32_t)>
        sendMessage;
    std::function<DTL_RETVAL(uint32_t, const char*, uint32_t, uint32_t*)> explorePath;
    std::function<DTL_RETVAL(dtldriver_ex*, uint32_t*, uint32_t)> driverList;
    std::function<DTL_RETVAL(dtldriver_ex*, uint16_t)> setDriverListEntryType;
    std::function<target*(const char*, uint32_t*, uint32_t)> createTarget;
    std::function<dtsa_type*(target*, uint32_t*)> createDtsaFromTarget;
    std::function<DTL_RETVAL(target*, char*, uint32_t)> serverName;
    std::function<DTL_RETVAL(target*, char*, uint32_t)> driverName;
    std::function<DTL_RETVAL(target*)> destroyTarget;
};

// One recorded call: the export's name, its text argument (a path) if any, and its numbers.
struct Call {
    std::string entry;
    std::string text;
    std::vector<uint64_t> numbers;
};

// The hooks in force. Set them before the calls they answer; reset() clears them.
Hooks& hooks();
// Clears hooks and the call record, and waits for scheduled completions to finish.
void reset();

// Recording is on by default; benchmarks turn it off.
void setRecording(bool on);
std::vector<Call> calls();
std::vector<std::string> callNames();
int count(const std::string& entry);

// Runs `completion` on the library's completion thread after `delay`, in order of due time.
void completeLater(std::chrono::microseconds delay, std::function<void()> completion);
// Waits (bounded) until every scheduled completion has run. False if they did not in time.
bool drainCompletions();

}  // namespace fakehost
