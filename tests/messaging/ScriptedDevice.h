// A device behind the scriptable host library: it answers each request (service and request
// path) as the test scripted it, completing inside the send, on the host's own thread after a
// delay, only when the test says so, or never. It keeps every request it was sent.
#pragma once

#include <algorithm>
#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "FakeHost.h"

namespace VeskWrapper::testing {

using Bytes = std::vector<std::uint8_t>;

struct Answer {
    enum class When { Inline, Later, Held, Never };

    DTL_RETVAL refusal = DTL_SUCCESS;     // non-zero: the send is refused with it
    std::uint32_t status = 0;             // the completion status
    Bytes reply;                          // written, with its length, before the completion
    std::vector<std::uint16_t> extended;  // extended-status words; the length word is their bytes
    std::optional<std::uint32_t> extendedLength;  // overrides that length word
    When when = When::Inline;
    std::chrono::microseconds delay{0};  // for Later

    // Completes on the host's thread after the delay.
    Answer Later(std::chrono::microseconds after) const {
        Answer changed = *this;
        changed.when = When::Later;
        changed.delay = after;
        return changed;
    }
    // Completes when the test calls ScriptedDevice::CompleteHeld.
    Answer Held() const {
        Answer changed = *this;
        changed.when = When::Held;
        return changed;
    }
    Answer Never() const {
        Answer changed = *this;
        changed.when = When::Never;
        return changed;
    }
    Answer WithExtendedLength(std::uint32_t length) const {
        Answer changed = *this;
        changed.extendedLength = length;
        return changed;
    }
};

inline Answer Replies(Bytes reply) {
    Answer answer;
    answer.reply = std::move(reply);
    return answer;
}
inline Answer Fails(std::uint32_t status, std::vector<std::uint16_t> extended = {}) {
    Answer answer;
    answer.status = status;
    answer.extended = std::move(extended);
    return answer;
}
inline Answer Refused(DTL_RETVAL status) {
    Answer answer;
    answer.refusal = status;
    return answer;
}

struct Request {
    std::int32_t service = 0;
    Bytes path;  // size byte and segments
    const std::uint8_t* ioi = nullptr;
    std::uint8_t* replyArea = nullptr;
    std::uint32_t replyCapacity = 0;
    std::uint8_t data = 0xFF;
    std::uint32_t dataLength = 0;
    Bytes extendedArea;  // as handed over
    std::uint32_t extendedCapacity = 0;
    std::uint32_t timeout = 0;
    DTL_CIP_COMPLETION completion = nullptr;
    std::uint32_t param = 0;
};

class ScriptedDevice {
public:
    ScriptedDevice() {
        fakehost::reset();
        auto& h = fakehost::hooks();
        h.createDtsaFromPath = [this](const char*, std::uint32_t* error, std::uint32_t) {
            std::lock_guard hold(mutex);
            if (handleError) {
                *error = *handleError;
                return static_cast<dtsa_type*>(nullptr);
            }
            return &handle;
        };
        h.sendMessage = [this](dtsa_type*, std::int32_t service, const std::uint8_t* ioi,
                               const std::uint8_t* data, std::uint32_t dataLength,
                               std::uint8_t* reply, std::uint32_t* replyLength, std::uint8_t* ext,
                               std::uint32_t* extLength, std::uint32_t timeout,
                               DTL_CIP_COMPLETION completion, std::uint32_t param) {
            return send(
                {service, Bytes(ioi, ioi + 1 + 2 * ioi[0]), ioi, reply, *replyLength, *data,
                 dataLength, Bytes(ext, ext + *extLength), *extLength, timeout, completion, param},
                replyLength, ext, extLength);
        };
    }
    // Lets scheduled completions run, then takes the hooks away.
    ~ScriptedDevice() { fakehost::reset(); }
    ScriptedDevice(const ScriptedDevice&) = delete;
    ScriptedDevice& operator=(const ScriptedDevice&) = delete;

    // How requests with this service and request path are answered; others fail with 0x416.
    void On(std::int32_t service, Bytes path, Answer answer) {
        std::lock_guard hold(mutex);
        answers[{service, std::move(path)}] = std::move(answer);
    }
    void FailHandle(std::uint32_t error) { handleError = error; }

    std::vector<Request> Requests() {
        std::lock_guard hold(mutex);
        return requests;
    }
    std::vector<Bytes> Paths() {
        std::vector<Bytes> paths;
        for (const auto& request : Requests()) {
            paths.push_back(request.path);
        }
        return paths;
    }
    // Delivers the completion of a request held back (0: the oldest still held); false when
    // there is no such request.
    bool CompleteHeld(std::size_t index = 0) {
        std::function<void()> complete;
        {
            std::lock_guard hold(mutex);
            if (index >= held.size()) {
                return false;
            }
            complete = std::move(held[index]);
            held.erase(held.begin() + static_cast<std::ptrdiff_t>(index));
        }
        complete();
        return true;
    }

    dtsa_type handle{};

private:
    DTL_RETVAL send(Request request, std::uint32_t* replyLength, std::uint8_t* ext,
                    std::uint32_t* extLength) {
        Answer answer = Fails(0x416);
        {
            std::lock_guard hold(mutex);
            requests.push_back(request);
            auto found = answers.find({request.service, request.path});
            if (found != answers.end()) {
                answer = found->second;
            }
        }
        if (answer.refusal != DTL_SUCCESS) {
            return answer.refusal;
        }
        // Writes the reply and the extended status, then calls back, as the host does.
        auto complete = [=, reply = request.replyArea, completion = request.completion,
                         param = request.param] {
            const auto n = std::min<std::size_t>(answer.reply.size(), request.replyCapacity);
            std::copy_n(answer.reply.begin(), n, reply);
            *replyLength = static_cast<std::uint32_t>(n);
            const auto words = std::min<std::size_t>(answer.extended.size(), 2);
            for (std::size_t i = 0; i < words; ++i) {
                ext[2 * i] = static_cast<std::uint8_t>(answer.extended[i]);
                ext[2 * i + 1] = static_cast<std::uint8_t>(answer.extended[i] >> 8);
            }
            *extLength = answer.extendedLength.value_or(static_cast<std::uint32_t>(2 * words));
            completion(param, answer.status);
        };
        switch (answer.when) {
            case Answer::When::Inline:
                complete();
                break;
            case Answer::When::Later:
                fakehost::completeLater(answer.delay, complete);
                break;
            case Answer::When::Held: {
                std::lock_guard hold(mutex);
                held.push_back(complete);
                break;
            }
            case Answer::When::Never:
                break;
        }
        return DTL_SUCCESS;
    }

    std::mutex mutex;
    std::map<std::pair<std::int32_t, Bytes>, Answer> answers;
    std::vector<Request> requests;
    std::vector<std::function<void()>> held;
    std::optional<std::uint32_t> handleError;
};

}  // namespace VeskWrapper::testing
