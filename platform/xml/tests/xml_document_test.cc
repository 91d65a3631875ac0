/*
 * Exercises TXMLDocument and TXMLNode end to end: text goes in through LoadFromXML or a stream, is
 * changed through node setters, saved with SaveToXML and often loaded again, so each direction is
 * checked against the other. Saved output is compared byte for byte with a windows-1251
 * declaration, CR LF line ends and a final CR LF, and failures are compared by the text of the
 * EXmlError message. Files needed by the load and XSLT cases live in a throw-away directory under
 * /tmp that is removed when each test ends.
 */
#include "platform/xml/xml_document.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/rtl/streams.h"

namespace xml {
namespace {

// The exact first line SaveToXML writes; expected outputs are built as this line, then the body,
// then a final CR LF.
constexpr char kDeclaration[] = "<?xml version=\"1.0\" encoding=\"windows-1251\"?>\r\n";

// Loads text with the given options and returns SaveToXML's result, so a caller sees either the
// saved text or the first EXmlError raised by the load or by the save.
std::string SaveRoundTrip(std::string_view xml_text, unsigned options = 0) {
  TXMLDocument doc(options);
  doc.LoadFromXML(xml_text);
  return doc.SaveToXML();
}

// Unlike LoadFromXML, LoadFromStream chooses the encoding itself from a byte order mark, the
// declaration or UTF-8 validity; the root's text comes back in cp1251 so the case tables can
// compare it directly.
std::string LoadBytes(std::string bytes) {
  rtl::TStringStream stream(std::move(bytes));
  TXMLDocument doc;
  doc.LoadFromStream(stream);
  return doc.DocumentElement().Text();
}

// Returns the EXmlError message, or the marker "(no error)" when action returns normally;
// exceptions of other types are not caught and reach the test.
std::string ErrorOf(auto&& action) {
  try {
    action();
  } catch (const EXmlError& e) {
    return e.Message();
  }
  return "(no error)";
}

// Owns a fresh directory and deletes it with everything in it on destruction, so files written by
// one test never reach another.
class ScratchDir {
 public:
  ScratchDir() {
    char templ[] = "/tmp/xml_test_XXXXXX";
    // mkdtemp rewrites the trailing X's in place, so templ must be a writable array, and the
    // resulting path is copied into dir_ before templ goes out of scope.
    dir_ = mkdtemp(templ);
  }
  ~ScratchDir() { std::filesystem::remove_all(dir_); }
  // Binary mode keeps the bytes exactly as given, with no line-end translation; the full path is
  // returned for use in URLs and hrefs.
  std::string Put(const std::string& name, const std::string& text) const {
    std::ofstream(dir_ + "/" + name, std::ios::binary) << text;
    return dir_ + "/" + name;
  }
  const std::string& dir() const { return dir_; }

 private:
  std::string dir_;
};

// With doNodeAutoIndent the declaration is followed by CR LF, every LF in the output has a CR
// before it, and a nested child is indented by two spaces.
TEST(XmlSave, DeclarationThenCrLfAndEveryLineEndsInCrLf) {
  const std::string saved = SaveRoundTrip("<a>\n<b>x</b>\n<c/></a>", doNodeAutoIndent);
  EXPECT_EQ(saved.substr(0, sizeof kDeclaration - 1) + "<", std::string(kDeclaration) + "<");
  for (size_t i = 0; i < saved.size(); ++i)
    if (saved[i] == '\n') {
      // saved[i - 1] is in range because the output starts with the declaration, never with an LF.
      EXPECT_EQ(saved[i - 1], '\r') << "lone LF at " << i;
    }
  EXPECT_NE(saved.find("\r\n  <b>x</b>\r\n"), std::string::npos) << saved;
}

TEST(XmlSave, WithoutIndentTheTreeIsOneLine) {
  // With options 0 the layout newlines of the input are dropped on load and nothing is added on
  // save, so the tree is one line between the declaration line and the final CR LF.
  EXPECT_EQ(SaveRoundTrip("<a>\n  <b>x</b>\n</a>"), std::string(kDeclaration) + "<a><b>x</b></a>\r\n");
}

// SetText stores text literally: markup characters are escaped in the saved form and read back
// unchanged, and empty text leaves an empty element saved as <a/>.
TEST(XmlSetters, TextIsNeverParsedAsMarkup) {
  struct Case {
    std::string text;
    std::string saved;
  } cases[] = {
      {"A & <b>", "<a>A &amp; &lt;b&gt;</a>"},
      {"&amp;", "<a>&amp;amp;</a>"},
      {"]]>", "<a>]]&gt;</a>"},
      {"Иванов \"Ромашка\"", "<a>Иванов \"Ромашка\"</a>"},
      {"", "<a/>"},
  };
  for (const Case& c : cases) {
    TXMLDocument doc;
    // Mixed content with an element child checks that SetText replaces every existing child, not
    // just the text.
    doc.LoadFromXML("<a>old<x/></a>");
    doc.DocumentElement().SetText(c.text);
    const std::string saved = doc.SaveToXML();
    // kDeclaration decays to a pointer, so it is the std::string c.saved that makes the
    // concatenation work.
    EXPECT_EQ(saved, kDeclaration + c.saved + "\r\n") << c.text;
    TXMLDocument again;
    again.LoadFromXML(saved);
    EXPECT_EQ(again.DocumentElement().Text(), c.text);
  }
}

// Bytes below 0x20 other than tab, CR and LF are refused by both SetText and CreateCDATA; AddChild
// refuses an empty name and any name the parser's name rule rejects.
TEST(XmlSetters, ControlCharactersAndBadNamesRaise) {
  TXMLDocument doc;
  doc.LoadFromXML("<a/>");
  TXMLNode root = doc.DocumentElement();
  // The three-argument constructor keeps the embedded NUL, which a plain literal would end at.
  for (const std::string& text : {std::string("a\x01" "b"), std::string("\x1F"), std::string("x\0y", 3)}) {
    EXPECT_THROW(root.SetText(text), EXmlError);
    EXPECT_THROW(doc.CreateCDATA(text), EXmlError);
  }
  root.SetText("tab\tcr\rlf\n");  // allowed
  for (const char* name : {"", "a b", "1a", "a<b", "a&b"}) EXPECT_THROW(root.AddChild(name), EXmlError) << name;
  // A Cyrillic name passes the name check, and NodeName gives back the same cp1251 bytes it was
  // given.
  EXPECT_EQ(root.AddChild("Полис").NodeName(), "Полис");
}

// LoadFromXML converts from cp1251 itself and has libxml2 ignore the declaration, so every
// declaration here, UTF-8 included, yields the same characters.
TEST(XmlLoad, TextIsCp1251WhateverItDeclares) {
  for (const char* decl : {"", "<?xml version=\"1.0\"?>", "<?xml version=\"1.0\" encoding=\"UTF-8\"?>",
                           "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>"}) {
    TXMLDocument doc;
    doc.LoadFromXML(std::string(decl) + "<a>Ж\x98я</a>");
    EXPECT_EQ(doc.DocumentElement().Text(), "Ж\x98я") << decl;
  }
}

// LoadFromStream's order of rules: a byte order mark or a declared encoding other than cp1251 is
// handed to libxml2 as is; a cp1251 declaration, or bytes that are not valid UTF-8, are converted
// from cp1251; anything else is read as UTF-8.
TEST(XmlLoad, StreamBytesFollowMarkOrDeclarationElseUtf8ElseWindows1251) {
  struct Case {
    std::string bytes;
    std::string text;
  } cases[] = {
      {"<a>\xD0\x96</a>", "Ж"},                                                     // valid UTF-8
      {"<a>\xC6\x98\xFF</a>", "Ж\x98я"},                                         // not UTF-8
      {"\xEF\xBB\xBF<a>\xD0\x96</a>", "Ж"},                                         // byte order mark
      {"<?xml version=\"1.0\" encoding=\"windows-1251\"?><a>\xC6\x98</a>", "Ж\x98"},  // our handler
      {"<?xml version=\"1.0\" encoding=\"UTF-8\"?><a>\xD0\x96</a>", "Ж"},
      {"<?xml version=\"1.0\"?><a>\xC6</a>", "Ж"},                                    // no encoding named
      {"<?xml version='1.0' encoding='CP1251'?><a>\xC6</a>", "Ж"},
      {"<?xml version=\"1.0\" encoding=\"ISO-8859-5\"?><a>\xB6</a>", "Ж"},            // iconv's
  };
  for (const Case& c : cases) EXPECT_EQ(LoadBytes(c.bytes), c.text) << c.bytes;
}

// A processing instruction of 300 cp1251 bytes before the root must save unchanged, on its own
// line before the root, and load back to the same saved text.
TEST(XmlLoad, LongProcessingInstructionsInCp1251RoundTrip) {
  const std::string pi = "<?x" + std::string(300, '\xFA') + "?>";
  TXMLDocument doc(0);
  doc.LoadFromXML(pi + "<a>Ж</a>");
  const std::string saved = doc.SaveToXML();
  EXPECT_EQ(saved, std::string(kDeclaration) + pi + "\r\n<a>Ж</a>\r\n");
  // as_text sends the saved bytes through LoadFromXML; otherwise LoadFromStream sees the
  // windows-1251 declaration and converts them itself.
  for (bool as_text : {true, false}) {
    TXMLDocument again(0);
    rtl::TStringStream stream(saved);
    if (as_text) again.LoadFromXML(saved);
    else again.LoadFromStream(stream);
    EXPECT_EQ(again.SaveToXML(), saved);
  }
}

// A character with no cp1251 form reads as "?" through Text, yet the tree keeps the real
// character, and SaveToXML writes it as a decimal character reference.
TEST(XmlLoad, CharactersWithoutCp1251FormSurviveSaveAsReferences) {
  TXMLDocument doc;
  rtl::TStringStream in("<a>\xE4\xB8\xAD</a>");  // U+4E2D
  doc.LoadFromStream(in);
  EXPECT_EQ(doc.DocumentElement().Text(), "?");
  EXPECT_NE(doc.SaveToXML().find("<a>&#20013;</a>"), std::string::npos);
}

// Every case must raise, with error_part somewhere in the message, and the scratch file's contents
// must never appear in it; an empty error_part matches any message because find("") returns 0.
TEST(XmlLoad, HostileDocumentsRaise) {
  ScratchDir dir;
  const std::string secret = dir.Put("secret.txt", "TOPSECRET");
  struct Case {
    const char* name;
    std::string text;
    std::string error_part;
  } cases[] = {
      {"external entity", "<!DOCTYPE a [<!ENTITY e SYSTEM \"file://" + secret + "\">]><a>&e;</a>", "External resource refused"},
      {"external parameter entity", "<!DOCTYPE a [<!ENTITY % p SYSTEM \"file://" + secret + "\"> %p;]><a/>", "External resource refused"},
      {"network entity", "<!DOCTYPE a [<!ENTITY e SYSTEM \"http://127.0.0.1:9/x\">]><a>&e;</a>", "External resource refused"},
      {"billion laughs",
       "<!DOCTYPE a [<!ENTITY a0 \"lol\"><!ENTITY a1 \"&a0;&a0;&a0;&a0;&a0;&a0;&a0;&a0;&a0;&a0;\">"
       "<!ENTITY a2 \"&a1;&a1;&a1;&a1;&a1;&a1;&a1;&a1;&a1;&a1;\"><!ENTITY a3 \"&a2;&a2;&a2;&a2;&a2;&a2;&a2;&a2;&a2;&a2;\">"
       "<!ENTITY a4 \"&a3;&a3;&a3;&a3;&a3;&a3;&a3;&a3;&a3;&a3;\"><!ENTITY a5 \"&a4;&a4;&a4;&a4;&a4;&a4;&a4;&a4;&a4;&a4;\">"
       "<!ENTITY a6 \"&a5;&a5;&a5;&a5;&a5;&a5;&a5;&a5;&a5;&a5;\"><!ENTITY a7 \"&a6;&a6;&a6;&a6;&a6;&a6;&a6;&a6;&a6;&a6;\">"
       "<!ENTITY a8 \"&a7;&a7;&a7;&a7;&a7;&a7;&a7;&a7;&a7;&a7;\"><!ENTITY a9 \"&a8;&a8;&a8;&a8;&a8;&a8;&a8;&a8;&a8;&a8;\">"
       "]><a>&a9;</a>",
       ""},
      {"depth 10000", [] {
         // 10000 nested elements go past libxml2's depth limit, which stays in force because
         // XML_PARSE_HUGE is not passed.
         std::string s;
         for (int i = 0; i < 10000; ++i) s += "<d>";
         for (int i = 0; i < 10000; ++i) s += "</d>";
         return s;
       }(), "depth"},
      {"malformed", "<a>\n<b></a>", "Line: 2"},
      {"empty", "", ""},
      {"control character", "<a>&#1;</a>", ""},
  };
  for (const Case& c : cases) {
    // SaveRoundTrip covers both parsing and saving, so a case passes whichever of the two raises.
    const std::string error = ErrorOf([&] { SaveRoundTrip(c.text); });
    EXPECT_NE(error, "(no error)") << c.name;
    EXPECT_NE(error.find(c.error_part), std::string::npos) << c.name << ": " << error;
    EXPECT_EQ(error.find("TOPSECRET"), std::string::npos) << c.name;
  }
}

// A name, comment, processing instruction or CDATA section holding a character without a cp1251
// form makes SaveToXML raise, because no character reference works there.
TEST(XmlSave, WhatWindows1251CannotWriteOutsideTextIsRefused) {
  for (const char* doc : {"<\xE4\xB8\xAD/>", "<a \xE4\xB8\xAD=\"1\"/>", "<a><!--\xE4\xB8\xAD--></a>", "<?\xEF\xBB\xBFl?><a/>",
                          "<a><?pi \xE4\xB8\xAD?></a>", "<a><b><![CDATA[\xE4\xB8\xAD]]></b></a>"}) {
    TXMLDocument d(0);
    rtl::TStringStream in(doc);
    d.LoadFromStream(in);
    EXPECT_THROW(d.SaveToXML(), EXmlError) << doc;
  }
  TXMLDocument fine(0);
  // Undeclared valid UTF-8 is read as UTF-8; the same character that fails above is accepted in an
  // attribute value and saved as a reference, while the Cyrillic parts convert and save as plain
  // cp1251.
  rtl::TStringStream in("<a x=\"\xE4\xB8\xAD\"><!--\xD0\x96--><?pi \xD0\x96?><b/><![CDATA[\xD0\x96]]></a>");  // UTF-8
  fine.LoadFromStream(in);
  EXPECT_EQ(fine.SaveToXML(), std::string(kDeclaration) + "<a x=\"&#20013;\"><!--Ж--><?pi Ж?><b/><![CDATA[Ж]]></a>\r\n");
}

// Internal entities still expand although every external one is refused; the reference to 160
// reads back as the single byte 0xA0 in cp1251.
TEST(XmlLoad, InternalEntitiesWork) {
  TXMLDocument doc;
  doc.LoadFromXML("<!DOCTYPE a [<!ENTITY nbsp \"&#160;\">]><a>x&nbsp;y</a>");
  EXPECT_EQ(doc.DocumentElement().Text(), "x\xA0y");
}

// One byte over kMaxInputBytes must fail on size, with "exceeds" in the message, before the parser
// sees it.
TEST(XmlLoad, InputAboveTheCapIsRefusedUnparsed) {
  std::string big(static_cast<size_t>(kMaxInputBytes) + 1, ' ');
  EXPECT_NE(ErrorOf([&] { SaveRoundTrip(big); }).find("exceeds"), std::string::npos);
}

// LoadFromFile takes a backslash separator and a name whose case differs from the file on disk; a
// missing file raises an rtl::Exception from opening the stream.
TEST(XmlLoad, FileByWindowsStylePath) {
  ScratchDir dir;
  dir.Put("Map.xml", "<?xml version=\"1.0\" encoding=\"windows-1251\"?>\r\n<export_map>\r\n  <q/>\r\n</export_map>");
  TXMLDocument doc;
  doc.LoadFromFile(dir.dir() + "\\map.XML");
  // The indentation whitespace in the file is dropped on load, so q is the only child.
  EXPECT_EQ(doc.DocumentElement().ChildCount(), 1);
  EXPECT_EQ(doc.DocumentElement().Child(0).NodeName(), "q");
  EXPECT_THROW(doc.LoadFromFile(dir.dir() + "/missing.xml"), rtl::Exception);
}

TEST(XmlNodes, ChildrenByNameIndexAndValue) {
  TXMLDocument strict(0);
  strict.LoadFromXML("<office> <name>Н</name> <sql><![CDATA[select :policy]]></sql> </office>");
  TXMLNode office = strict.DocumentElement();
  // Whitespace between the elements is dropped on load, leaving name and sql as the only children.
  EXPECT_EQ(office.ChildCount(), 2);
  // A CDATA section stays a child of its own and is named "#cdata-section".
  EXPECT_EQ(office.Child(1).Child(0).NodeName(), "#cdata-section");
  EXPECT_EQ(office.Child(1).Child(0).Text(), "select :policy");
  EXPECT_EQ(office.ChildValue("name"), std::optional<std::string>("Н"));
  EXPECT_EQ(office.ChildValue("absent"), std::nullopt);
  EXPECT_EQ(ErrorOf([&] { office.Child("absent"); }), "Node \"absent\" not found");
  EXPECT_THROW(office.Child(5), EXmlError);

  // The default options create a missing child on Child(name), so SetText on it adds the element,
  // where the options-0 document above raises "not found".
  TXMLDocument lenient;  // creates what is asked for
  lenient.LoadFromXML("<office/>");
  lenient.DocumentElement().Child("absent").SetText("1");
  EXPECT_EQ(lenient.SaveToXML(), std::string(kDeclaration) + "<office><absent>1</absent></office>\r\n");
}

// Each CDATA body, including ones holding "]]>", must read back whole after save and load; the CR
// LF in the first body reads back as LF, since the parser turns CR LF into LF.
TEST(XmlNodes, CdataKeepsDeclarationsAndSplitsItsTerminator) {
  struct Case {
    std::string body;
    std::string read_back;
  } cases[] = {
      {"<?xml version=\"1.0\" encoding=\"windows-1251\"?>\r\n<a>&amp;</a>", "<?xml version=\"1.0\" encoding=\"windows-1251\"?>\n<a>&amp;</a>"},
      {"x]]>y]]>", "x]]>y]]>"},
      {"]]>", "]]>"},
      {"Ромашка\x98", "Ромашка\x98"},
      {"", ""},
  };
  for (const Case& c : cases) {
    TXMLDocument doc(0);
    doc.LoadFromXML("<m><body/></m>");
    // CreateCDATA leaves the node unplaced until AppendChild moves it under body.
    doc.DocumentElement().Child("body").AppendChild(doc.CreateCDATA(c.body));
    TXMLDocument again(0);
    again.LoadFromXML(doc.SaveToXML());
    EXPECT_EQ(again.DocumentElement().Child("body").Text(), c.read_back) << c.body;
  }
}

// After SetActive(false) a TXMLNode taken earlier raises on use instead of reaching the freed
// tree, and AppendChild refuses a node created by another document.
TEST(XmlNodes, InactiveDocumentRaises) {
  TXMLDocument doc;
  doc.LoadFromXML("<a/>");
  TXMLNode root = doc.DocumentElement();
  doc.SetActive(false);
  EXPECT_FALSE(doc.Active());
  EXPECT_THROW(root.Text(), EXmlError);
  EXPECT_THROW(doc.SaveToXML(), EXmlError);
  TXMLDocument other;
  other.LoadFromXML("<b/>");
  EXPECT_THROW(root.AppendChild(other.CreateCDATA("x")), EXmlError);
}

// Both documents stay alive until TransformNode returns its result string.
std::string Transform(const std::string& source, const std::string& sheet) {
  TXMLDocument src, xsl;
  src.LoadFromXML(source);
  xsl.LoadFromXML(sheet);
  return src.DocumentElement().TransformNode(xsl.DocumentElement());
}

// Wraps body in an XSLT 1.0 stylesheet element; extra_ns adds further attributes such as another
// namespace.
std::string Sheet(const std::string& body, const std::string& extra_ns = "") {
  return "<xsl:stylesheet version=\"1.0\" xmlns:xsl=\"http://www.w3.org/1999/XSL/Transform\"" + extra_ns + ">" + body +
         "</xsl:stylesheet>";
}

// Whatever encoding xsl:output names, the result is cp1251 text; a declaration, when written,
// names windows-1251, and the text method writes none.
TEST(Xslt, OutputIsCp1251AndAnyDeclarationSaysSo) {
  struct Case {
    std::string output;
    std::string expected;
  } cases[] = {
      {"<xsl:output encoding=\"UTF-8\"/>", "<?xml version=\"1.0\" encoding=\"windows-1251\"?>\n<doc>Полис</doc>\n"},
      {"", "<?xml version=\"1.0\" encoding=\"windows-1251\"?>\n<doc>Полис</doc>\n"},
      {"<xsl:output omit-xml-declaration=\"yes\"/>", "<doc>Полис</doc>\n"},
      {"<xsl:output method=\"text\" encoding=\"UTF-8\"/>", "Полис"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Transform("<office><name>Полис</name></office>",
                        Sheet(c.output + "<xsl:template match=\"/\"><doc><xsl:value-of select=\"office/name\"/></doc></xsl:template>")),
              c.expected)
        << c.output;
  }
}

// A plain xsl:message only reports and the transform succeeds; terminate="yes" and an unknown xsl
// element both raise.
TEST(Xslt, MessagesReportAndOnlyTerminateStops) {
  EXPECT_EQ(Transform("<a/>", Sheet("<xsl:output omit-xml-declaration=\"yes\"/><xsl:template match=\"/\">"
                                    "<xsl:message>note</xsl:message><r/></xsl:template>")),
            "<r/>\n");
  EXPECT_THROW(Transform("<a/>", Sheet("<xsl:template match=\"/\"><xsl:message terminate=\"yes\">stop</xsl:message>"
                                       "<r/></xsl:template>")),
               EXmlError);
  EXPECT_THROW(Transform("<a/>", "<xsl:stylesheet version=\"1.0\" xmlns:xsl=\"http://www.w3.org/1999/XSL/Transform\">"
                                 "<xsl:template match=\"/\"><xsl:bogus/></xsl:template></xsl:stylesheet>"),
               EXmlError);
}

// Each way a style sheet could read or write files, plus endless recursion, must raise; the result
// must hold none of the secret text and no file may have been written.
TEST(Xslt, StyleSheetsReachNothingOutside) {
  ScratchDir dir;
  const std::string secret = dir.Put("secret.xml", "<s>TOPSECRET</s>");
  const std::string included = dir.Put("inc.xsl", Sheet("<xsl:template name=\"t\">TOPSECRET</xsl:template>"));
  const std::string written = dir.dir() + "/written.xml";
  struct Case {
    const char* name;
    std::string sheet;
  } cases[] = {
      {"document()", Sheet("<xsl:template match=\"/\"><r><xsl:value-of select=\"document('file://" + secret + "')\"/></r></xsl:template>")},
      {"document() relative", Sheet("<xsl:template match=\"/\"><r><xsl:value-of select=\"document('" + secret + "')\"/></r></xsl:template>")},
      {"xsl:include", Sheet("<xsl:include href=\"file://" + included + "\"/><xsl:template match=\"/\"><r><xsl:call-template name=\"t\"/></r></xsl:template>")},
      {"xsl:import", Sheet("<xsl:import href=\"" + included + "\"/><xsl:template match=\"/\"><r/></xsl:template>")},
      {"exsl:document", Sheet("<xsl:template match=\"/\"><exsl:document href=\"" + written + "\"><w>1</w></exsl:document><r/></xsl:template>",
                              " xmlns:exsl=\"http://exslt.org/common\" extension-element-prefixes=\"exsl\"")},
      {"xsl:document", Sheet("<xsl:template match=\"/\"><xsl:document href=\"" + written + "\"><w>1</w></xsl:document><r/></xsl:template>")},
      {"endless recursion", Sheet("<xsl:template name=\"r\"><xsl:call-template name=\"r\"/></xsl:template>"
                                  "<xsl:template match=\"/\"><xsl:call-template name=\"r\"/></xsl:template>")},
  };
  for (const Case& c : cases) {
    std::string result;
    const std::string error = ErrorOf([&] { result = Transform("<a/>", c.sheet); });
    EXPECT_NE(error, "(no error)") << c.name << " gave " << result;
    EXPECT_EQ(result.find("TOPSECRET"), std::string::npos) << c.name;
    EXPECT_FALSE(std::filesystem::exists(written)) << c.name;
  }
}

}  // namespace
}  // namespace xml
