# Writes OUTPUT, a C++ source defining `std::string NAMESPACE::FUNCTION()` that returns the
# bytes of INPUT. Run as: cmake -DINPUT=... -DOUTPUT=... -DNAMESPACE=... -DFUNCTION=... -P
# EmbedFile.cmake
file(READ "${INPUT}" content HEX)
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "'\\\\x\\1'," bytes "${content}")
string(REGEX REPLACE "(('\\\\x..',){16})" "\\1\n" bytes "${bytes}")
get_filename_component(name "${INPUT}" NAME)
file(WRITE "${OUTPUT}" "// Generated from ${name} at build time; do not edit.
#include <string>

namespace {
const char kBytes[] = {
${bytes}};
}  // namespace

namespace ${NAMESPACE} {
std::string ${FUNCTION}() { return std::string(kBytes, sizeof kBytes); }
}  // namespace ${NAMESPACE}
")
