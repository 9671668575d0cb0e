// The application's web interface in headless Chromium, driven through chromedriver's
// WebDriver protocol on loopback: every page the interface links to opens without stopping the
// server, the printer's pages show its media and its vendor options, and a default changed in
// the printing-defaults form is what ipptool then reads and what a job then prints with.
//
// Once without an avahi daemon (the "Add Printer" page is then the application's own) and once
// with a private one (PAPPL's own page, which browses DNS-SD).
#include <arpa/inet.h>
#include <grp.h>
#include <netinet/in.h>
#include <pwd.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cctype>
#include <chrono>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "tests/cups/cups_support.h"
#include "tests/printer_app/app_server.h"
#include "tests/printer_app/private_avahi.h"
#include "tests/printer_app/raster_files.h"
#include "tests/support/process.h"
#include "tests/support/test_printer.h"

namespace velmora::apptest {
namespace {

using nlohmann::json;

// One HTTP/1.1 request to 127.0.0.1:`port`; the response body ("" on failure).
std::string HttpRequest(int port, const std::string& method, const std::string& path,
                        const std::string& body) {
  // Each call opens its own loopback connection. A socket or connect failure yields "", which
  // callers treat like an unreadable reply: Browser::Start keeps polling, and json::parse with
  // exceptions off gives a discarded value.
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address = {};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
    if (fd >= 0) ::close(fd);
    return "";
  }
  const std::string request =
      method + " " + path + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
      "\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) +
      "\r\nConnection: close\r\n\r\n" + body;
  std::size_t sent = 0;
  while (sent < request.size()) {
    const ssize_t n = ::write(fd, request.data() + sent, request.size() - sent);
    if (n <= 0) break;
    sent += static_cast<std::size_t>(n);
  }
  // chromedriver keeps the connection open: the response ends where its length says.
  const timeval timeout = {60, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof(timeout));
  std::string response;
  char buffer[65536];
  // The loop stops as soon as the headers and the body they announce are in. Otherwise read ends
  // it, with 0 when the peer closes or -1 once 60 seconds pass with nothing new.
  for (ssize_t n; (n = ::read(fd, buffer, sizeof(buffer))) > 0;) {
    response.append(buffer, static_cast<std::size_t>(n));
    const std::size_t end = response.find("\r\n\r\n");
    if (end == std::string::npos) continue;
    std::string head = response.substr(0, end);
    for (char& c : head)
      c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    const std::size_t length = head.find("content-length:");
    if (length != std::string::npos) {
      // Example: a head holding "content-length: 12" gives substr(length + 15) = " 12...", which
      // stoul reads as 12 after skipping the space. The body starts 4 bytes after the blank line's
      // start, so the loop stops once 12 bytes follow it.
      if (response.size() - end - 4 >= std::stoul(head.substr(length + 15))) break;
    } else if (head.find("chunked") != std::string::npos) {
      if (response.size() >= 5 && response.compare(response.size() - 5, 5, "0\r\n\r\n") == 0) break;
    }
  }
  ::close(fd);
  const std::size_t start = response.find("\r\n\r\n");
  if (start == std::string::npos) return "";
  std::string content = response.substr(start + 4);
  // chromedriver answers with chunked encoding at times.
  if (response.substr(0, start).find("chunked") != std::string::npos) {
    std::string joined;
    std::size_t at = 0;
    while (at < content.size()) {
      const std::size_t eol = content.find("\r\n", at);
      const std::size_t size = std::stoul(content.substr(at, eol - at), nullptr, 16);
      if (size == 0) break;
      joined += content.substr(eol + 2, size);
      at = eol + 2 + size + 2;
    }
    content = joined;
  }
  return content;
}

// Binding to port 0 lets the kernel pick an unused loopback port, which getsockname reads back.
// The socket is closed before returning, so the number is only one that was free when asked; Start
// asks again for each attempt.
int FreePort() {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address = {};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof(address);
  ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address));
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  ::close(fd);
  return ntohs(address.sin_port);
}

// chromedriver and one headless Chromium session, for a closed network.
class Browser {
 public:
  // The session is deleted first, while chromedriver still runs to close Chromium. Then the driver
  // is stopped, and only then is the profile removed, once nothing writes into it.
  ~Browser() {
    if (!session_.empty()) HttpRequest(port_, "DELETE", "/session/" + session_, "");
    test::StopServer(&pid_);
    if (!profile_.empty()) test::RemoveTree(profile_);
  }

  // Up to five attempts, each on a new port: fork chromedriver, poll /status for up to 15 seconds,
  // then ask for a session. The first reply with a sessionId ends the loop; a failed attempt kills
  // and reaps its driver first.
  bool Start(std::string* error) {
    const std::string driver = cupstest::Program("chromedriver");
    profile_ = cupstest::MakeTempDir("velmora-chromium");
    // As root, chromedriver and Chromium run as nobody, in a profile folder of nobody's.
    const passwd* nobody = ::geteuid() == 0 ? ::getpwnam("nobody") : nullptr;
    const group* nogroup = ::geteuid() == 0 ? ::getgrnam("nogroup") : nullptr;
    if (::geteuid() == 0 && (nobody == nullptr || nogroup == nullptr ||
                             ::lchown(profile_.c_str(), nobody->pw_uid, nogroup->gr_gid) != 0)) {
      *error = "the browser's profile folder cannot be given to nobody";
      return false;
    }
    for (int attempt = 0; attempt < 5 && session_.empty(); ++attempt) {
      port_ = FreePort();
      pid_ = ::fork();
      // The child drops supplementary groups and the group id before setuid, since as nobody it
      // could no longer change them. A failed switch exits 126 and a failed exec 127, which the
      // parent sees only as /status never ready. PR_SET_PDEATHSIG sends the driver SIGTERM if the
      // test dies.
      if (pid_ == 0) {
        if (nobody != nullptr && (::setgroups(0, nullptr) != 0 || ::setgid(nogroup->gr_gid) != 0 ||
                                  ::setuid(nobody->pw_uid) != 0))
          ::_exit(126);
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        // Chromium keeps its files in HOME, the XDG folders and TMPDIR too: all in the
        // profile's folder.
        ::setenv("TMPDIR", profile_.c_str(), 1);
        ::setenv("HOME", profile_.c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", profile_.c_str(), 1);
        ::setenv("XDG_CACHE_HOME", profile_.c_str(), 1);
        const std::string portArg = "--port=" + std::to_string(port_);
        ::execl(driver.c_str(), "chromedriver", portArg.c_str(), "--silent",
                static_cast<char*>(nullptr));
        ::_exit(127);
      }
      // "ready" anywhere in the /status JSON counts. An empty reply while the driver starts just
      // means another 100 ms wait, and after 15 seconds the session is requested regardless.
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
      while (std::chrono::steady_clock::now() < deadline &&
             HttpRequest(port_, "GET", "/status", "").find("ready") == std::string::npos)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
      // Chromium gets the same folder as its --user-data-dir, plus flags that keep it headless and
      // turn off its own background traffic.
      const json capabilities = {
          {"capabilities",
           {{"alwaysMatch",
             {{"browserName", "chrome"},
              {"goog:chromeOptions",
               {{"binary", cupstest::Program("chromium")},
                {"args",
                 {"--headless", "--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run",
                  "--disable-background-networking", "--disable-component-update", "--disable-sync",
                  "--disable-dev-shm-usage", "--user-data-dir=" + profile_}}}}}}}}};
      const std::string answer = HttpRequest(port_, "POST", "/session", capabilities.dump());
      const json reply = json::parse(answer, nullptr, false);
      // Only a parseable reply whose value holds a sessionId counts. An error reply or an empty
      // one leaves the answer in error and moves on to the next attempt.
      if (!reply.is_discarded() && reply["value"].contains("sessionId")) {
        session_ = reply["value"]["sessionId"];
        return true;
      }
      *error = "no WebDriver session: " + answer;
      ::kill(pid_, SIGTERM);
      ::waitpid(pid_, nullptr, 0);
      // Resetting pid_ after the reap keeps the destructor's StopServer off a process that is
      // already gone.
      pid_ = -1;
    }
    return false;
  }

  // Paths are relative to the session. GET sends no body; any other method sends body as JSON,
  // whose default {} is what bodiless WebDriver POSTs take. An unparseable or empty reply gives a
  // null json, so callers check the value's type.
  json Command(const std::string& method, const std::string& path,
               const json& body = json::object()) {
    const std::string answer = HttpRequest(port_, method, "/session/" + session_ + path,
                                           method == "GET" ? "" : body.dump());
    const json reply = json::parse(answer, nullptr, false);
    return reply.is_discarded() ? json() : reply["value"];
  }

  void Go(const std::string& url) { Command("POST", "/url", {{"url", url}}); }
  std::string Source() {
    const json value = Command("GET", "/source");
    return value.is_string() ? value.get<std::string>() : "";
  }
  // The href of every link on the page.
  std::vector<std::string> Links() {
    // getAttribute returns each href as written, e.g. "/office/media", not the absolute URL the
    // href property would give. That lets the crawl pick links by their leading '/'.
    const json value = Command("POST", "/execute/sync",
                               {{"script",
                                 "return Array.from(document.querySelectorAll('a[href]'))"
                                 ".map(a => a.getAttribute('href'));"},
                                {"args", json::array()}});
    std::vector<std::string> links;
    if (value.is_array())
      for (const json& link : value)
        if (link.is_string()) links.push_back(link);
    return links;
  }

 private:
  int port_ = 0;
  pid_t pid_ = -1;
  // Empty until Start succeeds; the destructor deletes a session only when one is set.
  std::string session_;
  // Holds Chromium's profile and its HOME, XDG folders and TMPDIR; removed by the destructor.
  std::string profile_;
};

// Every page, the media and vendor options, a default changed in the form, on `server`.
void CheckWebInterface(AppServer& server) {
  std::string error;
  ASSERT_TRUE(server.Start(&error)) << error;
  JobListener printer;
  ASSERT_TRUE(server.AddPrinter("office", printer.Uri(), &error)) << error;
  Browser browser;
  ASSERT_TRUE(browser.Start(&error)) << error;
  const std::string base = "http://127.0.0.1:" + std::to_string(server.port());

  // Every page the interface links to, from the home page and the printer's page.
  std::set<std::string> seen;
  // The crawl is depth-first, taking the last queued path next. /addprinter is seeded so that page
  // loads whether or not another page links to it.
  std::vector<std::string> pending = {"/", "/office", "/addprinter"};
  while (!pending.empty()) {
    const std::string path = pending.back();
    pending.pop_back();
    // A path can be queued more than once before it is visited; the set refuses repeats, so each
    // page loads once.
    if (!seen.insert(path).second) continue;
    browser.Go(base + path);
    const std::string page = browser.Source();
    EXPECT_NE(page.find("</html>"), std::string::npos) << path << ":\n" << page;
    for (const std::string& link : browser.Links()) {
      // Only paths on this server are followed. Log-file links, and links whose path names delete
      // or cancel, stay out of the crawl.
      if (link.empty() || link[0] != '/' || link.find("logfile") != std::string::npos) continue;
      if (link.find("delete") != std::string::npos || link.find("cancel") != std::string::npos)
        continue;
      // Links are queued only while fewer than 60 pages have been seen, which bounds the crawl.
      if (seen.count(link) == 0 && seen.size() < 60) pending.push_back(link);
    }
    // A new connection after every page shows the server still answers, and a failure names the
    // page that preceded it.
    http_t* http = server.Connect();
    ASSERT_NE(http, nullptr) << "the server stopped after " << path;
    httpClose(http);
  }
  EXPECT_GT(seen.size(), 5u);
  EXPECT_EQ(seen.count("/addprinter"), 1u);

  // The printer's media and its vendor options.
  browser.Go(base + "/office/media");
  const std::string media = browser.Source();
  EXPECT_NE(media.find("iso_a4_210x297mm"), std::string::npos);
  EXPECT_NE(media.find("na_letter_8.5x11in"), std::string::npos);
  browser.Go(base + "/office/printing");
  const std::string printing = browser.Source();
  for (const char* option : {"velmora-toner-save", "velmora-skip-blank-pages",
                             "velmora-color-matching", "velmora-brightness", "velmora-hold-pin"}) {
    EXPECT_NE(printing.find(std::string("name=\"") + option + "\""), std::string::npos) << option;
  }

  // A default changed in the form is what ipptool reads.
  const json chosen = browser.Command(
      "POST", "/execute/sync",
      {{"script",
        "const select = document.querySelector('select[name=\"velmora-toner-save\"]');"
        "select.value = 'on'; select.dispatchEvent(new Event('change'));"
        "document.querySelector('form[action$=\"/printing\"] input[type=\"submit\"]').click();"
        "return select.value;"},
       {"args", json::array()}});
  // The script sets the select, fires change, submits the printing form and returns the select's
  // value. That value is "on" only if such an option exists, since setting a select to a missing
  // value empties it.
  ASSERT_EQ(chosen, "on");
  // The form's answer is the page again, with the saved defaults.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  // For up to 20 seconds the reloaded page is polled for an "on" option marked selected. Nothing
  // is asserted here; the ipptool check decides.
  while (browser.Source().find("<option value=\"on\" selected") == std::string::npos &&
         std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  const std::string dir = test::MakeScratchDir("app-web");
  // ipptool fills $uri from the URI on its command line. The test fetches the printer's attributes
  // and expects velmora-toner-save-default to be the keyword on.
  test::WriteFile(dir + "/toner-save.test",
                  "{\n  NAME \"velmora-toner-save-default is on\"\n"
                  "  OPERATION Get-Printer-Attributes\n"
                  "  GROUP operation-attributes-tag\n  ATTR charset attributes-charset utf-8\n"
                  "  ATTR naturalLanguage attributes-natural-language en\n"
                  "  ATTR uri printer-uri $uri\n  STATUS successful-ok\n"
                  "  EXPECT velmora-toner-save-default OF-TYPE keyword WITH-VALUE on\n}\n");
  test::ProcessOptions options;
  options.args = {"-t", server.PrinterUri("office"), dir + "/toner-save.test"};
  const test::ProcessResult checked = test::RunProcess(cupstest::Program("ipptool"), options);
  // With -t, ipptool exits 0 only when every test in the file passed.
  EXPECT_EQ(checked.exitCode, 0) << checked.out << checked.err;

  // A job that names no toner save prints with the default the form set.
  const std::string pdf = TestPdf(dir);
  http_t* http = server.Connect();
  ASSERT_NE(http, nullptr);
  // The job asks for page 1 and names no toner-save option, so its setting can only come from the
  // printer's default.
  const int id = PrintFile(http, server.PrinterUri("office"), pdf, "application/pdf", "defaults",
                           {{"page-ranges", "1"}}, &error);
  ASSERT_NE(id, 0) << error;
  EXPECT_EQ(WaitForJobEnd(http, server.PrinterUri("office"), id, 120).state, IPP_JSTATE_COMPLETED);
  httpClose(http);
  // Exactly one job must reach the listener, and its PJL must turn economy mode on.
  const std::vector<std::string> jobs = printer.WaitForJobs(1, 30);
  ASSERT_EQ(jobs.size(), 1u);
  EXPECT_NE(jobs[0].find("@PJL SET ECONOMODE=ON\n"), std::string::npos);
  test::RemoveTree(dir);
}

bool BrowserMissing() {
  return cupstest::Program("chromedriver").empty() || cupstest::Program("chromium").empty();
}

TEST(AppWebTest, EveryPageWithoutAvahi) {
  if (BrowserMissing()) GTEST_SKIP() << "chromium and chromium-driver are not installed";
  AppServer server;
  CheckWebInterface(server);
}

TEST(AppWebTest, EveryPageWithAvahi) {
  if (BrowserMissing()) GTEST_SKIP() << "chromium and chromium-driver are not installed";
  PrivateAvahi avahi;
  std::string error;
  bool unavailable = false;
  // A false Start with unavailable set means this machine cannot run a private daemon, which skips
  // the test; any other failure fails it.
  if (!avahi.Start(&error, &unavailable)) {
    if (unavailable) GTEST_SKIP() << "no private avahi daemon can run here: " << error;
    FAIL() << error;
  }
  AppServer server;
  server.SetSystemBus(avahi.BusAddress());
  CheckWebInterface(server);
  EXPECT_EQ(server.Log().find("No avahi daemon"), std::string::npos)
      << "the server did not find the private avahi daemon";
}

}  // namespace
}  // namespace velmora::apptest
