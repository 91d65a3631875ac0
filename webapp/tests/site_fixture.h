// End-to-end test sites: a copy of the sample site's pages and registry in a
// temporary directory with a drive C: beside them, served by velsana-httpd
// with libvelsana.so on a free port of 127.0.0.1. A test derives its own
// site to add pages, databases and registry values; SiteSuite shares one
// started site among the tests of a suite.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "platform/isapi/tests/http_support.h"

namespace webapp::testing {

// The page's first line: what a test page printed.
std::string FirstLine(const std::string& body);

// Top() holds www (the sample site's pages), registry (its hives) and c
// (drive C:, where the extension writes its log).
class SiteServer {
 public:
  SiteServer();
  SiteServer(const SiteServer&) = delete;
  SiteServer& operator=(const SiteServer&) = delete;

  // Starts the server on www with the registry and drive C: of Top().
  bool Start();
  isapi_test::ServerProcess& Server() { return server_; }
  const std::string& Top() const { return dir_.Path(); }
  // Writes a file below Top(), making its folders.
  void Write(const std::string& relative, const std::string& text) const { dir_.Write(relative, text); }
  // Adds value lines ("\"Name\"=\"value\"" CR LF each) to the Constructor
  // key of the site's machine hive.
  void AddConstructorValues(const std::string& lines) const;
  // The extension's log as written so far.
  std::string Log() const;
  // headers: extra header lines ("Name: value\r\n").
  isapi_test::HttpReply Get(const std::string& path, const std::string& headers = "");
  // A form post (application/x-www-form-urlencoded).
  isapi_test::HttpReply Post(const std::string& path, const std::string& body);

 private:
  isapi_test::TempDir dir_;  // outlives the server, which is stopped first
  isapi_test::ServerProcess server_;
};

// A site with drive C: laid out as the run command lays out build/run: a
// fresh sample database at the path the site's registry names
// (c:\db\orvanta.fdb) and the export map in c:\schema.
class RunSite : public SiteServer {
 public:
  RunSite();
  std::string DatabasePath() const { return Top() + "/c/db/orvanta.fdb"; }
  std::string MapPath() const { return Top() + "/c/schema/epolicy2.xml"; }
  // Runs one statement on the site's database as the server left it; the
  // first value of a select ("" without rows).
  std::string Sql(const std::string& sql);
};

// One Site, started before the suite's first test and stopped cleanly after
// its last.
template <class Site>
class SiteSuite : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    site_ = new Site;
    ASSERT_TRUE(site_->Start()) << site_->Server().Output();
  }
  static void TearDownTestSuite() {
    EXPECT_EQ(site_->Server().Stop(), 0) << site_->Server().Output();
    delete site_;
    site_ = nullptr;
  }
  static inline Site* site_ = nullptr;
};

}  // namespace webapp::testing
