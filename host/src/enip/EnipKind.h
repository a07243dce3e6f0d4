// The ENIP driver as the library registers it (drivers/Registry.cpp): entries of type "ENIP"
// with the fields of EnipDriverConfig. The ENIP drivers of one session share one I/O thread.
#pragma once

#include "api/DriverKind.h"

namespace dtl::enip {

const api::DriverKind& enipDriverKind();

}  // namespace dtl::enip
