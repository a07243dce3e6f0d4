// Writes the generated network of the host benchmarks to a file, for measurements through
// the wrapper and the command-line tool:
//   host_generate_network FILE [DEVICES]   (default 10000 devices)
#include <charconv>
#include <cstdio>
#include <cstring>
#include <fstream>

#include "host_network.h"

int main(int argc, char** argv) {
    size_t devices = 10000;
    if (argc == 3) {
        auto [end, error] = std::from_chars(argv[2], argv[2] + std::strlen(argv[2]), devices);
        if (error != std::errc() || *end != '\0' || devices == 0) {
            argc = 0;
        }
    }
    if (argc != 2 && argc != 3) {
        std::fprintf(stderr, "usage: host_generate_network FILE [DEVICES]\n");
        return 2;
    }
    std::ofstream out(argv[1]);
    out << hostbench::generateNetwork(devices);
    if (!out.flush()) {
        std::fprintf(stderr, "cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
