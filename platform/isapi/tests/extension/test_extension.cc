// A small extension for the server's end-to-end tests, built on the web
// framework. Its pages: any script file shows its own text; a few paths
// answer on their own (echo of the fields, server variables, a slow page,
// redirects, headers, cookies, an exception).
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>

#include "platform/isapi/httpext.h"
#include "platform/web/application.h"
#include "platform/web/http_codec.h"
#include "platform/web/isapi_request.h"

namespace {

std::string FileText(const std::string& path, bool& found) {
  std::ifstream file(path, std::ios::binary);
  found = static_cast<bool>(file);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

class TestModule : public web::TWebModule {
 protected:
  void BeforeDispatch(web::TWebRequest& request, web::TWebResponse&, bool&) override {
    // The whole body, as the real web module reads it.
    std::string body = request.Content();
    if (request.ContentLength() > static_cast<int64_t>(body.size()))
      body += request.ReadString(request.ContentLength() - static_cast<int64_t>(body.size()));
    request.ContentFields().Clear();
    web::ExtractFormFields(body, request.ContentFields());
  }

  std::string DefaultAction(web::TWebRequest& request, web::TWebResponse& response) override {
    std::string path = request.PathInfo();
    rtl::TStringList& query = request.QueryFields();
    if (path == "/echo.htm") {
      std::string out = "delivered=" + std::to_string(request.Content().size()) +
                        "\ntotal=" + std::to_string(request.ContentLength()) + "\n";
      for (int i = 0; i < request.ContentFields().Count(); ++i)
        out += "content:" + request.ContentFields().Strings(i) + "\n";
      for (int i = 0; i < query.Count(); ++i) out += "query:" + query.Strings(i) + "\n";
      response.SetContentType("text/plain");
      return out;
    }
    if (path == "/vars.htm" || query.Values("vars") == "1") {
      auto& isapi_request = static_cast<web::TISAPIRequest&>(request);
      std::string out;
      for (const char* name : {"PATH_TRANSLATED", "URL", "PATH_INFO", "QUERY_STRING",
                               "REQUEST_METHOD", "CONTENT_LENGTH", "SERVER_PORT", "REMOTE_ADDR"})
        out += std::string(name) + "=" + isapi_request.GetServerVariable(name) + "\n";
      out += "X-Test=" + request.GetFieldByName("X-Test") + "\n";
      response.SetContentType("text/plain");
      return out;
    }
    if (path == "/slow.htm") {
      // "mark": a file created once the page runs, for tests to wait on.
      if (std::string mark = query.Values("mark"); !mark.empty()) std::ofstream(mark) << "running";
      int ms = std::atoi(query.Values("ms").c_str());
      std::this_thread::sleep_for(std::chrono::milliseconds(ms > 0 ? ms : 50));
      return "slow done";
    }
    if (path == "/redirect.htm") {
      response.SendRedirect(query.Values("to"));
      return "page ran";
    }
    if (path == "/header.htm") {
      try {
        response.AddCustomHeader(query.Values("name"), query.Values("value"));
      } catch (const web::EWebError& e) {
        return std::string("refused: ") + e.what();
      }
      return "added";
    }
    if (path == "/rawhead.htm") {
      // Straight to the server, past the framework's checks.
      EXTENSION_CONTROL_BLOCK* ecb = static_cast<web::TISAPIRequest&>(request).ECB();
      std::string block =
          "X-Good: 1\r\nX-Bad Name: 2\r\nX-Split: a\rb\r\nContent-Length: 5\r\n"
          "Connection: close\r\nX-Nul: a" + std::string(1, '\0') + "b\r\nX-Last: 2\r\n\r\nraw body";
      HSE_SEND_HEADER_EX_INFO info{"200 OK", block.c_str(), 6, static_cast<DWORD>(block.size()), 1};
      ecb->ServerSupportFunction(ecb->ConnID, HSE_REQ_SEND_RESPONSE_HEADER_EX, &info, nullptr, nullptr);
      return "unused";  // the second send is refused by the server
    }
    if (path == "/cookie.htm") {
      web::TCookie& cookie = response.AddCookie();
      cookie.Name = "a b";
      cookie.Value = "x;y\r\nz";
      cookie.Path = "/";
      return "cookie";
    }
    if (path == "/oldhead.htm") {
      // The plain header request, then the body written straight out.
      EXTENSION_CONTROL_BLOCK* ecb = static_cast<web::TISAPIRequest&>(request).ECB();
      char status[] = "404 Not Here";
      std::string block = "Content-Type: text/plain\r\nX-Old: yes\r\n\r\n";
      ecb->ServerSupportFunction(ecb->ConnID, HSE_REQ_SEND_RESPONSE_HEADER, status, nullptr,
                                 reinterpret_cast<LPDWORD>(block.data()));
      char text[] = "old style";
      DWORD size = sizeof text - 1;
      ecb->WriteClient(ecb->ConnID, text, &size, 0);
      return "unused";
    }
    if (path == "/error.htm") throw web::EWebError("boom <b>\"&");
    bool found = false;
    std::string text = FileText(request.PathTranslated(), found);
    if (!found) {
      response.SetStatusCode(404);
      return "<html><body>File \"" + web::HtmlEscape(request.PathTranslated()) +
             "\" not found</body></html>";
    }
    return text;
  }
};

std::once_flag g_started;

}  // namespace

extern "C" BOOL GetExtensionVersion(HSE_VERSION_INFO* version) {
  std::call_once(g_started, [] {
    web::TWebApplication& app = web::Application();
    app.SetTitle("Test extension");
    app.Initialize();
    app.CreateForm([] { return std::make_unique<TestModule>(); });
    // Tests of a stop with a page still running shorten the wait.
    if (const char* stop_ms = std::getenv("TEST_EXTENSION_STOP_MS"))
      app.SetStopTimeout(std::chrono::milliseconds(std::atoi(stop_ms)));
    app.Run();
  });
  return web::Application().GetExtensionVersion(version);
}

extern "C" DWORD HttpExtensionProc(EXTENSION_CONTROL_BLOCK* ecb) {
  return web::Application().HttpExtensionProc(ecb);
}

extern "C" BOOL TerminateExtension(DWORD flags) { return web::Application().TerminateExtension(flags); }
