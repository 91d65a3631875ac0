#include "exchange/document.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>

#include "exchange/message_xml.h"
#include "exchange/transport.h"
#include "platform/rtl/exceptions.h"
#include "exchange_support.h"

namespace exchange {
namespace {

using testing::Hex;
using testing::Python;
using testing::ScratchTemp;

constexpr char kDeclaration[] = "<?xml version=\"1.0\" encoding=\"windows-1251\"?>\r\n";
constexpr char kMessageGuid[] = "11111111-2222-3333-4444-555555555555";

// Remembers what it was given and answers as told.
class RecordingTransport : public TTransport {
 public:
  bool Send(rtl::TStream& stream, std::string_view address, std::string_view file_name,
            std::string_view password) override {
    std::string bytes(static_cast<size_t>(stream.Size()), '\0');
    stream.SetPosition(0);
    stream.ReadBuffer(bytes.data(), stream.Size());
    calls.push_back({bytes, std::string(address), std::string(file_name), std::string(password)});
    if (raise) throw rtl::Exception("transport broke");
    return answer;
  }
  std::unique_ptr<TStreamList> Receive(std::string_view, std::string_view, std::string_view) override { return nullptr; }
  void DeleteReceived(rtl::TStream&) override {}

  struct Call {
    std::string xml, address, key, password;
  };
  std::vector<Call> calls;
  bool answer = true;
  bool raise = false;
};

TDocument* NewDocument(const std::string& guid, std::optional<std::string> body, const std::string& address = "a@x") {
  auto* d = new TDocument;
  d->Guid = guid;
  if (body) d->Body = std::make_unique<rtl::TStringStream>(*body);
  d->Address = address;
  return d;
}

struct Fixture {
  RecordingTransport transport;
  TDocumentMessage message;
  std::vector<std::string> events;

  Fixture() {
    message.Guid = kMessageGuid;
    message.Transport = &transport;
    message.Credentials = [] { return TExchangeCredentials{"exchange.key", "pw"}; };
    message.OnBeforeSend = [this](TDocumentMessage& m) { events.push_back("before " + std::to_string(m.Status)); };
    message.OnAfterSend = [this](TDocumentMessage& m) { events.push_back("after " + std::to_string(m.Status)); };
  }
};

std::string Document(const std::string& guid, const std::string& body) {
  return "<document><document-id>" + guid + "</document-id><type>0</type><body><![CDATA[" + body + "]]></body></document>";
}

std::string Message(const std::string& documents) {
  return kDeclaration + std::string("<message><message-id>") + kMessageGuid + "</message-id><documents>" + documents +
         "</documents></message>\r\n";
}

TEST(DocumentMessage, ExactBytes) {
  const std::string policy = "<?xml version=\"1.0\" encoding=\"windows-1251\"?>\r\n<office><name>Ромашка & Ко</name></office>\r\n";
  struct Case {
    const char* name;
    std::vector<std::optional<std::string>> bodies;
    std::string expected;
  } cases[] = {
      {"one document with its own declaration", {policy}, Message(Document("D1", policy))},
      {"two documents in order", {std::string("first"), std::string("второй")},
       Message(Document("D1", "first") + Document("D2", "второй"))},
      {"terminator in the body", {std::string("a]]>b")}, Message(Document("D1", "a]]]]><![CDATA[>b"))},
      {"no body", {std::nullopt}, Message(Document("D1", ""))},
  };
  for (const Case& c : cases) {
    Fixture f;
    for (size_t i = 0; i < c.bodies.size(); ++i) f.message.Add(NewDocument("D" + std::to_string(i + 1), c.bodies[i]));
    f.message.Send();
    ASSERT_EQ(f.transport.calls.size(), 1u) << c.name;
    EXPECT_EQ(f.transport.calls[0].xml, c.expected) << c.name;
    EXPECT_EQ(f.transport.calls[0].address, "a@x");
    EXPECT_EQ(f.transport.calls[0].key, "exchange.key");
    EXPECT_EQ(f.transport.calls[0].password, "pw");
    EXPECT_EQ(f.events, (std::vector<std::string>{"before 0", "after 1"})) << c.name;
  }
}

TEST(DocumentMessage, BodiesComeBackThroughPythonAndOurReader) {
  ScratchTemp temp;
  const std::vector<std::string> bodies = {
      "<?xml version=\"1.0\" encoding=\"windows-1251\"?>\n<office>Полис № 5</office>\n", "x]]>y]]>z", "Ёлка &amp; <", ""};
  Fixture f;
  for (size_t i = 0; i < bodies.size(); ++i) f.message.Add(NewDocument("D" + std::to_string(i), bodies[i]));
  f.message.Send();
  const std::string xml = f.transport.calls.at(0).xml;

  const TExchangeMessage read = ReadExchangeMessage(xml);
  EXPECT_EQ(read.MessageId, kMessageGuid);
  ASSERT_EQ(read.Documents.size(), bodies.size());
  std::string expected;
  for (size_t i = 0; i < bodies.size(); ++i) {
    EXPECT_EQ(read.Documents[i].Body, bodies[i]);
    EXPECT_EQ(read.Documents[i].DocumentId, "D" + std::to_string(i));
    EXPECT_EQ(read.Documents[i].Type, 0);
    expected += Hex(bodies[i]) + "\n";
  }
  const std::string file = temp.Put("message.xml", xml);
  EXPECT_EQ(Python("import sys, xml.etree.ElementTree as ET\n"
                   "for b in ET.parse(sys.argv[1]).getroot().iter('body'):\n"
                   "  print((b.text or '').encode('cp1251').hex())\n",
                   {file}),
            expected);
}

TEST(DocumentMessage, NoDocumentsDoesNothingAtAll) {
  Fixture f;
  f.message.Transport = nullptr;
  f.message.Credentials = nullptr;
  f.message.Send();
  EXPECT_TRUE(f.events.empty());
  EXPECT_EQ(f.message.Status, stReadyToSend);
}

TEST(DocumentMessage, TransportAnswersFalseOrRaises) {
  {
    Fixture f;
    f.transport.answer = false;
    f.message.Add(NewDocument("D1", std::string("x")));
    f.message.Add(NewDocument("D2", std::string("y")));
    f.message.Send();
    EXPECT_EQ(f.events, (std::vector<std::string>{"before 0", "after 3"}));
    for (TDocument* d : f.message.Documents) EXPECT_EQ(d->Status, stError);
  }
  {
    Fixture f;
    f.transport.raise = true;
    f.message.Add(NewDocument("D1", std::string("x")));
    try {
      f.message.Send();
      ADD_FAILURE() << "no error";
    } catch (const rtl::Exception& e) {
      EXPECT_EQ(e.Message(), "transport broke");
    }
    EXPECT_EQ(f.events, (std::vector<std::string>{"before 0", "after 3"}));
    EXPECT_EQ(f.message.Documents[0]->Status, stError);
  }
}

TEST(DocumentMessage, RefusalsComeBeforeAnythingIsQueued) {
  struct Case {
    const char* name;
    std::function<void(Fixture&)> setup;
    std::string error;
  } cases[] = {
      {"no transport", [](Fixture& f) { f.message.Transport = nullptr; }, kNoTransportText},
      {"no credentials", [](Fixture& f) { f.message.Credentials = nullptr; }, kNoExchangeSettingsText},
      {"credentials never given",
       [](Fixture& f) { f.message.Credentials = TDocumentMessage().Credentials; }, kNoExchangeSettingsText},
      {"mixed addresses", [](Fixture& f) { f.message.Add(NewDocument("D2", std::string("y"), "b@x")); },
       kMixedAddressesText},
      {"key with a path", [](Fixture& f) { f.message.Credentials = [] { return TExchangeCredentials{"../key", ""}; }; },
       "Недопустимое имя файла вложения \"../key\""},
      {"empty key", [](Fixture& f) { f.message.Credentials = [] { return TExchangeCredentials{"", ""}; }; },
       "Недопустимое имя файла вложения \"\""},
  };
  for (const Case& c : cases) {
    Fixture f;
    f.message.Add(NewDocument("D1", std::string("x")));
    c.setup(f);
    try {
      f.message.Send();
      ADD_FAILURE() << c.name << ": no error";
    } catch (const rtl::Exception& e) {
      EXPECT_EQ(e.Message(), c.error) << c.name;
    }
    EXPECT_TRUE(f.events.empty()) << c.name;
    EXPECT_TRUE(f.transport.calls.empty()) << c.name;
  }
}

TEST(DocumentMessage, ABodyXmlCannotCarryIsAnErrorRecordedAsSuch) {
  Fixture f;
  f.message.Add(NewDocument("D1", std::string("bell\x07")));
  EXPECT_THROW(f.message.Send(), rtl::Exception);
  EXPECT_EQ(f.events, (std::vector<std::string>{"before 0", "after 3"}));
  EXPECT_TRUE(f.transport.calls.empty());
}

TEST(Documents, NewObjectsAndCaptions) {
  TDocument a, b;
  EXPECT_EQ(a.Guid.size(), 36u);
  EXPECT_NE(a.Guid, b.Guid);
  EXPECT_EQ(a.Guid.find_first_not_of("0123456789ABCDEF-"), std::string::npos);
  EXPECT_TRUE(a.IsEmpty());
  EXPECT_EQ(a.Status, stReadyToSend);
  EXPECT_EQ(a.DocType, dtPolicy);
  EXPECT_STREQ(DocumentStatusCaptions[stReadyToSend], "Готов к отправке");
  EXPECT_STREQ(DocumentStatusCaptions[stError], "Ошибка");
  EXPECT_STREQ(DocumentTypeCaptions[dtUnknown], "Неизвестный");
  TDocumentMessage m;
  EXPECT_TRUE(m.OwnsDocuments);
  m.Add(new TDocument);  // freed with the message
}

TEST(MessageXml, ReaderRefusesWhatIsNoMessage) {
  for (const char* text : {"", "<other/>", "<message><documents/></message>", "<message><message-id/></message>",
                           "<message><message-id/><documents><document><document-id/><type>x</type><body/></document></documents></message>",
                           "<message><message-id/><documents><document><type>1</type><body/></document></documents></message>"})
    EXPECT_THROW(ReadExchangeMessage(text), rtl::Exception) << text;
}

}  // namespace
}  // namespace exchange
