// Arbitrary primary and relative texts for the path composition.
//
// Input: the primary path, a byte 0xFF, the relative path (no 0xFF: all of it is the relative
// path). Every other byte is one code unit, except 0xFE, which takes the next two bytes as
// one code unit (low byte first), so that code units above 0xFF occur too.
#include <cstddef>
#include <cstdint>
#include <string>

#include "VeskWrapper/BrowseProvider.h"
#include "cippath/CPathParser.h"

namespace {

std::u16string decode(const std::uint8_t* data, std::size_t size) {
    std::u16string text;
    for (std::size_t i = 0; i < size; ++i) {
        if (data[i] == 0xFE && i + 2 < size) {
            text.push_back(static_cast<char16_t>(data[i + 1] | (data[i + 2] << 8)));
            i += 2;
        } else {
            text.push_back(data[i]);
        }
    }
    return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace VeskWrapper;
    std::size_t split = 0;
    while (split < size && data[split] != 0xFF) {
        ++split;
    }
    const bool separated = split < size;
    const std::u16string primary = separated ? decode(data, split) : std::u16string();
    const std::u16string relative =
        separated ? decode(data + split + 1, size - split - 1) : decode(data, size);

    BrowseProvider::ConcatenateRelativeCIPPath(primary, relative);

    // The offset step also on extended items that no parse has shaped.
    CPathParser parser;
    parser.vecRelativePath.push_back(
        {!relative.empty() && relative[0] == u'-' ? SEG_OFFSET_MINUS : SEG_OFFSET_PLUS, relative});
    parser.CalculateOffset({SEG_EXT_LINK, primary});
    return 0;
}
