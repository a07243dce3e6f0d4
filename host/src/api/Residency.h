// Keeps the host library mapped for the rest of the process once it has been initialised:
// a completion thread may still be returning from a caller's callback when that caller
// unloads the library.
#pragma once

namespace dtl::api {

// Linux builds get this from the linker (-z nodelete); on Windows the module pins itself.
void keepLibraryLoaded();

}  // namespace dtl::api
