#include "binding/ProviderImpl.h"

namespace VeskWrapper {

// Releases the registry of the published generation, or after disposal of the one disposal
// took out of use; the records still registered are not released. Completions read the
// registry holding their generation's lock, and so does this.
void BrowseProvider::Removeabandoned() {
    auto generation = impl->Current();
    if (generation == nullptr) {
        generation = impl->Disposed();
    }
    if (generation == nullptr) {
        return;
    }
    binding::ConcurrencyLock::Hold hold(generation->concurencyLock);
    generation->abandonedCalls.reset();
}

}  // namespace VeskWrapper
