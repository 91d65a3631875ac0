#include "platform/web/application.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <future>
#include <thread>

#include "platform/web/isapi_request.h"
#include "platform/web/log.h"

namespace web {

TWebApplication& Application() {
  static TWebApplication application;
  return application;
}

// Waits for every worker, also one that outlived TerminateExtension: the
// pool must not go away under it. (The server does not unload an extension
// whose workers did not end, so it never comes here then.)
TWebApplication::~TWebApplication() {
  if (pool_) pool_->Shutdown(std::chrono::milliseconds::max());
}

BOOL TWebApplication::GetExtensionVersion(HSE_VERSION_INFO* version) {
  if (version == nullptr) return 0;
  version->dwExtensionVersion = HSE_VERSION;
  std::memset(version->lpszExtensionDesc, 0, sizeof version->lpszExtensionDesc);
  std::strncpy(version->lpszExtensionDesc, title_.c_str(), HSE_MAX_EXT_DLL_NAME_LEN - 1);
  return 1;
}

DWORD TWebApplication::HttpExtensionProc(EXTENSION_CONTROL_BLOCK* ecb) {
  if (ecb == nullptr) return HSE_STATUS_ERROR;
  if (use_pool_) {
    std::shared_ptr<TISAPIThreadPool> pool;
    {
      std::lock_guard lock(mutex_);
      if (terminated_) return HSE_STATUS_ERROR;
      if (!pool_)
        pool_ = std::make_shared<TISAPIThreadPool>([this](EXTENSION_CONTROL_BLOCK* e) { HandleRequest(e); });
      pool = pool_;
    }
    // Queued outside the lock that every worker takes to get an instance;
    // a pool shutting down meanwhile refuses the request.
    return pool->Enqueue(ecb) ? HSE_STATUS_PENDING : HSE_STATUS_ERROR;
  }
  HandleRequest(ecb);
  return HSE_STATUS_SUCCESS;
}

std::unique_ptr<TWebModule> TWebApplication::ActivateModule() {
  {
    std::lock_guard lock(mutex_);
    if (active_ >= kMaxActiveModules || terminated_) return nullptr;
    ++active_;
    if (!idle_.empty()) {
      std::unique_ptr<TWebModule> module = std::move(idle_.back());
      idle_.pop_back();
      busy_.push_back(module.get());
      return module;
    }
  }
  // A new instance, created outside the lock; a failed creation frees its slot.
  std::unique_ptr<TWebModule> module;
  try {
    if (factory_) module = factory_();
  } catch (...) {
    std::lock_guard lock(mutex_);
    --active_;
    throw;
  }
  std::lock_guard lock(mutex_);
  if (!module) {
    --active_;
    throw EWebError("No web module class is registered");
  }
  busy_.push_back(module.get());
  return module;
}

// An instance not kept is destroyed on leaving, outside the lock.
void TWebApplication::DeactivateModule(std::unique_ptr<TWebModule> module, bool reuse) {
  std::lock_guard lock(mutex_);
  busy_.erase(std::find(busy_.begin(), busy_.end(), module.get()));
  --active_;
  if (reuse && !terminated_) idle_.push_back(std::move(module));
}

void TWebApplication::HandleRequest(EXTENSION_CONTROL_BLOCK* ecb) {
  TISAPIRequest request(ecb);
  TISAPIResponse response(request);
  std::unique_ptr<TWebModule> module;
  try {
    module = ActivateModule();
  } catch (const std::exception& e) {
    SendInternalError(response, e.what());
    return;
  }
  if (!module) {
    try {
      response.SetStatusCode(500);
      response.SetContent(kTooManyConnectionsText);
      response.SendResponse();
    } catch (const std::exception& e) {
      LogLine(std::string("Cannot answer: ") + e.what());
    }
    return;
  }
  module->HandleRequest(request, response);
  bool reuse = true;
  try {
    module->CleanUp();
  } catch (const std::exception& e) {
    LogLine(std::string("Web module clean-up failed, instance destroyed: ") + SafeForLog(e.what()));
    reuse = false;
  } catch (...) {
    LogLine("Web module clean-up failed, instance destroyed");
    reuse = false;
  }
  DeactivateModule(std::move(module), reuse);
}

namespace {

// Destroys the instances on a thread of their own, waiting for it until the
// deadline: an instance closes its database connection, and a database
// library that does not come back must not hold up the stop for good. (The
// embedded engine's detach, run on the server's main thread after the
// process was stopped and continued, was seen never to return; on a fresh
// thread it does.) False when the thread is still at it; it then goes on
// alone.
bool DestroyBefore(std::vector<std::unique_ptr<TWebModule>> modules,
                   std::chrono::steady_clock::time_point deadline) {
  auto done = std::make_shared<std::promise<void>>();
  std::future<void> destroyed = done->get_future();
  std::thread closer([modules = std::move(modules), done]() mutable {
    modules.clear();
    done->set_value();
  });
  if (destroyed.wait_until(deadline) != std::future_status::ready) {
    closer.detach();
    return false;
  }
  // Joined: the thread runs this library's code to its very end, and the
  // library may be unloaded once termination returns.
  closer.join();
  return true;
}

}  // namespace

BOOL TWebApplication::TerminateExtension(DWORD) {
  const auto deadline = std::chrono::steady_clock::now() + stop_timeout_;
  {
    std::lock_guard lock(mutex_);
    if (terminated_) return 1;
    terminated_ = true;
    for (TWebModule* module : busy_) module->Stop();
  }
  // No request enters once terminated_ is set, so pool_ no longer changes.
  const auto remaining = [deadline] {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
        std::max(deadline - std::chrono::steady_clock::now(), std::chrono::steady_clock::duration::zero()));
  };
  bool stopped = true;
  if (pool_ && !pool_->Shutdown(remaining())) {
    LogLine("Request workers still running after the stop timeout");
    stopped = false;
  } else {
    pool_.reset();
  }
  // The idle instances close either way: no worker holds them, and a busy
  // one closes as its worker lets it go.
  std::vector<std::unique_ptr<TWebModule>> idle;
  {
    std::lock_guard lock(mutex_);
    idle.swap(idle_);
  }
  if (!DestroyBefore(std::move(idle), deadline)) {
    LogLine("Web module instances still closing after the stop timeout");
    stopped = false;
  }
  return stopped ? 1 : 0;
}

int TWebApplication::ActiveCount() {
  std::lock_guard lock(mutex_);
  return active_;
}

int TWebApplication::InactiveCount() {
  std::lock_guard lock(mutex_);
  return static_cast<int>(idle_.size());
}

}  // namespace web
