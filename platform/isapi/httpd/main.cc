// velsana-httpd: serves a site over HTTP/1.1 and hands its script pages to
// an extension library. Runs until SIGINT or SIGTERM, then stops cleanly.
#include <signal.h>
#include <sys/resource.h>

#include <cstdlib>
#include <iostream>
#include <memory>
#include <string>

#include "platform/isapi/extension_library.h"
#include "platform/isapi/host_options.h"
#include "platform/isapi/http_host.h"

namespace {

void Say(const std::string& line) { std::cout << "velsana-httpd: " << line << std::endl; }

}  // namespace

int main(int argc, char** argv) {
  // Every thread started from here on (the server's, the extension's)
  // inherits the blocked signals; only sigwait below takes them.
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGINT);
  sigaddset(&stop_signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);
  signal(SIGPIPE, SIG_IGN);
  // Idle and slow clients each hold a socket: take all the sockets the
  // system allows.
  rlimit files{};
  if (getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur < files.rlim_max) {
    files.rlim_cur = files.rlim_max;
    setrlimit(RLIMIT_NOFILE, &files);
  }

  isapi::HostOptions options;
  std::string error;
  if (!isapi::ParseHostOptions(argc, argv, options, error)) {
    std::cerr << error;
    return 2;
  }

  std::unique_ptr<isapi::ExtensionLibrary> extension;
  if (!options.extension.empty()) {
    extension = isapi::ExtensionLibrary::Load(options.extension, error);
    if (!extension) {
      std::cerr << "velsana-httpd: " << error << std::endl;
      return 1;
    }
    HSE_VERSION_INFO version{};
    if (!extension->GetExtensionVersion(&version)) {
      std::cerr << "velsana-httpd: the extension refused to start" << std::endl;
      return 1;
    }
    version.lpszExtensionDesc[HSE_MAX_EXT_DLL_NAME_LEN - 1] = '\0';
    Say(std::string("extension ") + isapi::SafeForLog(version.lpszExtensionDesc) + " " +
        std::to_string(version.dwExtensionVersion >> 16) + "." +
        std::to_string(version.dwExtensionVersion & 0xffff));
  }

  auto host = std::make_unique<isapi::HttpHost>(options, extension.get());
  if (!host->Start(error)) {
    std::cerr << "velsana-httpd: " << error << std::endl;
    if (extension) extension->TerminateExtension(HSE_TERM_MUST_UNLOAD);
    return 1;
  }
  std::string shown = options.address.find(':') != std::string::npos ? "[" + options.address + "]"
                                                                     : options.address;
  Say("listening on http://" + shown + ":" + std::to_string(host->Port()) + "/");

  int signal_number = 0;
  sigwait(&stop_signals, &signal_number);
  Say(std::string("stopping on ") + (signal_number == SIGINT ? "SIGINT" : "SIGTERM"));

  bool terminated = host->Stop();
  host.reset();
  if (!terminated) {
    // A worker of the extension is still running: leave its code mapped and
    // end the process without running destructors under it.
    Say("extension did not terminate; exiting without unloading it");
    extension->KeepLoaded();
    std::cout.flush();
    std::_Exit(0);
  }
  extension.reset();
  Say("stopped");
  return 0;
}
