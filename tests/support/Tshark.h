// tshark, the independent dissector the tests judge our EtherNet/IP bytes by: reads a capture
// file and prints chosen fields. Header-only; tests skip where tshark is not installed.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

namespace VeskWrapper::testing {

inline bool tsharkInstalled() {
    return std::system("command -v tshark >/dev/null 2>&1") == 0;
}

// One line per packet of `file`: the fields, '|' between fields, ',' between repeats of one
// field (outer, Connection Manager and embedded layers). `port` is decoded as EtherNet/IP
// besides 44818, over TCP and UDP. tshark keeps its profile under `home` (it warns when run as
// root without one). Empty, with `failed` set, when tshark did not run to the end.
inline std::vector<std::string> tsharkFields(const std::string& file,
                                             const std::vector<std::string>& fields,
                                             std::optional<uint16_t> port, const std::string& home,
                                             bool& failed) {
    std::string command = "HOME='" + home + "' timeout 60 tshark -r '" + file + "'";
    if (port) {
        const std::string p = std::to_string(*port);
        command += " -d tcp.port==" + p + ",enip -d udp.port==" + p + ",enip";
    }
    command += " -T fields -E occurrence=a -E separator='|'";
    for (const auto& field : fields) {
        command += " -e " + field;
    }
    command += " 2>/dev/null";
    std::vector<std::string> lines;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) {
        failed = true;
        return lines;
    }
    std::string line;
    for (int c = std::fgetc(pipe); c != EOF; c = std::fgetc(pipe)) {
        if (c == '\n') {
            lines.push_back(line);
            line.clear();
        } else {
            line += static_cast<char>(c);
        }
    }
    failed = pclose(pipe) != 0;
    return lines;
}

}  // namespace VeskWrapper::testing
