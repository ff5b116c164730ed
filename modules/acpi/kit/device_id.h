// A device's identity, from its _HID, _CID, _UID and _CLS.

#pragma once

#include "namespace.h"

namespace aml {

// The caller holds a reference to the device, since this may run AML.
bool is_pci_host_bridge(const node *device);

} // namespace aml
