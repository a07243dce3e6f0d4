#include "VeskWrapper/BrowseProvider.h"

namespace VeskWrapper {

// Runs during disposal, after the host library was shut down: no completion can follow, so no
// lock is needed. The records still registered are not released.
void BrowseProvider::Removeabandoned() {
    abandonedCalls.reset();
}

}  // namespace VeskWrapper
