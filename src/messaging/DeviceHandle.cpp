// The address handle of a device query, from the device's browse path.
#include "VeskWrapper/BrowseProvider.h"
#include "messaging/CipRequest.h"
#include "text/HostText.h"

namespace VeskWrapper {

dtsa_type* BrowseProvider::createDeviceHandle(const OptionalText& path, std::uint32_t& error) {
    if (resetNeeded.load()) {
        ResetDtl();
    }
    error = 0;
    const auto copy = GetStringCopy(text::SystemAnsiPath(path).c_str());
    dtsa_type* dtsa =
        dtlConcurrentCreateDtsaFromPath(copy.get(), &error, messaging::kDeviceHandleFlags);
    if (dtsa == nullptr && error == DTL_E_NOT_INITIALIZED) {
        resetNeeded.store(true);
    }
    return dtsa;
}

void BrowseProvider::destroyDeviceHandle(dtsa_type* dtsa) {
    withLoadedLibrary(DTL_RETVAL{}, [&] { return dtlDestroyDtsa(dtsa); });
}

}  // namespace VeskWrapper
