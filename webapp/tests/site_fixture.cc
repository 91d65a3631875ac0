#include "webapp/tests/site_fixture.h"

#include <filesystem>

#include "webapp/tests/file_support.h"

namespace webapp::testing {

namespace fs = std::filesystem;

std::string FirstLine(const std::string& body) { return body.substr(0, body.find("\r\n")); }

SiteServer::SiteServer() {
  const std::string& top = dir_.Path();
  fs::copy(SITE_DIR "/www", top + "/www", fs::copy_options::recursive);
  fs::copy(SITE_DIR "/registry", top + "/registry", fs::copy_options::recursive);
  fs::create_directories(top + "/c");
}

bool SiteServer::Start() {
  // Tests run a hundred clients at once, all from 127.0.0.1.
  return server_.Start({"--root", dir_.Path() + "/www", "--extension", VELSANA_LIBRARY, "--max-per-address", "128"},
                       {"ORVANTA_REGISTRY=" + dir_.Path() + "/registry", "ORVANTA_DRIVE_C=" + dir_.Path() + "/c"});
}

std::string SiteServer::Log() const { return ReadFile(dir_.Path() + "/c/nblogger.txt"); }

isapi_test::HttpReply SiteServer::Get(const std::string& path, const std::string& headers) {
  return isapi_test::Fetch(server_.Port(), isapi_test::GetRequest(path, headers));
}

isapi_test::HttpReply SiteServer::Post(const std::string& path, const std::string& body) {
  return isapi_test::Fetch(server_.Port(),
                           isapi_test::PostRequest(path, body, "Content-Type: application/x-www-form-urlencoded\r\n"));
}

}  // namespace webapp::testing
