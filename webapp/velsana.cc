#include "webapp/velsana.h"

#include <exception>
#include <mutex>

#include "platform/rtl/random.h"
#include "platform/web/application.h"
#include "platform/web/log.h"
#include "webapp/nbdebug.h"
#include "webapp/settings.h"
#include "webapp/textutils.h"
#include "webapp/wmvelsana.h"

namespace webapp {
namespace {

void LogFrameworkLine(std::string_view line) { NbLogger.Log(line); }

// The log as the registry sets it, before its first line: each web server
// of a cluster names its own file through an environment variable.
void ConfigureLog(const TSimpleSettings::Values& settings) {
  std::string file;
  try {
    if (!settings.LogFile.empty()) file = ExpandEnvPath(settings.LogFile);
  } catch (const std::exception&) {
    file.clear();  // a name no path can be made of: the default file
  }
  NbLogger.SetFileName(file);
  NbLogger.SetRotation(settings.LogMaxSize, settings.LogFiles);
  NbLogger.SetDateLines(true);
  NbLogger.SetDebug(settings.LogLevel > 0);
}

}  // namespace

void StartUnits() {
  ConfigureLog(*SystemSettings().Snapshot());  // created and loaded on first use
  rtl::Randomize();
  NbLogger.Log("ISAPI WebModule: Initialization, SetModuleType");
  SystemSettings().SetModuleType(0);
}

void VelsanaMain() {
  NbLogger.Log("velsana.dll, start");
  try {
    web::TWebApplication& application = web::Application();
    NbLogger.Log("velsana.dll, Application.Initialize");
    application.Initialize();
    application.SetTitle(kExtensionTitle);
    NbLogger.Log("velsana.dll, Application.CreateForm(wmVELSANA)");
    application.CreateForm([] { return std::make_unique<TwmVELSANA>(); });
    NbLogger.Log("velsana.dll, Application.Run");
    application.Run();
  } catch (const std::exception& e) {
    NbLogger.Log(web::SafeForLog(e.what()));
  }
  NbLogger.Log("velsana.dll, end");
}

BOOL VelsanaGetExtensionVersion(HSE_VERSION_INFO* version) {
  static std::once_flag started;
  std::call_once(started, [] {
    web::SetLogLine(&LogFrameworkLine);
    StartUnits();
    VelsanaMain();
  });
  return web::Application().GetExtensionVersion(version);
}

DWORD VelsanaHttpExtensionProc(EXTENSION_CONTROL_BLOCK* ecb) {
  return web::Application().HttpExtensionProc(ecb);
}

BOOL VelsanaTerminateExtension(DWORD flags) { return web::Application().TerminateExtension(flags); }

}  // namespace webapp
