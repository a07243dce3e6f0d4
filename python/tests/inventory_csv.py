import csv, sys, veskwrapper
out = csv.writer(sys.stdout)
out.writerow(["path", "name", "product", "vendor", "serial", "components", "two_links_up", "result"])
for r in veskwrapper.inventory():
    out.writerow([r.path, r.name, r.identity.get("DisplayName"), r.identity.get("VendorID"), "0x%08X" % r.identity.get("SerialNum", 0), r.components, r.two_active_ethernet_links, r.result])
