// Jobs waiting for a printer that does not answer: recorded from PAPPL's events, told by a
// thread of the application's own.
#include "printer_app/device_wait.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace velmora::app {
namespace {

using Clock = std::chrono::steady_clock;

// A job is told it waits once PAPPL has tried its device for this long.
constexpr auto kWaitBeforeTelling = std::chrono::seconds(2);
constexpr auto kLookEvery = std::chrono::seconds(1);

struct Entry {
  pappl_job_t* job;
  pappl_printer_t* printer;
  Clock::time_point since;  // when its state last changed
  bool told;                // its reasons are set
};

class Watch {
 public:
  ~Watch() { Stop(); }

  void Start() {
    const std::lock_guard lock(mutex_);
    if (thread_.joinable()) return;
    stop_ = false;
    thread_ = std::thread([this] { Run(); });
  }

  void Stop() {
    {
      const std::lock_guard lock(mutex_);
      stop_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable()) thread_.join();
  }

  // From PAPPL's event callback: only the record changes, nothing of PAPPL's is called.
  void Record(pappl_printer_t* printer, pappl_job_t* job, pappl_event_t event) {
    const std::lock_guard lock(mutex_);
    if ((event & PAPPL_EVENT_PRINTER_DELETED) != 0) {
      std::erase_if(entries_, [&](const Entry& entry) { return entry.printer == printer; });
    }
    if (job == nullptr) return;
    if ((event & PAPPL_EVENT_JOB_COMPLETED) != 0) {
      Forget(job);
    } else if ((event & PAPPL_EVENT_JOB_STATE_CHANGED) != 0) {
      auto found = std::find_if(entries_.begin(), entries_.end(),
                                [&](const Entry& entry) { return entry.job == job; });
      if (found == entries_.end()) {
        entries_.push_back({job, printer, Clock::now(), false});
      } else {
        found->since = Clock::now();
      }
    }
  }

  // The job's device is open: the job is no longer watched. Returns whether it was told.
  bool Reached(pappl_job_t* job) {
    const std::lock_guard lock(mutex_);
    const bool told = std::any_of(entries_.begin(), entries_.end(), [&](const Entry& entry) {
      return entry.job == job && entry.told;
    });
    Forget(job);
    return told;
  }

 private:
  void Forget(pappl_job_t* job) {
    std::erase_if(entries_, [&](const Entry& entry) { return entry.job == job; });
  }

  void Run() {
    std::unique_lock lock(mutex_);
    while (!stop_) {
      wake_.wait_for(lock, kLookEvery, [this] { return stop_; });
      if (stop_) break;
      std::vector<Entry> due;
      const auto now = Clock::now();
      for (const Entry& entry : entries_) {
        if (!entry.told && now - entry.since >= kWaitBeforeTelling) due.push_back(entry);
      }
      if (due.empty()) continue;
      // PAPPL's locks are taken one at a time and never under the record's.
      lock.unlock();
      std::vector<pappl_job_t*> told;
      std::vector<Entry> idle;
      for (const Entry& entry : due) {
        // A job that is not processing is forgotten until its state changes again, so no
        // entry outlives its job, which PAPPL frees a minute after it ended at the earliest.
        if (papplJobGetState(entry.job) != IPP_JSTATE_PROCESSING) {
          idle.push_back(entry);
          continue;
        }
        if (papplPrinterGetState(entry.printer) != IPP_PSTATE_STOPPED) continue;
        papplJobSetReasons(entry.job, PAPPL_JREASON_PRINTER_STOPPED, PAPPL_JREASON_NONE);
        papplJobSetMessage(entry.job, "%s", kDeviceWaitMessage);
        papplPrinterSetReasons(entry.printer, PAPPL_PREASON_OFFLINE, PAPPL_PREASON_NONE);
        papplLogJob(entry.job, PAPPL_LOGLEVEL_WARN, "%s", kDeviceWaitMessage);
        told.push_back(entry.job);
      }
      lock.lock();
      for (Entry& entry : entries_) {
        if (std::find(told.begin(), told.end(), entry.job) != told.end()) entry.told = true;
      }
      // The jobs found not processing are forgotten, unless their state changed meanwhile.
      std::erase_if(entries_, [&](const Entry& entry) {
        return std::any_of(idle.begin(), idle.end(), [&](const Entry& seen) {
          return seen.job == entry.job && seen.since == entry.since;
        });
      });
    }
  }

  std::mutex mutex_;
  std::condition_variable wake_;
  std::vector<Entry> entries_;
  bool stop_ = false;
  std::thread thread_;
};

Watch& TheWatch() {
  static Watch watch;
  return watch;
}

void OnEvent(pappl_system_t* system, pappl_printer_t* printer, pappl_job_t* job,
             pappl_event_t event, void* data) {
  (void)system;
  (void)data;
  TheWatch().Record(printer, job, event);
}

}  // namespace

void WatchDeviceWaits(pappl_system_t* system) {
  papplSystemSetEventCallback(system, OnEvent, nullptr);
  TheWatch().Start();
}

void StopWatchingDeviceWaits() {
  TheWatch().Stop();
}

void ClearDeviceWait(pappl_job_t* job) {
  if (!TheWatch().Reached(job)) return;
  papplJobSetReasons(job, PAPPL_JREASON_NONE, PAPPL_JREASON_PRINTER_STOPPED);
  papplJobSetMessage(job, "Printing");
  papplPrinterSetReasons(papplJobGetPrinter(job), PAPPL_PREASON_NONE, PAPPL_PREASON_OFFLINE);
}

}  // namespace velmora::app
