// The plain "Add Printer" page: a form of name, device URI and driver, handled with PAPPL's
// public client calls (authorisation, CSRF-checked forms, papplPrinterCreate).
#include "printer_app/add_printer_page.h"

#include <avahi-client/client.h>
#include <avahi-common/simple-watch.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

namespace velmora::app {
namespace {

// What the resource callback reads: the system that new printers are created on and the drivers
// offered in the form, both owned by the caller.
struct PageData {
  pappl_system_t* system;
  const std::vector<pappl_pr_driver_t>* drivers;
};

// Accepts 1 to 127 bytes with no control byte, DEL, slash, backslash, question mark, quote or
// hash; "Office 2" passes, "Office/2" does not.
bool ValidName(std::string_view name) {
  if (name.empty() || name.size() > 127) return false;
  for (const char c : name) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7f || c == '/' || c == '\\' || c == '?' || c == '\'' || c == '"' ||
        c == '#')
      return false;
  }
  return true;
}

// Returns false only when the response header cannot be sent; every other outcome, including a
// refused authorisation that papplClientHTMLAuthorize has already answered, returns true.
bool ServePage(pappl_client_t* client, void* data) {
  const auto* page = static_cast<const PageData*>(data);
  if (!papplClientHTMLAuthorize(client)) return true;
  // The submitted fields are kept so that a refused form is shown again with the user's entries
  // and the chosen driver selected.
  std::string status;
  std::string name;
  std::string uri;
  std::string driver;
  if (papplClientGetMethod(client) == HTTP_STATE_POST) {
    cups_option_t* form = nullptr;
    const int count = papplClientGetForm(client, &form);
    if (count == 0) {
      status = "Invalid form data.";
    } else if (!papplClientIsValidForm(client, count, form)) {
      status = "Invalid form submission.";
    } else {
      auto field = [&](const char* key) {
        const char* value = cupsGetOption(key, count, form);
        return std::string(value != nullptr ? value : "");
      };
      name = field("printer_name");
      uri = field("device_uri");
      driver = field("driver_name");
      const pappl_pr_driver_t* chosen = nullptr;
      // The driver is looked up by name among the offered drivers only; with duplicate names the
      // last match wins.
      for (const pappl_pr_driver_t& candidate : *page->drivers)
        if (driver == candidate.name) chosen = &candidate;
      // The checks run in this order and the first failing one sets the banner, so a bad name
      // hides a bad URI or a missing driver.
      if (!ValidName(name)) {
        status = "Please enter a printer name (no /, \\, ?, quotes or #).";
      } else if (!papplDeviceIsSupported(uri.c_str())) {
        status = "Please enter a device URI such as socket://printer.example.org:9100.";
      } else if (chosen == nullptr) {
        status = "Please select a driver.";
      } else if (pappl_printer_t* printer = papplPrinterCreate(
                     page->system, 0, name.c_str(), chosen->name, chosen->device_id, uri.c_str());
                 printer != nullptr) {
        char path[1024];
        papplPrinterGetPath(printer, nullptr, path, sizeof(path));
        // The form is freed here because this path returns before the common free after the
        // branches.
        cupsFreeOptions(count, form);
        papplClientRespondRedirect(client, HTTP_STATUS_FOUND, path);
        return true;
      } else {
        // errno is read straight after papplPrinterCreate failed; EEXIST is told apart as a
        // duplicate name, anything else is shown with its system message.
        status = errno == EEXIST
                     ? "A printer with that name already exists."
                     : std::string("Unable to add the printer: ") + std::strerror(errno);
      }
    }
    cupsFreeOptions(count, form);
  }

  // A GET and every refused POST reach this point and get the form with status 200.
  if (!papplClientRespond(client, HTTP_STATUS_OK, nullptr, "text/html", 0, 0)) return false;
  papplClientHTMLHeader(client, "Add Printer", 0);
  papplClientHTMLPuts(client,
                      "    <div class=\"row\">\n"
                      "      <div class=\"col-12\">\n"
                      "        <h1 class=\"title\">Add Printer</h1>\n");
  if (!status.empty()) {
    papplClientHTMLPuts(client, "        <div class=\"banner\">");
    // The status may hold strerror text, so it is escaped like the user's own entries.
    papplClientHTMLEscape(client, status.c_str(), 0);
    papplClientHTMLPuts(client, "</div>\n");
  }
  papplClientHTMLPuts(client,
                      "        <p>Printers are not discovered on the network here (no avahi "
                      "daemon is running): enter the printer's address, for example "
                      "<tt>socket://printer.example.org:9100</tt>.</p>\n");
  papplClientHTMLStartForm(client, papplClientGetURI(client), false);
  papplClientHTMLPuts(client,
                      "          <table class=\"form\">\n"
                      "            <tbody>\n"
                      "              <tr><th><label for=\"printer_name\">Name:</label></th><td>"
                      "<input type=\"text\" name=\"printer_name\" id=\"printer_name\" "
                      "required value=\"");
  papplClientHTMLEscape(client, name.c_str(), 0);
  papplClientHTMLPuts(client,
                      "\"></td></tr>\n"
                      "              <tr><th><label for=\"device_uri\">Device URI:</label></th>"
                      "<td><input type=\"text\" name=\"device_uri\" id=\"device_uri\" required "
                      "value=\"");
  papplClientHTMLEscape(client, uri.c_str(), 0);
  papplClientHTMLPuts(client,
                      "\"></td></tr>\n"
                      "              <tr><th><label for=\"driver_name\">Driver:</label></th><td>"
                      "<select name=\"driver_name\" id=\"driver_name\">");
  for (const pappl_pr_driver_t& candidate : *page->drivers) {
    papplClientHTMLPrintf(client, "<option value=\"%s\"%s>", candidate.name,
                          driver == candidate.name ? " selected" : "");
    papplClientHTMLEscape(client, candidate.description, 0);
    papplClientHTMLPuts(client, "</option>");
  }
  papplClientHTMLPuts(client,
                      "</select></td></tr>\n"
                      "              <tr><th></th><td><input type=\"submit\" value=\"Add "
                      "Printer\"></td></tr>\n"
                      "            </tbody>\n"
                      "          </table>\n"
                      "        </form>\n"
                      "      </div>\n"
                      "    </div>\n");
  papplClientHTMLFooter(client);
  return true;
}

}  // namespace

bool AvahiReachable() {
  // The client PAPPL's discovery makes, on the system bus that DBUS_SYSTEM_BUS_ADDRESS names:
  // it fails when no daemon owns avahi's name there.
  AvahiSimplePoll* poll = avahi_simple_poll_new();
  if (poll == nullptr) return false;
  int error = 0;
  AvahiClient* client = avahi_client_new(
      avahi_simple_poll_get(poll), AVAHI_CLIENT_IGNORE_USER_CONFIG,
      [](AvahiClient*, AvahiClientState, void*) {}, nullptr, &error);
  const bool reachable = client != nullptr;
  if (client != nullptr) avahi_client_free(client);
  avahi_simple_poll_free(poll);
  return reachable;
}

void AddPlainAddPrinterPage(pappl_system_t* system, const std::vector<pappl_pr_driver_t>* drivers) {
  // Static so that the pointer handed to PAPPL stays valid while the server runs; a second call
  // overwrites it for the earlier registration too.
  static PageData data;
  data = {system, drivers};
  papplSystemAddResourceCallback(system, "/addprinter", "text/html", ServePage, &data);
}

}  // namespace velmora::app
