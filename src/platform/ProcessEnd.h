// Whether the process is ending under the library. On Windows the library's exit handlers run
// when the system detaches it at process exit, after every other thread of the process was
// ended wherever it stood (perhaps holding a lock, or inside a wait the host library would
// signal); a call into the host library then can wait for good. Elsewhere the handlers run
// from exit(), while the threads still run, and this is always false.
#pragma once

namespace VeskWrapper::platform {

bool ProcessEnding();

}  // namespace VeskWrapper::platform
