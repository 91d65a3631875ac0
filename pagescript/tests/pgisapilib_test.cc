/*
 * Drives the web library through pages run on a fake request and response. It covers reading form
 * fields, cookies, headers and the page's own file details, writing response headers and cookies,
 * refusing header splitting and off-site redirects, form field groups, the custom command, and the
 * replacement events. The fixture fills the request once, and Page wraps each run in InitSession
 * and CloseSession unless told not to, so the library reaches the request only inside a session.
 */
#include "pagescript/pgisapilib.h"

#include <gtest/gtest.h>

#include <sys/time.h>

#include <cmath>
#include <cstdio>
#include <ctime>
#include <filesystem>

#include "platform/rtl/dates.h"
#include "platform/rtl/floatconv.h"
#include "platform/web/fake.h"

namespace pgs {
namespace {

class IsapiLibTest : public ::testing::Test {
 protected:
  IsapiLibTest() : response(request) {
    request.path_translated = "C:\\site\\a.htm";
    request.SetHeader("User-Agent", "Mozilla/4.0 (compatible; MSIE 5.0)");
    request.SetHeader("X-Forwarded-For", "10.0.0.1");
    request.SetHeader("Accept-Language", "ru");
    request.AddContentField("a", "1");
    request.AddQueryField("a", "2");
    request.AddCookie("id", "42");
    lib.CustomCommand = "redirect(string)";
    lib.SetScript(&engine);
  }
  ~IsapiLibTest() override { lib.SetScript(nullptr); }

  // One page in a session; the output without its line end, or the
  // messages after a failure.
  std::string Page(const std::string& text, bool session = true) {
    if (session) lib.InitSession(request, response);
    engine.SetText(text);
    engine.SetOutput(0, "");
    std::string out;
    if (engine.Execute()) {
      out = engine.GetOutputText(0);
      if (out.ends_with("\r\n")) out.resize(out.size() - 2);
    } else {
      out = "FAILED:";
      for (int i = 0; i < engine.Msgs.Count(); ++i) out += " " + engine.Msgs.Msgs(i).AsText();
    }
    if (session) lib.CloseSession();
    return out;
  }

  web::TFakeRequest request;
  web::TFakeResponse response;
  TPageScript engine;
  TpgIsapiLib lib;
};

TEST_F(IsapiLibTest, RequestValues) {
  // With a second argument, WebRequest yields 1 when the header contains that text in any letter
  // case and 0 when not, hence 10; unknown ScriptDoc keys and empty keys give empty text.
  const std::pair<const char*, const char*> cases[] = {
      {"<%=FormVar('a')%>", "1"},
      {"<%=FormVar('A', 'next')%>,<%=FormVar('a')%>,<%=FormVar('a','NEXT')%>,<%=FormVar('a')%>", "1,2,2,"},
      {"<%=Cookie('ID')%>|<%=Cookie('none')%>", "42|"},
      {"<%=WebRequest('UserAgent', 'msie')%><%=WebRequest('UserAgent', 'opera')%>", "10"},
      {"<%=WebRequest('useragent')%>", "Mozilla/4.0 (compatible; MSIE 5.0)"},
      {"<%=WebRequest('X-Forwarded-For')%>", "10.0.0.1"},
      {"<%x := WebRequest('Accept-Language'); send(x = '')%>", "FAILED"},
      {"<%=ScriptDoc('filename')%>|<%=ScriptDoc('PATH')%>|<%=ScriptDoc('Pxx')%>|<%=ScriptDoc('zzz')%>",
       "a.htm|C:\\site\\||"},
      {"<%=PGS_IsapiLib_VER%>", "1.6 - 16.8.00"},
      {"<%=WebRequest('')%>|<%=ScriptDoc('')%>", "|"},
  };
  // Trace of the second case: FormVar with 'next' returns the current value of a and then moves
  // on. So it reads 1, then the plain read gives 2, then 'NEXT' gives 2 and moves past it, and the
  // last read gives nothing. Names match in any letter case, and the content field comes before
  // the query field.
  for (const auto& [page, expected] : cases) {
    const std::string out = Page(page);
    if (std::string(expected) == "FAILED")
      EXPECT_TRUE(out.starts_with("FAILED")) << page << ": " << out;
    else
      EXPECT_EQ(out, expected) << page;
  }
}

TEST_F(IsapiLibTest, ResponseWrites) {
  // Known names set the response's own fields, other names become custom headers as Name=value,
  // and Lxx is dropped; with one argument WebResponse reads a value back, empty for unknown names.
  ASSERT_EQ(Page("<%WebResponse('X-Test', '1'); WebResponse('Expires', 'soon'); WebResponse('Location', '/a');"
                 "WebResponse('StatusCode', '404'); WebResponse('Lxx', 'ignored'); WebResponse('ContentType', 'text/plain');"
                 "WebResponse('Expires', 2.0); send(WebResponse('location'), WebResponse('statuscode'), WebResponse('zz'))%>"),
            "/a404");
  EXPECT_EQ(Page("<%=WebResponse('Content-Length', '5')%>|<%=WebResponse('date') < 0%>"), "|True");
  EXPECT_EQ(response.CustomHeaders().Count(), 2);
  EXPECT_EQ(response.CustomHeaders().Strings(0), "X-Test=1");
  EXPECT_EQ(response.CustomHeaders().Strings(1), "Expires=soon");
  EXPECT_EQ(response.Location(), "/a");
  EXPECT_EQ(response.StatusCode(), 404);
  EXPECT_EQ(response.ContentType(), "text/plain");
  // Of the two Expires writes, the later numeric one is kept.
  EXPECT_EQ(response.Expires(), 2.0);
  ASSERT_EQ(Page("<%WebResponse('X-When', 2.5)%>"), "");
  // A number given for a custom header is written as a date and time in the c format.
  EXPECT_EQ(response.CustomHeaders().Strings(2), "X-When=" + rtl::FormatDateTime("c", 2.5));
}

TEST_F(IsapiLibTest, HeaderSplittingRefused) {
  const char* pages[] = {
      "<%WebResponse('X-A', 'v' + #13#10 + 'Set-Cookie: x=1')%>",
      "<%WebResponse('X-A' + #10 + 'B', 'v')%>",
      "<%WebResponse('X A', 'v')%>",
      "<%WebResponse('Content-Length', 5.0)%>",
      "<%WebResponse('transfer-encoding', 1.0)%>",
      "<%WebResponse('Location', '/a' + #13#10 + 'X: y')%>",
      "<%WebResponse('ContentType', 'text/html' + #0)%>",
      "<%Cookie('id', 'v' + #13#10)%>",
      "<%Cookie('i d', 'v')%>",
      "<%Cookie('id', 'v;Path=/')%>",
  };
  // Each page tries to put CR, LF, NUL, a space or a cookie separator into a header or cookie, or
  // to set a length header as a number; all fail with the same message, and nothing reaches the
  // response.
  for (const char* page : pages) EXPECT_NE(Page(page).find("Invalid header."), std::string::npos) << page;
  EXPECT_EQ(response.CustomHeaders().Count(), 0);
  EXPECT_TRUE(response.Cookies().empty());
  EXPECT_NE(Page("<%WebResponse('StatusCode', '99')%>").find("FAILED"), std::string::npos);
  EXPECT_NE(Page("<%WebResponse('StatusCode', '600')%>").find("FAILED"), std::string::npos);
  // Cookie lifetimes of 36501 days or more fail, while 30 days succeeds in the cookie test.
  EXPECT_NE(Page("<%Cookie('id', '1', 36501)%>").find("FAILED"), std::string::npos);
  EXPECT_NE(Page("<%Cookie('id', '1', 1e300)%>").find("FAILED"), std::string::npos);
}

// A Location a page sets passes the redirect command's check: addresses on
// this site only, however the page came by them.
TEST_F(IsapiLibTest, LocationStaysOnTheSite) {
  request.SetHeader("Host", "shop.example:8080");
  const std::pair<const char*, const char*> accepted[] = {
      {"/a", "/a"},
      {"next.htm?x=1", "next.htm?x=1"},
      {"http://shop.example:8080/b", "http://shop.example:8080/b"},
      {"/a b", "/a%20b"},
  };
  // Each target arrives as a query field, so the check also covers values taken from the request.
  // The fields are cleared after each case so that FormVar sees only the current one, and a space
  // is sent percent-encoded.
  for (const auto& [target, sent] : accepted) {
    request.AddQueryField("next", target);
    EXPECT_EQ(Page("<%WebResponse('Location', FormVar('next'))%>"), "") << target;
    EXPECT_EQ(response.Location(), sent) << target;
    request.QueryFields().Clear();
  }
  // The location is emptied so that each refused target can be seen to leave it empty.
  response.SetLocation("");
  for (const char* target : {"http://elsewhere.example/", "//elsewhere.example/x", "/\\elsewhere.example",
                             "https://shop.example.evil/", "javascript:alert(1)"}) {
    request.AddQueryField("next", target);
    EXPECT_NE(Page("<%WebResponse('Location', FormVar('next'))%>").find("Invalid redirect target."),
              std::string::npos)
        << target;
    EXPECT_EQ(response.Location(), "") << target;
    request.QueryFields().Clear();
  }
}

TEST_F(IsapiLibTest, Cookies) {
  const double before = rtl::Now();
  ASSERT_EQ(Page("<%=Cookie('id', '7')%><%Cookie('id', '7', 30)%>"), "");
  ASSERT_EQ(response.Cookies().size(), 2u);
  EXPECT_EQ(response.Cookies()[0].Name, "id");
  EXPECT_EQ(response.Cookies()[0].Value, "7");
  // Without a lifetime the cookie expires about half a day after now; with 30 it expires 30 days
  // later.
  EXPECT_NEAR(response.Cookies()[0].Expires - before, 0.5, 0.01);
  EXPECT_NEAR(response.Cookies()[1].Expires - before, 30, 0.01);
}

TEST_F(IsapiLibTest, Groups) {
  request.AddQueryField("row_1", "a");
  request.AddQueryField("x", "b");
  request.AddQueryField("row_2", "");
  request.AddQueryField("Row_3", "c");
  request.AddQueryField("row_4", std::string(300, 'v'));
  // FormVarGrp walks the fields whose names start with the prefix, with letter case counting, so
  // Row_3 is left out. By default empty values are skipped, so row_2 is too, and values are cut to
  // 255 characters. FVgrpext gives the rest of the name after the prefix. Past the end, FVnext is
  // accepted, FVeof stays True and FVgrpext is empty.
  EXPECT_EQ(Page("<%g := FormVarGrp('row_'); while not FVeof(g) do begin send(FVgrpext(g), '=', "
                 "Length(FVgrpvalue(g)), ';'); FVnext(g) end; FVnext(g); send(FVeof(g), FVgrpext(g))%>"),
            "1=1;4=255;True");
  // With false as the second argument, empty values are kept, so row_2 appears.
  EXPECT_EQ(Page("<%g := FormVarGrp('row_', false); while not FVeof(g) do begin send(FVgrpext(g), ';'); FVnext(g) "
                 "end%>"),
            "1;2;4;");
  EXPECT_EQ(Page("<%g := FormVarGrp(''); send(FVeof(g))%>"), "True");
  EXPECT_NE(Page("<%FVnext(77)%>").find("Invalid Handle."), std::string::npos);
}

TEST_F(IsapiLibTest, CustomCommand) {
  std::string fired;
  lib.OnCustomCommand = [&](TPageScript&, TpgIsapiLib&, const std::string& command) { fired = command; };
  request.AddQueryField("REDIRECT(STRING)", "page2.html");
  lib.InitSession(request, response);
  lib.CloseSession();
  EXPECT_EQ(fired, "PAGE2.HTML");

  web::TFakeRequest other;
  other.AddContentField("redirect(string)", "a.htm\r\nX: y");
  web::TFakeResponse other_response(other);
  fired.clear();
  lib.InitSession(other, other_response);
  lib.CloseSession();
  // A value holding CR LF does not fire the command, and neither does a field whose value, rather
  // than its name, is the command.
  EXPECT_EQ(fired, "");

  web::TFakeRequest plain;
  plain.AddContentField("x", "redirect(string)");
  web::TFakeResponse plain_response(plain);
  lib.InitSession(plain, plain_response);
  lib.CloseSession();
  EXPECT_EQ(fired, "");
}

TEST_F(IsapiLibTest, OutsideASessionOnlyPgsRuns) {
  const char* pages[] = {"<%=FormVar('a')%>", "<%=WebRequest('URL')%>", "<%WebResponse('X', '1')%>",
                         "<%=Cookie('id')%>", "<%=ScriptDoc('PATH')%>", "<%g := FormVarGrp('a')%>"};
  // Each request or response function fails outside a session, while PGS still runs.
  for (const char* page : pages) EXPECT_NE(Page(page, false).find("No web session."), std::string::npos) << page;
  EXPECT_EQ(Page("<%PGS(1, 'a')%>", false), "");
  // Nested sessions: the inner close keeps the request for the outer page.
  lib.InitSession(request, response);
  lib.InitSession(request, response);
  lib.CloseSession();
  EXPECT_TRUE(lib.InSession());
  lib.CloseSession();
  EXPECT_FALSE(lib.InSession());
}

TEST_F(IsapiLibTest, EvalEventsReplaceTheBuiltIns) {
  lib.OnEvalFormVar = [](TpgIsapiLib&, TPageScript&, int, TArgList&, Value& result) { result = std::string("h"); };
  lib.OnEvalPGS = [](TpgIsapiLib&, TPageScript&, int pattern, TArgList& args, Value& result) {
    result = IntText(pattern) + IntText(args.Count());
  };
  // The FormVar event answers h for both forms, and the PGS event receives pattern 0 and three
  // arguments, giving 03; a direct call to FormVariable does not pass through the event.
  EXPECT_EQ(Page("<%=FormVar('a', 'next')%><%=FormVar('a')%>|<%=PGS(1, 2, 3)%>"), "hh|03");
  EXPECT_EQ(lib.FormVariable("a"), "2");
}

// The page's date is its file's modification time in local time, read
// anew for every session: a page changed between requests shows its new date.
TEST_F(IsapiLibTest, ScriptDateIsThePageFilesTime) {
  EXPECT_EQ(Page("<%=ScriptDoc('DATE')%>"), "0");  // no such file
  const std::string path = (std::filesystem::temp_directory_path() /
                            ("pgisapilib-date-" + std::to_string(::getpid()) + ".htm")).string();
  std::FILE* file = std::fopen(path.c_str(), "w");
  ASSERT_NE(file, nullptr);
  std::fclose(file);
  request.path_translated = path;
  for (const auto& [day, hour] : {std::pair{14, 9}, std::pair{15, 23}}) {
    tm local{};
    local.tm_year = 2026 - 1900;
    // tm_mon counts from 0, so 2 is the third month, matching month 3 in EncodeDate below;
    // tm_isdst of -1 leaves daylight saving to mktime.
    local.tm_mon = 2;
    local.tm_mday = day;
    local.tm_hour = hour;
    local.tm_min = 30;
    local.tm_isdst = -1;
    const timeval times[2] = {{std::mktime(&local), 0}, {std::mktime(&local), 0}};
    ASSERT_EQ(::utimes(path.c_str(), times), 0);
    const double expected = rtl::EncodeDate(2026, 3, day) + rtl::EncodeTime(hour, 30, 0, 0);
    // Two different times on the same file show that the date is read again for each session; the
    // expected text is FloatToStr of EncodeDate plus EncodeTime.
    EXPECT_EQ(Page("<%=ScriptDoc('date')%>"), rtl::FloatToStr(expected)) << day;
  }
  std::filesystem::remove(path);
}

}  // namespace
}  // namespace pgs
