// The request cycle of a web module in the application's pool, served on
// the calling thread.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "fake_server_support.h"
#include "platform/web/application.h"

namespace web {
namespace {

// What the test modules did, in order.
struct Journal {
  // Hook names in call order, across every request the test serves.
  std::vector<std::string> steps;
  // Constructions and destructions, so a test can tell a reused pooled instance from a newly made
  // one.
  int created = 0;
  int destroyed = 0;
};

class JournalModule : public TWebModule {
 public:
  explicit JournalModule(Journal& journal) : journal_(journal) { ++journal_.created; }
  ~JournalModule() override { ++journal_.destroyed; }

  void CleanUp() override {
    journal_.steps.push_back("cleanup");
    pending_ = false;
    // pending_ is cleared and the step logged before the throw, so the application sees a failed
    // clean-up on an otherwise reset instance.
    if (fail_cleanup_) throw EWebError("cleanup failed");
  }

 protected:
  void BeforeDispatch(TWebRequest& request, TWebResponse&, bool&) override {
    // "(pending left over)" would show that CleanUp did not run after the previous request on this
    // instance.
    journal_.steps.push_back("before" + std::string(pending_ ? "(pending left over)" : ""));
    pending_ = true;  // per-request state, as a pending stream would be
    // Read per request, so only a request with failcleanup=1 makes this instance's CleanUp throw.
    fail_cleanup_ = request.QueryFields().Values("failcleanup") == "1";
  }

  std::string DefaultAction(TWebRequest& request, TWebResponse& response) override {
    journal_.steps.push_back("action");
    std::string what = request.QueryFields().Values("do");
    // The message holds <, >, & and quotes so the escaping on the 500 page can be checked.
    if (what == "throw") throw EWebError("bad <thing> & \"more\"");
    // The action returns content after either redirect; the tests check that the application skips
    // AfterDispatch and the body only when the redirect was sent.
    if (what == "redirect") response.SendRedirect("NEXT.HTM");
    // A host other than the request's, so SafeRedirectTarget refuses it and the page goes out as
    // usual.
    if (what == "badredirect") response.SendRedirect("http://evil.example/");
    return "content of " + request.PathInfo();
  }

  void AfterDispatch(TWebRequest&, TWebResponse&, bool&) override { journal_.steps.push_back("after"); }

 private:
  Journal& journal_;
  bool pending_ = false;
  bool fail_cleanup_ = false;
};

class ApplicationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Requests run on the calling thread, so every check after Run sees the finished request.
    app_.SetUseRequestPool(false);
    app_.CreateForm([this] { return std::make_unique<JournalModule>(journal_); });
  }

  web_test::FakeServer& Run(const std::string& query) {
    // Each FakeServer stays in servers_, so the returned reference and the ECB the application saw
    // stay valid after the call.
    servers_.push_back(std::make_unique<web_test::FakeServer>("/page.htm", query));
    EXPECT_EQ(app_.HttpExtensionProc(servers_.back()->ECB()), HSE_STATUS_SUCCESS);
    return *servers_.back();
  }

  Journal journal_;
  TWebApplication app_;
  std::vector<std::unique_ptr<web_test::FakeServer>> servers_;
};

TEST_F(ApplicationTest, BeforeActionAfterThenCleanUp) {
  web_test::FakeServer& server = Run("");
  EXPECT_EQ(journal_.steps, (std::vector<std::string>{"before", "action", "after", "cleanup"}));
  EXPECT_EQ(server.status, "200 OK");
  EXPECT_EQ(server.body_written, "content of /page.htm");
}

TEST_F(ApplicationTest, RedirectSkipsAfterDispatchButNotCleanUp) {
  web_test::FakeServer& server = Run("do=redirect");
  EXPECT_EQ(journal_.steps, (std::vector<std::string>{"before", "action", "cleanup"}));
  EXPECT_EQ(server.redirect, "NEXT.HTM");
  EXPECT_EQ(server.heads, 1);
  // The next request on the pooled instance starts clean.
  journal_.steps.clear();
  Run("");
  EXPECT_EQ(journal_.steps.front(), "before");
  // created stays 1: the same pooled instance served both requests.
  EXPECT_EQ(journal_.created, 1);
}

TEST_F(ApplicationTest, RefusedRedirectLeavesThePage) {
  web_test::FakeServer& server = Run("do=badredirect");
  EXPECT_EQ(server.redirect, "");
  EXPECT_EQ(server.body_written, "content of /page.htm");
  EXPECT_EQ(journal_.steps, (std::vector<std::string>{"before", "action", "after", "cleanup"}));
}

TEST_F(ApplicationTest, ExceptionBecomesAnEscapedInternalError) {
  web_test::FakeServer& server = Run("do=throw");
  EXPECT_EQ(server.StatusCode(), 500);
  EXPECT_NE(server.body_written.find("bad &lt;thing&gt; &amp; &quot;more&quot;"), std::string::npos)
      << server.body_written;
  EXPECT_EQ(journal_.steps, (std::vector<std::string>{"before", "action", "cleanup"}));
  // After the 500 the instance is back among the inactive ones, not destroyed.
  EXPECT_EQ(app_.InactiveCount(), 1);  // the instance itself is fine
}

TEST_F(ApplicationTest, FailedCleanUpDestroysTheInstance) {
  Run("failcleanup=1");
  EXPECT_EQ(journal_.destroyed, 1);
  // A throwing CleanUp removes the instance from both counts, and the next request builds a second
  // one.
  EXPECT_EQ(app_.InactiveCount(), 0);
  EXPECT_EQ(app_.ActiveCount(), 0);
  Run("");
  EXPECT_EQ(journal_.created, 2);
}

TEST_F(ApplicationTest, FailedCreationFreesItsSlot) {
  int calls = 0;
  app_.CreateForm([&]() -> std::unique_ptr<TWebModule> {
    // kMaxActiveModules + 1 failures outnumber the slots, so the final Run gets content only if
    // each failed creation gave its slot back.
    if (++calls <= kMaxActiveModules + 1) throw EWebError("cannot create");
    return std::make_unique<JournalModule>(journal_);
  });
  for (int i = 0; i <= kMaxActiveModules; ++i) EXPECT_EQ(Run("").StatusCode(), 500);
  EXPECT_EQ(app_.ActiveCount(), 0);
  EXPECT_EQ(Run("").body_written, "content of /page.htm");
}

TEST_F(ApplicationTest, ReportsVersionAndRefusesAfterTermination) {
  app_.SetTitle("Velsana test");
  HSE_VERSION_INFO version{};
  ASSERT_TRUE(app_.GetExtensionVersion(&version));
  // Major version 2 in the high word and minor 0 in the low gives 0x00020000.
  EXPECT_EQ(version.dwExtensionVersion, (2u << 16) | 0u);
  EXPECT_STREQ(version.lpszExtensionDesc, "Velsana test");
  Run("");
  // Terminating destroys the pooled instance; a request after that gets a 500 instead of being
  // served.
  EXPECT_TRUE(app_.TerminateExtension(HSE_TERM_MUST_UNLOAD));
  EXPECT_EQ(journal_.destroyed, 1);
  web_test::FakeServer server("/page.htm");
  EXPECT_EQ(app_.HttpExtensionProc(server.ECB()), HSE_STATUS_SUCCESS);
  EXPECT_EQ(server.StatusCode(), 500);
}

}  // namespace
}  // namespace web
