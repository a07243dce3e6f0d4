#include "platform/ProcessEnd.h"

namespace VeskWrapper::platform {

bool ProcessEnding() {
    return false;  // exit handlers run from exit(), before the threads end
}

}  // namespace VeskWrapper::platform
