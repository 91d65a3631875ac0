// TWebApplication: the extension's web application. It answers the three
// exports, keeps the pool of web module instances (at most
// kMaxActiveModules serve at once; idle ones are cached and reused) and, by
// default, hands every request to the request thread pool. Without the
// pool (direct dispatch, for tests) a request is served on the server's
// thread, and a request that would need one instance too many is answered
// 500 with kTooManyConnectionsText.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <memory>
#include <string>
#include <vector>

#include "platform/isapi/httpext.h"
#include "platform/web/request_pool.h"
#include "platform/web/web_module.h"

namespace web {

inline constexpr int kMaxActiveModules = 32;
inline constexpr std::chrono::seconds kStopTimeout{120};
inline constexpr const char kTooManyConnectionsText[] =
    "Maximum number of concurrent connections exceeded.  Please try again later";

class TWebApplication {
 public:
  using ModuleFactory = std::function<std::unique_ptr<TWebModule>()>;

  TWebApplication() = default;
  ~TWebApplication();
  TWebApplication(const TWebApplication&) = delete;
  TWebApplication& operator=(const TWebApplication&) = delete;

  void Initialize() {}
  // Registers the web module class; no instance is created here.
  void CreateForm(ModuleFactory factory) { factory_ = std::move(factory); }
  void Run() {}

  const std::string& Title() const { return title_; }
  void SetTitle(std::string title) { title_ = std::move(title); }
  // Before the first request only.
  void SetUseRequestPool(bool use) { use_pool_ = use; }
  void SetStopTimeout(std::chrono::milliseconds timeout) { stop_timeout_ = timeout; }

  // The exports.
  BOOL GetExtensionVersion(HSE_VERSION_INFO* version);
  DWORD HttpExtensionProc(EXTENSION_CONTROL_BLOCK* ecb);
  // Stops busy instances, lets the workers finish and destroys the
  // instances, all within the stop timeout. FALSE when a worker, or the
  // thread destroying the instances, is still running then.
  BOOL TerminateExtension(DWORD flags);

  // Serves one request on the calling thread.
  void HandleRequest(EXTENSION_CONTROL_BLOCK* ecb);

  int ActiveCount();
  int InactiveCount();

 private:
  // An instance for a request, or null when kMaxActiveModules are busy.
  std::unique_ptr<TWebModule> ActivateModule();
  void DeactivateModule(std::unique_ptr<TWebModule> module, bool reuse);

  ModuleFactory factory_;
  std::string title_ = "Web application";
  bool use_pool_ = true;
  std::chrono::milliseconds stop_timeout_ = kStopTimeout;

  std::mutex mutex_;
  // Shared with HttpExtensionProc calls queueing outside the lock.
  std::shared_ptr<TISAPIThreadPool> pool_;
  bool terminated_ = false;
  int active_ = 0;  // instances serving or being created
  std::vector<TWebModule*> busy_;  // at most kMaxActiveModules; no allocation per request
  std::vector<std::unique_ptr<TWebModule>> idle_;
};

// The process's one application, created on first use.
TWebApplication& Application();

}  // namespace web
