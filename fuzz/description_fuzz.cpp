// Arbitrary text as a network description. Whatever loads must load again, to the same
// network, from the description it writes back; whatever fails must say so naming the file.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "DescriptionWriter.h"
#include "model/Description.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    const auto first = dtl::model::loadNetwork(text, "fuzz.json");
    if (!first.network) {
        if (first.error.rfind("fuzz.json: ", 0) != 0) {
            std::fprintf(stderr, "an error that does not name the file: %s\n", first.error.c_str());
            std::abort();
        }
        return 0;
    }
    const auto written = fuzz::describe(*first.network);
    const auto second = dtl::model::loadNetwork(written.dump(), "written.json");
    if (!second.network) {
        std::fprintf(stderr, "what was loaded does not load again: %s\n%s\n", second.error.c_str(),
                     written.dump(2).c_str());
        std::abort();
    }
    if (fuzz::describe(*second.network) != written) {
        std::fprintf(stderr, "loaded again to another network:\n%s\n%s\n", written.dump(2).c_str(),
                     fuzz::describe(*second.network).dump(2).c_str());
        std::abort();
    }
    return 0;
}
