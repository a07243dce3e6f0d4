// Calling the host library's entry points from tests: synchronous messaging over the
// completion callback, node arrays copied and released, and configuration files written to a
// temporary directory and named through DTL_TORVE_CONFIG.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "HostNodes.h"
#include "TestEnvironment.h"
#include "dtl/dtl.h"

namespace hostcalls {

using Bytes = std::vector<uint8_t>;

// One request's areas and outcome. Owned by the registry until its completion has run, so
// a late completion never writes into released memory.
struct Pending {
    Bytes reply;
    uint32_t replyLength = 0;
    Bytes ext;
    uint32_t extLength = 0;
    std::mutex mutex;
    std::condition_variable done;
    int completions = 0;
    uint32_t status = 0;
    std::thread::id thread;
};

struct Registry {
    std::mutex mutex;
    std::map<uint32_t, std::shared_ptr<Pending>> pending;
    uint32_t nextKey = 1;
};

inline Registry& registry() {
    static auto* single = new Registry();
    return *single;
}

inline void DTL_CALL onCompletion(uint32_t param, uint32_t status) {
    std::shared_ptr<Pending> p;
    {
        std::lock_guard hold(registry().mutex);
        auto found = registry().pending.find(param);
        if (found == registry().pending.end()) {
            return;
        }
        p = found->second;
    }
    std::lock_guard hold(p->mutex);
    p->status = status;
    p->thread = std::this_thread::get_id();
    ++p->completions;
    p->done.notify_all();
}

struct Sent {
    DTL_RETVAL accepted = -1;
    std::shared_ptr<Pending> pending;
    uint32_t key = 0;

    // Waits (bounded) for the completion; false when none came in time.
    bool wait(std::chrono::milliseconds bound = std::chrono::seconds(5)) const {
        std::unique_lock hold(pending->mutex);
        return pending->done.wait_for(hold, bound, [&] { return pending->completions > 0; });
    }
};

inline Sent send(dtsa_type* dtsa, uint8_t service, const Bytes& ioi, uint32_t capacity = 271,
                 uint32_t timeoutMs = 2000, uint32_t extCapacity = 4) {
    Sent sent;
    sent.pending = std::make_shared<Pending>();
    auto& p = *sent.pending;
    p.reply.assign(capacity, 0xEE);
    p.replyLength = capacity;
    p.ext.assign(extCapacity, 0xEE);
    p.extLength = extCapacity;
    {
        std::lock_guard hold(registry().mutex);
        sent.key = registry().nextKey++;
        registry().pending[sent.key] = sent.pending;
    }
    uint8_t none = 0;
    sent.accepted =
        DTL_ASA_MSG_CB(dtsa, service, ioi.data(), &none, 0, p.reply.data(), &p.replyLength,
                       p.ext.data(), &p.extLength, timeoutMs, onCompletion, sent.key);
    return sent;
}

struct Reply {
    DTL_RETVAL accepted = -1;
    bool completed = false;
    uint32_t status = 0;
    Bytes data;  // the reply bytes the library reported
    Bytes ext;   // the extended-status bytes it reported
    std::thread::id thread;
};

// Sends and waits for the completion.
inline Reply call(dtsa_type* dtsa, uint8_t service, const Bytes& ioi, uint32_t capacity = 271,
                  uint32_t timeoutMs = 2000) {
    Sent sent = send(dtsa, service, ioi, capacity, timeoutMs);
    Reply r;
    r.accepted = sent.accepted;
    if (sent.accepted != DTL_SUCCESS || !sent.wait()) {
        return r;
    }
    auto& p = *sent.pending;
    std::lock_guard hold(p.mutex);
    r.completed = true;
    r.status = p.status;
    r.data.assign(p.reply.begin(),
                  p.reply.begin() + std::min<size_t>(p.replyLength, p.reply.size()));
    r.ext.assign(p.ext.begin(), p.ext.begin() + std::min<size_t>(p.extLength, p.ext.size()));
    r.thread = p.thread;
    return r;
}

// An address record for a path, or null (the error then in `error`).
inline dtsa_type* dtsa(const std::string& path, uint32_t* error = nullptr) {
    uint32_t ignored = 0;
    return DTL_CreateDtsaFromPathString(path.c_str(), error ? error : &ignored, 1);
}

struct Node {
    uint32_t type = 0;
    std::string hardwareId, catalog, portLabel, displayName, address, privateAddress, path, icon;
    uint32_t oid = 0;
    uint32_t serialNumber = 0;
    uint32_t flags = 0;
    bool allTextsPresent = true;
};

struct Children {
    DTL_RETVAL status = -1;
    std::vector<Node> nodes;
};

// Lists the children, copies them and releases the library's array and texts with free.
inline Children children(const std::string& path, uint32_t browse = 0, uint32_t timeout = 0) {
    Children c;
    uint32_t count = 99;
    _NodeInfo* nodes = reinterpret_cast<_NodeInfo*>(&count);  // must be overwritten
    c.status = DTL_KELPO_GET_CHILDREN(path.c_str(), browse, timeout, &count, &nodes);
    if (c.status != DTL_SUCCESS) {
        EXPECT_EQ(count, 0u);
        EXPECT_EQ(nodes, nullptr);
        return c;
    }
    for (uint32_t i = 0; i < count; ++i) {
        _NodeInfo& n = nodes[i];
        Node copy;
        copy.type = n.type;
        copy.oid = n.oid;
        copy.serialNumber = n.serialNumber;
        copy.flags = n.flags;
        auto take = [&](char* text, std::string& into) {
            copy.allTextsPresent = copy.allTextsPresent && text != nullptr;
            into = text ? text : "";
            std::free(text);
        };
        take(n.hardwareId, copy.hardwareId);
        take(n.catalog, copy.catalog);
        take(n.portLabel, copy.portLabel);
        take(n.displayName, copy.displayName);
        take(n.address, copy.address);
        take(n.privateAddress, copy.privateAddress);
        take(n.path, copy.path);
        take(n.icon, copy.icon);
        c.nodes.push_back(std::move(copy));
    }
    std::free(nodes);
    return c;
}

// The workstation's name as the library reports it (the root's only child).
inline std::string workstation() {
    auto root = children("");
    return root.nodes.empty() ? std::string() : root.nodes[0].path;
}

// A directory of its own under the system's temporary directory, removed at the end.
class TempDir {
public:
    TempDir() : path_(testenv::makeTempDirectory("dtl-test-")) {}
    ~TempDir() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    std::string write(const std::string& name, const std::string& text) const {
        auto file = path_ / name;
        std::ofstream(file) << text;
        return file.string();
    }
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

// Points DTL_TORVE_CONFIG at a file for its lifetime (no file: the built-in configuration).
class ScopedConfig {
public:
    explicit ScopedConfig(const std::string& file = {}) {
        if (file.empty()) {
            testenv::unsetVariable("DTL_TORVE_CONFIG");
        } else {
            testenv::setVariable("DTL_TORVE_CONFIG", file);
        }
    }
    ~ScopedConfig() { testenv::unsetVariable("DTL_TORVE_CONFIG"); }
};

// A configuration of one SIM driver "SIM-1" carrying the given network description.
inline std::string configFor(const TempDir& dir, const std::string& network) {
    dir.write("network.json", network);
    return dir.write(
        "config.json",
        R"({"drivers": [{"name": "SIM-1", "type": "SIM", "network": "network.json"}]})");
}

// Runs DTL_INIT_QMX_EX with standard error captured in a file of `dir`.
inline std::pair<DTL_RETVAL, std::string> initialiseCapturingErrors(const TempDir& dir) {
    std::string file = (dir.path() / "stderr.txt").string();
    std::fflush(stderr);
    int saved = dup(2);
    int capture = open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(capture, 2);
    DTL_RETVAL status = DTL_INIT_QMX_EX(0, DTL_MAX_DRIVERS, 0);
    std::fflush(stderr);
    dup2(saved, 2);
    close(capture);
    close(saved);
    std::ifstream in(file);
    return {status, std::string(std::istreambuf_iterator<char>(in), {})};
}

}  // namespace hostcalls
