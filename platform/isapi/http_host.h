// The HTTP server of velsana-httpd. HTTP itself (parsing, keep-alive,
// limits, timeouts) is libmicrohttpd's, run on its internal thread pool with
// epoll; connections come to it through the connection gate, which holds a
// new one until its first request head is there, keeps the count of the
// server's connections and sheds those that wait longest for their client
// when it is full (the server tells it which wait). URLs with a script
// extension go to the extension through a control block; other files under
// the root are served directly, except include files (*.pgs and the include
// folders), which are never served.
//
// A request for the extension: the body is gathered (413 above the limit
// before the extension runs), the control block is built and
// HttpExtensionProc called. When it answers PENDING the connection is
// suspended, so no server thread waits for a page; the extension's
// done-with-session resumes it and the collected response is queued. A
// request's context lives until both the extension is done with it and the
// server has completed the connection's request.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <string>

#include "platform/isapi/connection_gate.h"
#include "platform/isapi/extension_library.h"
#include "platform/isapi/host_options.h"
#include "platform/isapi/url_map.h"

struct MHD_Daemon;

namespace isapi {

struct RequestContext;

// How long the stop waits for requests under way to send their answers.
inline constexpr int kLeftoverDrainMilliseconds = 2000;
// The largest response body an extension may write.
inline constexpr size_t kMaxResponseBytes = size_t{256} * 1024 * 1024;
// A body over the limit sent without Content-Length is read and dropped up
// to this many bytes (so the client can read the 413), then the connection
// is closed.
inline constexpr uint64_t kMaxDiscardBytes = uint64_t{64} * 1024 * 1024;
// The part of the body handed over in the control block; the rest comes
// through ReadClient.
inline constexpr size_t kControlBlockBodyBytes = 48 * 1024;

class HttpHost {
 public:
  // extension may be null: static files only.
  HttpHost(HostOptions options, ExtensionLibrary* extension);
  ~HttpHost();
  HttpHost(const HttpHost&) = delete;
  HttpHost& operator=(const HttpHost&) = delete;

  bool Start(std::string& error);
  unsigned Port() const { return port_; }
  // Stops accepting, lets the pages under way finish within the stop
  // timeout, terminates the extension, answers requests it still holds
  // with 503 and stops the server. False when the extension did not
  // terminate (it must then stay loaded).
  bool Stop();

 private:
  friend struct RequestContext;
  friend struct HostCallbacks;

  bool HasScriptExtension(std::string_view path) const;
  bool IsScript(std::string_view path) const;
  // Whether a path under the root is a source of the pages, never served
  // as it is: an include file, or a page when no extension runs pages.
  bool IsPageSource(std::string_view path) const;
  // Waits until the extension holds no request, or the stop timeout.
  void AwaitPagesUnderWay();
  void Register(RequestContext* ctx);
  void Unregister(RequestContext* ctx);
  void AnswerLeftovers();

  HostOptions options_;
  ExtensionLibrary* extension_;
  std::unique_ptr<UrlMapper> mapper_;
  MHD_Daemon* daemon_ = nullptr;
  std::unique_ptr<ConnectionGate> gate_;
  unsigned port_ = 0;
  std::atomic<bool> stopping_{false};
  std::atomic<int> open_requests_{0};  // requests the server has not completed

  std::mutex mutex_;
  // Contexts the extension holds, linked through the contexts themselves:
  // joining and leaving take no allocation under the lock every request
  // passes twice.
  RequestContext* in_extension_ = nullptr;
};

// Control bytes (CR, LF, ...) become blanks: for log lines.
std::string SafeForLog(std::string_view text);

}  // namespace isapi
