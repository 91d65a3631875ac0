// TWebModule: the unit of work of the web framework. One instance serves one
// request at a time on one thread; instances are kept in a pool and reused.
// A request runs before-dispatch, then the single default action (the
// producer's content becomes the response), then after-dispatch, which runs
// only when dispatch completed and the response was not sent during it.
// CleanUp runs after every request whatever happened, so no state of one
// user's request reaches the next user of the instance.
#pragma once

#include <atomic>
#include <string>

#include "platform/web/request.h"
#include "platform/web/response.h"

namespace web {

class TWebModule {
 public:
  virtual ~TWebModule() = default;

  // The request being served; null between requests.
  TWebRequest* Request() const { return request_; }
  TWebResponse* Response() const { return response_; }

  // Runs one request and sends its response (an escaped 500 page when an
  // exception escapes). Never raises.
  void HandleRequest(TWebRequest& request, TWebResponse& response);

  // Asks a running request to stop; called from another thread when the
  // extension terminates.
  virtual void Stop() {}
  // After every request. An exception here destroys the instance.
  virtual void CleanUp() {}

 protected:
  virtual void BeforeDispatch(TWebRequest& request, TWebResponse& response, bool& handled);
  // The default action: the text that becomes the response content.
  virtual std::string DefaultAction(TWebRequest& request, TWebResponse& response) = 0;
  virtual void AfterDispatch(TWebRequest& request, TWebResponse& response, bool& handled);

 private:
  void Dispatch(TWebRequest& request, TWebResponse& response);

  TWebRequest* request_ = nullptr;
  TWebResponse* response_ = nullptr;
};

// The framework's answer when an exception escapes a request.
void SendInternalError(TWebResponse& response, std::string_view message);

}  // namespace web
