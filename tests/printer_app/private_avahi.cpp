// A private D-Bus and avahi daemon for the web interface test.
#include "tests/printer_app/private_avahi.h"

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

#include "tests/cups/cups_support.h"
#include "tests/support/process.h"
#include "tests/support/test_printer.h"

namespace velmora::apptest {
namespace {

namespace fs = std::filesystem;

// A system-type bus on a Unix socket in the test's folder. @DIR@ is replaced in Start, and the
// policy lets any user own any name and send or receive anything, so avahi can claim its name.
constexpr const char* kBusConfig = R"(<!DOCTYPE busconfig PUBLIC
 "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>system</type>
  <listen>unix:path=@DIR@/bus</listen>
  <auth>EXTERNAL</auth>
  <!-- A daemon in a user namespace of its own authenticates as another user id. -->
  <auth>ANONYMOUS</auth>
  <allow_anonymous/>
  <policy context="default">
    <allow user="*"/>
    <allow own="*"/>
    <allow send_destination="*"/>
    <allow receive_sender="*"/>
  </policy>
</busconfig>
)";

// IPv4 only, with D-Bus on so the server can reach the daemon; no host-info or workstation records
// are published.
constexpr const char* kAvahiConfig = R"([server]
use-ipv4=yes
use-ipv6=no
enable-dbus=yes
[publish]
publish-hinfo=no
publish-workstation=no
)";

// The file `path` with the avahi user's and group's ids replaced by 0.
std::string AvahiAsRoot(const std::string& path) {
  // Only lines starting "avahi:" change. Field 2, the user id in passwd or group id in group,
  // becomes 0, and in passwd field 3, the group id, too. Inside unshare -r the test's user is 0,
  // so avahi maps onto it.
  std::ifstream in(path);
  std::ostringstream out;
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("avahi:", 0) == 0) {
      std::vector<std::string> fields;
      std::stringstream split(line);
      for (std::string field; std::getline(split, field, ':');)
        fields.push_back(field);
      if (fields.size() >= 3) fields[2] = "0";
      if (fields.size() >= 4 && path == "/etc/passwd") fields[3] = "0";
      line.clear();
      for (std::size_t i = 0; i < fields.size(); ++i)
        line += (i == 0 ? "" : ":") + fields[i];
    }
    out << line << '\n';
  }
  return out.str();
}

// Only under root; a failed switch exits the child with 126 before exec, so callers see it as the
// process ending.
void BecomeNobody() {
  if (::geteuid() != 0) return;
  const passwd* nobody = ::getpwnam("nobody");
  const group* nogroup = ::getgrnam("nogroup");
  if (nobody == nullptr || nogroup == nullptr || ::setgroups(0, nullptr) != 0 ||
      ::setgid(nogroup->gr_gid) != 0 || ::setuid(nobody->pw_uid) != 0) {
    ::_exit(126);
  }
}

// argv is built before fork from a copy that outlives exec. The child drops to nobody, gets
// SIGTERM if the test dies, and appends stdout and stderr to the log. execv searches no PATH, so
// args[0] must be a full path.
pid_t Spawn(const std::vector<std::string>& args, const std::string& log) {
  std::vector<std::string> copy = args;
  std::vector<char*> argv;
  for (std::string& arg : copy)
    argv.push_back(arg.data());
  argv.push_back(nullptr);
  const pid_t pid = ::fork();
  if (pid == 0) {
    BecomeNobody();
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    const int fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    ::dup2(fd, 1);
    ::dup2(fd, 2);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  return pid;
}

// A non-blocking reap; a reaped pid becomes -1, so later StopServer calls skip it.
bool Exited(pid_t* pid) {
  int status = 0;
  if (*pid > 0 && ::waitpid(*pid, &status, WNOHANG) == *pid) {
    *pid = -1;
    return true;
  }
  return false;
}

}  // namespace

// The processes stop before the folder goes, since it holds the bus socket and their logs.
PrivateAvahi::~PrivateAvahi() {
  Stop();
  if (!dir_.empty()) test::RemoveTree(dir_);
}

// avahi stops first, while its bus is still there.
void PrivateAvahi::Stop() {
  test::StopServer(&avahi_);
  test::StopServer(&bus_);
}

bool PrivateAvahi::Start(std::string* error, bool* unavailable) {
  *unavailable = true;
  const std::string dbus = cupstest::Program("dbus-daemon");
  const std::string avahi = cupstest::Program("avahi-daemon");
  const std::string unshare = cupstest::Program("unshare");
  if (dbus.empty() || avahi.empty() || unshare.empty()) {
    *error = "dbus-daemon, avahi-daemon or unshare is not installed";
    return false;
  }
  // The folder is open to everyone while the probe, run as nobody under root, writes its log
  // there. It is narrowed to 0755 once the probe passes.
  dir_ = cupstest::MakeTempDir("velmora-avahi");
  ::chmod(dir_.c_str(), 0777);
  // Namespaces of an unprivileged user: the daemon's need them.
  pid_t probe = Spawn({unshare, "-Urmn", "true"}, dir_ + "/probe.log");
  int status = 0;
  ::waitpid(probe, &status, 0);
  // The probe asks for the same namespaces the daemon needs, as the same user; any non-zero or
  // signalled exit means none can be made.
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    *error = "no user namespace can be made here: " + test::ReadFile(dir_ + "/probe.log");
    return false;
  }
  *unavailable = false;
  ::chmod(dir_.c_str(), 0755);
  std::string bus = kBusConfig;
  bus.replace(bus.find("@DIR@"), 5, dir_);
  test::WriteFile(dir_ + "/bus.conf", bus);
  test::WriteFile(dir_ + "/avahi.conf", kAvahiConfig);
  test::WriteFile(dir_ + "/passwd", AvahiAsRoot("/etc/passwd"));
  test::WriteFile(dir_ + "/group", AvahiAsRoot("/etc/group"));
  // Under root the daemons run as nobody, so the folder and its files go to nobody; dbus-daemon
  // must create its socket there.
  if (::geteuid() == 0) {
    const passwd* nobody = ::getpwnam("nobody");
    const group* nogroup = ::getgrnam("nogroup");
    if (nobody != nullptr && nogroup != nullptr) {
      for (const auto& entry : fs::directory_iterator(dir_))
        ::lchown(entry.path().c_str(), nobody->pw_uid, nogroup->gr_gid);
      ::lchown(dir_.c_str(), nobody->pw_uid, nogroup->gr_gid);
    }
  }

  bus_ = Spawn({dbus, "--config-file=" + dir_ + "/bus.conf", "--nofork", "--nopidfile"},
               dir_ + "/bus.log");
  // One 20-second deadline covers both the bus wait and the daemon wait.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!test::PathExists(dir_ + "/bus") && std::chrono::steady_clock::now() < deadline &&
         !Exited(&bus_))
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  if (!test::PathExists(dir_ + "/bus")) {
    *error = "dbus-daemon did not start: " + test::ReadFile(dir_ + "/bus.log");
    return false;
  }

  // Inside the namespaces, a tmpfs over /run gives avahi an empty runtime folder, and the bind
  // mounts put the mapped passwd and group in place. exec lets avahi-daemon take over the shell's
  // process instead of running under it.
  const std::string script = "mount -t tmpfs none /run && mount --bind " + dir_ +
                             "/passwd /etc/passwd && mount --bind " + dir_ +
                             "/group /etc/group && exec " + avahi +
                             " --no-drop-root --no-chroot --no-rlimits -f " + dir_ + "/avahi.conf";
  // The daemon's environment names the private bus (unshare keeps the environment).
  avahi_ = Spawn({"/usr/bin/env", "DBUS_SYSTEM_BUS_ADDRESS=" + BusAddress(), unshare, "-Urmn",
                  "/bin/sh", "-c", script},
                 dir_ + "/avahi.log");
  // The daemon counts as up once its log shows the startup line. Its exit or the shared deadline
  // ends the wait with the log in error.
  while (std::chrono::steady_clock::now() < deadline && !Exited(&avahi_)) {
    if (test::ReadFile(dir_ + "/avahi.log").find("Server startup complete") != std::string::npos)
      return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  *error = "avahi-daemon did not start: " + test::ReadFile(dir_ + "/avahi.log");
  return false;
}

}  // namespace velmora::apptest
