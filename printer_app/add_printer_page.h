// The web interface's "Add Printer" page where network discovery cannot run.
//
// PAPPL's own page lists the devices it discovers, DNS-SD included; when no avahi daemon can be
// reached, that discovery stops the whole server (an assertion in the avahi client library) or
// leaves PAPPL's DNS-SD lock held. Where avahi is not reachable at start, the application
// serves this page instead: the same form (name, device URI, driver) without discovery.
#pragma once

#include <pappl/pappl.h>

#include <vector>

namespace velmora::app {

/// True when an avahi daemon answers on the system's D-Bus (DBUS_SYSTEM_BUS_ADDRESS, or the
/// system's own bus).
bool AvahiReachable();

/// Serves "/addprinter" with this page (call before the system runs; PAPPL keeps the first
/// resource registered for a path). `drivers` must outlive the system.
void AddPlainAddPrinterPage(pappl_system_t* system, const std::vector<pappl_pr_driver_t>* drivers);

}  // namespace velmora::app
