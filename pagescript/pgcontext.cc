#include "pagescript/pgcontext.h"

#include <time.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <thread>
#include <unordered_set>

#include "platform/paths/paths.h"
#include "platform/rtl/exceptions.h"

namespace pgs {

TScriptContext::~TScriptContext() {
  EndRun();
  // Observers unregister themselves while told; walk a copy.
  const std::vector<TScriptObserver*> observers = observers_;
  for (TScriptObserver* o : observers) o->ScriptDestroying(*this);
}

TFunction& TScriptContext::AdoptFunction(std::unique_ptr<TFunction> fn) {
  if (!RegisterFunction(fn.get()))
    throw Exception("A function with this name (\"" + fn->Name() + "\") is already existing");
  fn->Script = this;
  adopted_.push_back(std::move(fn));
  return *adopted_.back();
}

bool TScriptContext::DropFunction(TFunction* fn) {
  const bool was_registered = UnregisterFunction(fn);
  auto it = std::find_if(adopted_.begin(), adopted_.end(), [fn](const auto& p) { return p.get() == fn; });
  if (it != adopted_.end()) adopted_.erase(it);
  return was_registered;
}

void TScriptContext::AddObserver(TScriptObserver* observer) {
  if (std::find(observers_.begin(), observers_.end(), observer) == observers_.end()) observers_.push_back(observer);
}

void TScriptContext::RemoveObserver(TScriptObserver* observer) { std::erase(observers_, observer); }

void TScriptContext::SetLibraryVariable(std::string_view name, Value value) {
  const std::string upper = UpperName(name);
  for (auto& item : library_items_) {
    if (item->Name == upper) {
      item->SetValue(std::move(value));
      ++bindings_version_;
      return;
    }
  }
  auto item = std::make_unique<TConstant>(upper, std::move(value));
  item->HostGlobal = true;
  library_items_.push_back(std::move(item));
  AddVariable(library_items_.back().get());
  ++bindings_version_;
}

namespace {

int64_t CoarseNowNs() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC_COARSE, &ts);
  return int64_t{ts.tv_sec} * 1000000000 + ts.tv_nsec;
}

// The coarse clock as runs with a deadline read it: every call node of such
// a run asks for the time, and a clock read costs as much as a small node.
// One thread of the process reads the clock every kTick while any run holds
// it and publishes the time; a run reads that. It is as fresh as the coarse
// clock itself, which moves a few milliseconds at a time, and it keeps
// moving while a host function blocks, so the node after it still sees a
// deadline passed meanwhile. With no run holding it for a while the thread
// sleeps: runs that come one after another (a server's short pages) then
// find it awake and need not wake it each time.
class TRunClock {
 public:
  static constexpr std::chrono::milliseconds kTick{2};
  static constexpr int kIdleTicks = 50;

  ~TRunClock() {
    {
      std::lock_guard lock(mutex_);
      quit_.store(true);
    }
    wake_.notify_one();
    // Joined here: in a library that is unloaded, the thread runs its code.
    if (thread_.joinable()) thread_.join();
  }

  // Held by a run for its length; the time is fresh when it returns.
  // The thread is woken only when it sleeps: it marks that under the lock
  // before it looks at the holders one last time, and a run counts itself
  // before it looks at the mark (both in one total order), so one of the
  // two sees the other.
  const std::atomic<int64_t>& Hold() {
    if (holders_.fetch_add(1) == 0 && sleeping_.load()) {
      std::lock_guard lock(mutex_);
      if (!thread_.joinable()) thread_ = std::thread([this] { Tick(); });
      wake_.notify_one();
    }
    Advance(CoarseNowNs());
    return now_;
  }
  void Release() { holders_.fetch_sub(1, std::memory_order_relaxed); }

 private:
  void Tick() {
    std::unique_lock lock(mutex_);
    for (;;) {
      sleeping_.store(true);
      wake_.wait(lock, [this] { return quit_.load() || holders_.load() > 0; });
      sleeping_.store(false);
      if (quit_.load()) return;
      lock.unlock();
      for (int idle = 0; idle < kIdleTicks && !quit_.load();) {
        Advance(CoarseNowNs());
        std::this_thread::sleep_for(kTick);
        idle = holders_.load(std::memory_order_relaxed) > 0 ? 0 : idle + 1;
      }
      lock.lock();
    }
  }

  // The time only moves forward, whichever of Hold and the thread read the
  // clock last.
  void Advance(int64_t now) {
    int64_t seen = now_.load(std::memory_order_relaxed);
    while (now > seen && !now_.compare_exchange_weak(seen, now, std::memory_order_relaxed)) {
    }
  }

  std::atomic<int64_t> now_{0};
  std::atomic<int> holders_{0};
  std::mutex mutex_;
  std::condition_variable wake_;
  std::atomic<bool> quit_{false};
  std::atomic<bool> sleeping_{true};  // or not started
  std::thread thread_;
};

TRunClock& RunClock() {
  static TRunClock clock;
  return clock;
}

// The run with a deadline on this thread, and that deadline.
struct TThreadRun {
  const TScriptContext* context = nullptr;
  int64_t deadline_ns = 0;
};
thread_local TThreadRun thread_run;

}  // namespace

int64_t CurrentRunDeadlineNs() { return thread_run.deadline_ns; }

int64_t TScriptContext::NowNs() const {
  return run_clock_ != nullptr ? run_clock_->load(std::memory_order_relaxed) : CoarseNowNs();
}

void TScriptContext::StartRun() {
  ResetLimits();
  deadline_active_ = Timeout > 0;
  if (!deadline_active_) return;
  run_clock_ = &RunClock().Hold();
  deadline_ns_ = NowNs() + int64_t{Timeout} * 1000000000;
  thread_run = {this, deadline_ns_};
}

void TScriptContext::EndRun() {
  deadline_active_ = false;
  if (thread_run.context == this) thread_run = {};
  if (run_clock_ == nullptr) return;
  run_clock_ = nullptr;
  RunClock().Release();
}

bool TScriptContext::DeadlinePassed() const {
  if (!deadline_active_) return false;
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return int64_t{ts.tv_sec} * 1000000000 + ts.tv_nsec > deadline_ns_;
}

void TScriptContext::TimeoutElapsed(const TScriptPos& pos) {
  Msgs.AddRuntimeError(pos, "The timeout interval of " + IntText(Timeout) + " second(s) elapsed!");
}

void TScriptContext::StepsExceeded(const TScriptPos& pos) {
  Msgs.AddRuntimeError(pos, "The step limit of " + IntText(static_cast<int64_t>(MaxSteps)) + " calls was exceeded!");
}

void TScriptContext::RecountMemory(size_t size) {
  const uint64_t held = HeldMemory() + size;
  if (held > MaxMemory) throw ERTE(rtl::kOutOfMemoryText);
  recount_at_ = grown_ + (MaxMemory - held);
}

uint64_t TScriptContext::HeldMemory() const {
  uint64_t bytes = HostHeldMemory ? HostHeldMemory() : 0;
  // An array shared by several variables is counted once.
  std::unordered_set<const TScriptArray*> arrays;
  for (const TDataItem* item : variables_) {
    const Value& v = item->value;
    if (v.kind() == Value::kArray && !arrays.insert(&v.Array()).second) continue;
    bytes += HeldBytes(v);
  }
  return bytes;
}

bool TScriptContext::RegisterFunction(TFunction* fn) {
  if (!function_index_.emplace(fn->Name(), fn).second) return false;
  functions_.push_back(fn);
  ++bindings_version_;
  return true;
}

bool TScriptContext::UnregisterFunction(TFunction* fn) {
  auto it = function_index_.find(fn->Name());
  if (it == function_index_.end() || it->second != fn) return false;
  function_index_.erase(it);
  std::erase(functions_, fn);
  ++bindings_version_;
  return true;
}

TFunction* TScriptContext::FindFunction(std::string_view upper_name) const {
  auto it = function_index_.find(upper_name);
  return it == function_index_.end() ? nullptr : static_cast<TFunction*>(it->second);
}

TDataItem* TScriptContext::FindVariable(std::string_view upper_name) const {
  auto it = variable_index_.find(upper_name);
  return it == variable_index_.end() ? nullptr : static_cast<TDataItem*>(it->second);
}

TDataItem& TScriptContext::AddVariable(std::unique_ptr<TDataItem> item) {
  TDataItem& ref = *item;
  owned_items_.push_back(std::move(item));
  AddVariable(&ref);
  return ref;
}

void TScriptContext::AddVariable(TDataItem* item) {
  variables_.push_back(item);
  variable_index_.emplace(item->Name, item);
}

void TScriptContext::ClearVariables() {
  variables_.clear();
  variable_index_.clear();
  owned_items_.clear();
  for (auto& item : library_items_) AddVariable(item.get());
}

void TScriptContext::RestoreVariables(const std::vector<TDataItem*>& items) {
  variables_ = items;
  variable_index_.clear();
  for (TDataItem* item : variables_) variable_index_.emplace(item->Name, item);
}

void TScriptContext::RemoveVariable(TDataItem* item) {
  std::erase(variables_, item);
  auto it = variable_index_.find(item->Name);
  if (it == variable_index_.end() || it->second != item) return;
  variable_index_.erase(it);
  // A later item of the same name becomes the one found.
  for (TDataItem* other : variables_)
    if (other->Name == item->Name) {
      variable_index_.emplace(other->Name, other);
      break;
    }
}

void TScriptContext::ReportError(const std::string& text) {
  if (Scanner != nullptr)
    Msgs.AddError(Scanner->LastPos(), text);
  else
    Msgs.AddRuntimeError(RunPos, text);
}

std::optional<std::string> TScriptContext::ReadIncludeFile(const std::string& name, std::string& identity) {
  std::optional<std::string> found = paths::FindFile(name);
  if (!found) return std::nullopt;
  const std::string host = paths::ToOs(*found);
  std::error_code ec;
  if (!std::filesystem::is_regular_file(host, ec)) return std::nullopt;
  std::ifstream in(host, std::ios::binary);
  if (!in) return std::nullopt;
  std::string raw((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  identity = std::filesystem::weakly_canonical(host, ec).string();
  if (ec) identity = host;
  return JoinLinesCrLf(raw);
}

void TScriptContext::LoadPlugin(const std::string& name) {
  ReportError("Couldn't find plugin file \"" + name + "\"");
}

void TScriptContext::UnloadPlugin(const std::string& name) {
  ReportError("Couldn't find plugin file \"" + name + "\"");
}

void TScriptContext::CheckFileName(std::string_view name) {
  bool bad = name.find('\0') != std::string_view::npos;
  size_t start = 0;
  while (!bad && start <= name.size()) {
    size_t end = name.find_first_of("\\/", start);
    if (end == std::string_view::npos) end = name.size();
    bad = name.substr(start, end - start) == "..";
    start = end + 1;
  }
  if (bad || name.find("..\\") != std::string_view::npos || name.find("../") != std::string_view::npos)
    throw ERTE("You can't use \"..\\\" in a filename!");
}

std::string JoinLinesCrLf(std::string_view text) {
  std::string out;
  out.reserve(text.size() + text.size() / 16 + 2);
  // The next CR and the next LF, each searched for again only once passed:
  // a line end is the nearer of the two.
  auto next = [text](char c, size_t from) { return std::min(text.find(c, from), text.size()); };
  size_t cr = next('\r', 0), lf = next('\n', 0);
  size_t i = 0;
  while (i < text.size()) {
    if (cr < i) cr = next('\r', i);
    if (lf < i) lf = next('\n', i);
    size_t end = std::min(cr, lf);
    out.append(text.substr(i, end - i));
    out.append("\r\n");
    if (end < text.size() && text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n') ++end;
    i = end + 1;
  }
  return out;
}

}  // namespace pgs
