// The address handle of one device query, owned for the query's span: destroyed on every way
// out of it, an exception included.
#pragma once

#include <cstdint>

#include "binding/ProviderImpl.h"

namespace VeskWrapper::messaging {

class ScopedDeviceHandle {
public:
    // Creates the handle for the device's browse path, after a reset that is asked for. When
    // none was created, get() is null and error() holds the creation's error word.
    ScopedDeviceHandle(BrowseProvider& provider, const OptionalText& path)
        : impl_(binding::ProviderImpl::Of(provider)),
          dtsa_(impl_.createDeviceHandle(path, error_)) {}
    ~ScopedDeviceHandle() {
        if (dtsa_ != nullptr) {
            impl_.destroyDeviceHandle(dtsa_);
        }
    }
    ScopedDeviceHandle(const ScopedDeviceHandle&) = delete;
    ScopedDeviceHandle& operator=(const ScopedDeviceHandle&) = delete;

    dtsa_type* get() const { return dtsa_; }
    std::uint32_t error() const { return error_; }

private:
    binding::ProviderImpl& impl_;
    std::uint32_t error_ = 0;  // before dtsa_: the creation writes it
    dtsa_type* dtsa_;
};

}  // namespace VeskWrapper::messaging
