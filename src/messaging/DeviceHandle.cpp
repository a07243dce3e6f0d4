// The address handle of a device query, from the device's browse path.
#include "binding/ProviderImpl.h"
#include "messaging/CipRequest.h"
#include "text/HostText.h"

namespace VeskWrapper::binding {

dtsa_type* ProviderImpl::createDeviceHandle(const OptionalText& path, std::uint32_t& error) {
    const auto generation = AfterAskedReset();
    error = 0;
    // Held in a local so that the characters outlive the call that receives their raw address.
    const auto copy = GetStringCopy(text::SystemAnsiPath(path).c_str());
    dtsa_type* dtsa =
        facade.dtlConcurrentCreateDtsaFromPath(copy.get(), &error, messaging::kDeviceHandleFlags);
    // The error counts only when no handle came back; this one marks the generation for a reset,
    // and the caller still receives the error.
    if (dtsa == nullptr && error == DTL_E_NOT_INITIALIZED && generation != nullptr) {
        generation->resetNeeded.store(true);
    }
    return dtsa;
}

void ProviderImpl::destroyDeviceHandle(dtsa_type* dtsa) {
    // Without a current generation no host call is made.
    if (const auto generation = Current()) {
        generation->Unlocked(DTL_RETVAL{},
                             [&](const EntryPoints& dtl) { return dtl.dtlDestroyDtsa(dtsa); });
    }
}

}  // namespace VeskWrapper::binding
