#include "securitytool/gardolinmain.h"

#include <memory>

#include "platform/gui/application.h"
#include "webapp/ibconnection.h"
#include "securitytool/securitydm.h"
#include "securitytool/securityf.h"

namespace securitytool {

int GardolinMain() {
  gui::TApplication& application = gui::Application();
  application.Initialize();
  application.Title = kApplicationTitle;
  // The plain connection module of the shared build: made, never connected.
  auto connection = std::make_unique<webapp::TdmIBConnection>();
  auto data_module = std::make_unique<TdmSecurity>();
  // A window over a closed database would only fail at every step.
  if (application.Terminated()) return 1;
  auto window = std::make_unique<TfrmSecurity>();
  application.Run();
  window.reset();
  data_module.reset();
  connection.reset();
  return 0;
}

}  // namespace securitytool
