// An avahi daemon of the test's own, for a server that is to find one: a private system D-Bus
// (dbus-daemon with a configuration in a temporary folder, listening on a Unix socket there)
// and avahi-daemon on it, both as nobody when the test runs as root, and stopped by the
// owner's destructor (and sent SIGTERM when the test dies).
//
// avahi-daemon insists on its runtime folder /run/avahi-daemon, owned by its own user. It runs
// in user, mount and network namespaces of its own (unshare): /run is an empty tmpfs there, the
// avahi user is mapped onto the test's user by a copy of /etc/passwd and /etc/group mounted
// over the system's, and the network namespace holds only a loopback interface that is down,
// so the daemon answers on D-Bus without ever reaching the machine's network.
#pragma once

#include <sys/types.h>

#include <string>

namespace velmora::apptest {

class PrivateAvahi {
 public:
  PrivateAvahi() = default;
  PrivateAvahi(const PrivateAvahi&) = delete;
  PrivateAvahi& operator=(const PrivateAvahi&) = delete;
  ~PrivateAvahi();

  /// Starts the bus and the daemon.
  ///   unavailable - out: true when this machine cannot run them at all (no dbus-daemon,
  ///                 avahi-daemon or unshare, or no user namespaces), with the reason in
  ///                 `error`; false when they should have run and did not.
  ///   returns: true once avahi answers on the bus.
  bool Start(std::string* error, bool* unavailable);

  /// The bus address for DBUS_SYSTEM_BUS_ADDRESS ("unix:path=<dir>/bus").
  std::string BusAddress() const { return "unix:path=" + dir_ + "/bus"; }

 private:
  void Stop();
  std::string dir_;
  pid_t bus_ = -1;
  pid_t avahi_ = -1;
};

}  // namespace velmora::apptest
