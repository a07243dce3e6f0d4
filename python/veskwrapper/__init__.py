"""Access to the devices of an EtherNet/IP (CIP) network through libveskwrapper.

The functions are the C++ BrowseProvider's operations (named in each docstring); every call
that waits for the host library or a device lets other Python threads run.
"""

import atexit as _atexit

from . import _veskwrapper
from ._errors import (NotInitialisedError, RequestTimeoutError, UnknownPathError, VeskError)
from ._inventory import Inventory, InventoryRow, inventory
from ._veskwrapper import (RECOVERY_ATTEMPTS, DriverInfo, Node, __version__, concatenate_relative_cip_path,
                           convert_ostrel_path_to_cip_path, dispose, explore_node,
                           fill_node_infos_with_cip_path, get_all_properties,
                           get_all_property_types, get_children, get_driver_list,
                           has_at_least_two_active_ethernet_ports, is_reset_result,
                           last_load_failure, number_of_sub_components, reset_count,
                           run_recovered)

__all__ = [
    "RECOVERY_ATTEMPTS", "DriverInfo", "Inventory", "InventoryRow", "Node", "NotInitialisedError",
    "RequestTimeoutError", "UnknownPathError", "VeskError", "__version__",
    "concatenate_relative_cip_path", "convert_ostrel_path_to_cip_path", "dispose",
    "explore_node", "fill_node_infos_with_cip_path", "get_all_properties",
    "get_all_property_types", "get_children", "get_driver_list",
    "has_at_least_two_active_ethernet_ports", "inventory", "is_reset_result",
    "last_load_failure", "number_of_sub_components", "reset_count", "run_recovered",
]

# Requests still in flight when the interpreter exits are cancelled, and their calls waited
# for, before it finalises: a thread must not come back into an interpreter that is gone.
_atexit.register(_veskwrapper._settle_at_exit)
