#include "platform/web/web_module.h"

#include <exception>

#include "platform/web/http_codec.h"
#include "platform/web/log.h"

namespace web {

void TWebModule::BeforeDispatch(TWebRequest&, TWebResponse&, bool&) {}

void TWebModule::AfterDispatch(TWebRequest&, TWebResponse&, bool&) {}

void SendInternalError(TWebResponse& response, std::string_view message) {
  LogLine("Internal server error: " + SafeForLog(message));
  if (response.Sent()) return;
  response.SetContentStream(nullptr);
  response.SetStatusCode(500);
  response.SetContentType("text/html");
  response.SetContent("<html><body><h1>Internal Server Error</h1><p>" + HtmlEscape(message) +
                      "</p></body></html>");
  response.SendResponse();
}

void TWebModule::Dispatch(TWebRequest& request, TWebResponse& response) {
  bool handled = false;
  BeforeDispatch(request, response, handled);
  if (response.Sent()) return;
  if (!handled) {
    std::string content = DefaultAction(request, response);
    if (response.Sent()) return;  // the action answered itself (a redirect)
    response.SetContent(std::move(content));
  }
  AfterDispatch(request, response, handled);
  if (!response.Sent()) response.SendResponse();
}

void TWebModule::HandleRequest(TWebRequest& request, TWebResponse& response) {
  request_ = &request;
  response_ = &response;
  try {
    Dispatch(request, response);
  } catch (const std::exception& e) {
    try {
      SendInternalError(response, e.what());
    } catch (...) {
    }
  } catch (...) {
    try {
      SendInternalError(response, "Unknown exception");
    } catch (...) {
    }
  }
  request_ = nullptr;
  response_ = nullptr;
}

}  // namespace web
