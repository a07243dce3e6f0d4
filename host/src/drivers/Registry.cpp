// The driver kinds of the library, listed here by hand rather than by static initialisers in
// each driver: the drivers are static libraries, and the linker drops an object file of one
// that nothing references, with the registration it would have made. A list that names each
// kind references it, so every kind is linked, in a known order. Adding a driver: one line here.
#include "api/DriverKind.h"
#include "enip/EnipKind.h"
#include "sim/SimKind.h"

namespace dtl::api {

const std::vector<const DriverKind*>& driverKinds() {
    static const std::vector<const DriverKind*> kinds{&sim::simDriverKind(),
                                                      &enip::enipDriverKind()};
    return kinds;
}

}  // namespace dtl::api
