// The end-of-life clean-up at process exit shuts the host library down, without crash or hang.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "FakeHost.h"
#include "VeskWrapper/BrowseProvider.h"

int main() {
    // Registered first, so it runs after the provider's clean-up.
    std::atexit([] {
        if (fakehost::count("DTL_UNINIT") != 1) {
            std::fputs("the host library was not shut down at exit\n", stderr);
            _exit(3);
        }
    });
    auto& provider = VeskWrapper::BrowseProvider::Instance();
    provider.GetDriverList();
    return fakehost::count("DTL_INIT_QMX_EX") == 1 ? 0 : 2;
}
