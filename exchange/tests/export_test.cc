// The policy export over the sample database: the map reader's refusals,
// parameters, the text form of every column type, limits, a failing query
// and the sample map's document.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "exchange/export_map.h"
#include "exchange/salesline_exchange.h"
#include "platform/db/sql.h"
#include "platform/db/tests/testdb.h"
#include "platform/rtl/dates.h"
#include "platform/xml/xml_document.h"

namespace exchange {
namespace {

namespace fs = std::filesystem;

// Reads the whole file as raw bytes; a file that cannot be opened gives an empty string, because
// the stream iterator then starts at its end.
std::string Read(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// A map of one top-level query; extra is put after it inside export_map.
std::string OneQueryMap(const std::string& sql, const std::string& fields, const std::string& extra = "") {
  // The SQL sits in a CDATA section, so quotes, colons and comparison signs in it need no
  // escaping; the query's output element is rows and each row element is row.
  return "<export_map><q><name>rows</name><sql><![CDATA[" + sql + "]]></sql><item_name>row</item_name>"
         "<fields_map>" + fields + "</fields_map></q>" + extra + "</export_map>";
}

// One fields_map entry: node names the element written to the output, and name names the result
// column whose value it takes.
std::string Field(const std::string& node, const std::string& column) {
  return "<field><node>" + node + "</node><name>" + column + "</name></field>";
}

// Fixture over the sample database that adds the EXPORT_TYPES table with three rows covering every
// column type, and collects the export module's log lines.
class ExportTest : public db::testing::DbTest {
 protected:
  void SetUp() override {
    DbTest::SetUp();
    // made_in remembers which database already has the table, so the create runs once per sample
    // database path instead of failing on a second create.
    static std::string made_in;
    if (made_in != db::testing::SampleDatabasePath()) {
      MakeFixtureTable();
      made_in = db::testing::SampleDatabasePath();
    }
  }

  // The DDL is committed in its own transaction before the inserts start, because the inserts need
  // the table to exist.
  void MakeFixtureTable() {
    db::TIBTransaction tr(&database_);
    tr.StartTransaction();
    database_.ExecuteImmediate(tr,
                               "create table EXPORT_TYPES (ID integer, DBL double precision, FLT float, "
                               "N2 numeric(15,2), N6 numeric(18,6), SI smallint, BI bigint, S varchar(64), "
                               "C char(4), B blob sub_type text, D date, T time, TS timestamp)");
    tr.Commit();
    tr.StartTransaction();
    db::TIBSQL ins(&database_, &tr);
    ins.SetSQL("insert into EXPORT_TYPES values (:ID, :DBL, :FLT, :N2, :N6, :SI, :BI, :S, :C, :B, :D, :T, :TS)");
    // Row 1 holds ordinary values. Row 2 is NULL in every column but ID. Row 3 holds rounding edge
    // values, a control byte and another odd byte in S, and an empty text blob.
    const char* rows[][13] = {
        {"1", "1234.5", "0.125", "1234.5", "1.2345675", "7", "9000000000", "& < > \" ё №", "ab", "Текст",
         "12.12.2024", "9:05:07", "12.12.2024 13:45:00"},
        {"2", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
         nullptr},
        {"3", "1.005", "-0.001", "-0.1", "0.00005", "-3", "0", "a\x01" "b\x98" "c", "x", "", "01.01.2000",
         "0:00:00", "01.01.2000 00:00:00"},
    };
    for (const auto& row : rows) {
      for (int i = 0; i < 13; ++i) {
        // A null pointer in the table becomes a cleared (NULL) parameter rather than an empty
        // string.
        if (row[i])
          ins.Params()[i].SetAsString(row[i]);
        else
          ins.Params()[i].Clear();
      }
      ins.ExecQuery();
    }
    tr.Commit();
  }

  // The export of a map given as text, with the module's log lines.
  std::string Export(const std::string& map_text, int policy = 1) {
    // Each call builds a fresh module, so log_ gathers lines from every call in one test while no
    // module state carries over.
    TdmSalesLineExchange module(database_);
    module.Settings.Office = office_;
    module.Log = [this](const std::string& line) { log_.push_back(line); };
    rtl::TStringStream stream;
    // policy is the number bound to :policy in the first query.
    module.ExportOffice(ReadExportMap(map_text), stream, policy);
    return stream.DataString();
  }

  // The texts of every element named `name`, in document order.
  static std::vector<std::string> Texts(const std::string& xml_text, const std::string& path) {
    xml::TXMLDocument doc(0);
    doc.LoadFromXML(xml_text);
    std::vector<std::string> out;
    // Matches element names at any depth; nodes whose names start with '#' (text, comments) are
    // never descended into.
    std::function<void(xml::TXMLNode)> walk = [&](xml::TXMLNode n) {
      for (int i = 0; i < n.ChildCount(); ++i) {
        xml::TXMLNode c = n.Child(i);
        if (c.NodeName() == path) out.push_back(c.Text());
        if (!c.NodeName().starts_with('#')) walk(c);
      }
    };
    walk(doc.DocumentElement());
    return out;
  }

  // An office name with an ampersand and angle brackets, so both the escaping of the name element
  // and its use as a parameter are checked.
  std::string office_ = "Офис & <Центр>";
  std::vector<std::string> log_;
};

TEST_F(ExportTest, ColumnTextsByType) {
  const std::string map = OneQueryMap(
      "select * from EXPORT_TYPES order by ID",
      Field("dbl", "DBL") + Field("flt", "FLT") + Field("n2", "N2") + Field("n6", "N6") + Field("si", "SI") +
          Field("bi", "BI") + Field("s", "S") + Field("c", "C") + Field("b", "B") + Field("d", "D") +
          Field("t", "T") + Field("ts", "TS"));
  // Worked expectations: doubles and floats get two decimals (1.005 gives 1.01, 0.125 gives 0.13,
  // -0.001 gives 0.00). numeric(18,6) gets four (1.2345675 is stored as 1.234568 and reads 1.2346;
  // 0.00005 reads 0.0001). numeric(15,2) keeps its shortest form. A midnight timestamp loses its
  // time. In S, the control byte and the odd byte each become a space.
  const std::string out = Export(map);
  struct Case {
    const char* node;
    std::vector<std::string> texts;  // rows 1, 2 (all NULL), 3
  } cases[] = {
      {"dbl", {"1234.50", "", "1.01"}},
      {"flt", {"0.13", "", "0.00"}},
      {"n2", {"1234.5", "", "-0.1"}},
      {"n6", {"1.2346", "", "0.0001"}},
      {"si", {"7", "", "-3"}},
      {"bi", {"9000000000", "", "0"}},
      {"s", {"& < > \" ё №", "", "a b c"}},
      {"c", {"ab  ", "", "x   "}},  // fixed width, as stored
      {"b", {"Текст", "", ""}},
      {"d", {"12.12.2024", "", "01.01.2000"}},
      {"t", {"9:05:07", "", "0:00:00"}},
      {"ts", {"12.12.2024 13:45:00", "", "01.01.2000"}},
  };
  for (const Case& c : cases) EXPECT_EQ(Texts(out, c.node), c.texts) << c.node;
  EXPECT_NE(out.find("&amp; &lt; &gt;"), std::string::npos) << "escaped as text";
  // Cleaning S in row 3 logs one line naming the column; the NULL row and the other columns log
  // nothing.
  ASSERT_EQ(log_.size(), 1u) << "one line for the cleaned column";
  EXPECT_NE(log_[0].find("column S"), std::string::npos) << log_[0];
}

TEST_F(ExportTest, DocumentHeadAndEmptyQuery) {
  // No row has ID < 0, so the query element is written empty, as <rows/>.
  const std::string out = Export(OneQueryMap("select ID from EXPORT_TYPES where ID < 0", Field("id", "ID")));
  // The creation date comes from the clock, so it is recomputed here; a run that crosses midnight
  // would differ.
  const std::string date = rtl::DateToStr(rtl::Now());
  // The head is a windows-1251 declaration with CRLF line ends and two-space indents, and the
  // office name inside it is escaped.
  EXPECT_EQ(out,
            "<?xml version=\"1.0\" encoding=\"windows-1251\"?>\r\n<office>\r\n  <name>Офис &amp; &lt;Центр&gt;</name>"
            "\r\n  <creation-date>" + date + "</creation-date>\r\n  <rows/>\r\n</office>\r\n");
}

// Parameters: "policy" exactly in the first query takes the number; every
// other name reads the output parent's child of its lower-case name.
TEST_F(ExportTest, Parameters) {
  struct Case {
    const char* name;
    std::string map;
    std::vector<std::string> ids;
  } cases[] = {
      {"policy bound", OneQueryMap("select NUM as ID from POLICIES where NUM = :policy", Field("id", "ID")), {"1"}},
      {"policy in a literal and a comment",
       OneQueryMap("select NUM as ID from POLICIES /* :policy */ where NUM = :policy and ':policy' <> ''",
                   Field("id", "ID")),
       {"1"}},
      {"policy_id is another parameter",
       OneQueryMap("select NUM as ID from POLICIES where :policy_id is null and NUM = :policy", Field("id", "ID")),
       {"1"}},
      {"upper case stays null",
       OneQueryMap("select NUM as ID from POLICIES where :POLICY is null order by NUM", Field("id", "ID")),
       {"1", "2"}},
      {"second query gets no policy",
       OneQueryMap("select 0 as ID from RDB$DATABASE", Field("id", "ID"),
                   "<q2><name>more</name><sql><![CDATA[select 9 as ID from RDB$DATABASE where :policy is null]]>"
                   "</sql><item_name>row</item_name><fields_map>" + Field("id", "ID") + "</fields_map></q2>"),
       {"0", "9"}},
      {"office child by lower-case name",
       OneQueryMap("select cast(:NAME as varchar(40)) as ID from RDB$DATABASE", Field("id", "ID")),
       {"Офис & <Центр>"}},
  };
  // Worked cases: :POLICY is not exactly policy, so it reads the office child named policy, finds
  // none and stays null, which lets both policies through. :NAME reads the office's name child, so
  // the office text comes back. q2 gets no number, so its :policy is null and it yields 9.
  for (const Case& c : cases) EXPECT_EQ(Texts(Export(c.map), "id"), c.ids) << c.name;
}

TEST_F(ExportTest, NestedQueriesReadFieldsBeforeThem) {
  // Builds a nested query whose single parameter names a field of the enclosing row.
  auto nested = [](const std::string& param) {
    return "<query><name>sub</name><sql><![CDATA[select cast(:" + param +
           " as varchar(40)) as V from RDB$DATABASE]]></sql><item_name>x</item_name><fields_map>" +
           Field("v", "V") + "</fields_map></query>";
  };
  // Keyed by a float and a date field: the texts come back as written.
  std::string out = Export(OneQueryMap("select DBL, D from EXPORT_TYPES where ID = 1",
                                       Field("dbl", "DBL") + Field("d", "D") + nested("dbl") + nested("d")));
  // The parameter takes the field's text as written in the output, so the float comes back as
  // 1234.50 and the date as 12.12.2024.
  EXPECT_EQ(Texts(out, "v"), (std::vector<std::string>{"1234.50", "12.12.2024"}));
  // Before the field it names, the parameter is null.
  out = Export(OneQueryMap("select DBL from EXPORT_TYPES where ID = 1", nested("dbl") + Field("dbl", "DBL")));
  // A nested query sees only fields written before it; here dbl comes after, so the cast yields
  // NULL and an empty element.
  EXPECT_EQ(Texts(out, "v"), (std::vector<std::string>{""}));
  // Bound in the engine's type: a date and a number compare as such.
  out = Export(OneQueryMap(
      "select ID, D, DBL from EXPORT_TYPES where ID = 1", Field("d", "D") + Field("dbl", "DBL") +
      "<query><name>sub</name><sql><![CDATA[select ID as V from EXPORT_TYPES where D = :d and DBL = :dbl]]>"
      "</sql><item_name>x</item_name><fields_map>" + Field("v", "V") + "</fields_map></query>"));
  // Row 1 is found by comparing D and DBL with :d and :dbl, so both parameters must bind to values
  // equal to the stored date and double.
  EXPECT_EQ(Texts(out, "v"), (std::vector<std::string>{"1"}));
}

TEST_F(ExportTest, MapsRefused) {
  struct Case {
    const char* name;
    std::string map;
    const char* error;
  } cases[] = {
      {"not XML", "<export_map><q>", ""},
      {"other root", "<maps/>", "export_map"},
      {"no query", "<export_map><!-- nothing --></export_map>", "no query"},
      {"no sql", "<export_map><q><name>a</name><item_name>b</item_name></q></export_map>", "sql"},
      {"bad query name", "<export_map><q><name>1bad</name><sql>select 1 from RDB$DATABASE</sql><item_name>r</item_name></q>"
       "</export_map>",
       "not a valid element name"},
      {"bad field node", OneQueryMap("select 1 as ID from RDB$DATABASE", Field("a b", "ID")), "a b"},
      {"undeclared prefix", OneQueryMap("select 1 as ID from RDB$DATABASE", Field("x:id", "ID")), "x:id"},
      {"empty item name", "<export_map><q><name>a</name><sql>select 1 from RDB$DATABASE</sql><item_name/></q>"
                          "</export_map>", "not a valid element name"},
  };
  // Every map must make ReadExportMap throw; the "not XML" case expects an empty substring, so any
  // message passes and only the throw itself is checked.
  for (const Case& c : cases) {
    try {
      ReadExportMap(c.map);
      ADD_FAILURE() << c.name << ": read";
    } catch (const rtl::Exception& e) {
      EXPECT_NE(std::string(e.what()).find(c.error), std::string::npos) << c.name << ": " << e.what();
    }
  }
}

TEST_F(ExportTest, CommentFirstAndOtherChildrenAreSkipped) {
  // A comment comes before the query, and a comment, bare text and an unknown element sit inside
  // fields_map; only the field produces output.
  const std::string map =
      "<export_map><!-- the policy -->\n<q><name>rows</name><sql>select 5 as ID from RDB$DATABASE</sql>"
      "<item_name>row</item_name><fields_map><!-- c -->text" + Field("id", "ID") + "<other/></fields_map></q>"
      "</export_map>";
  EXPECT_EQ(Texts(Export(map), "id"), (std::vector<std::string>{"5"}));
}

TEST_F(ExportTest, NestingLimit) {
  // nest(levels) wraps the top query around levels - 1 nested queries, each named n, with the id
  // field innermost, so the output holds levels elements named n.
  auto nest = [](int levels) {
    std::string q = "<query><name>n</name><sql>select 1 as ID from RDB$DATABASE</sql><item_name>r</item_name>"
                    "<fields_map>";
    std::string map;
    for (int i = 1; i < levels; ++i) map += q;
    std::string inner = "<field><node>id</node><name>ID</name></field>";
    for (int i = 1; i < levels; ++i) inner += "</fields_map></query>";
    return "<export_map><q><name>n</name><sql>select 1 as ID from RDB$DATABASE</sql><item_name>r</item_name>"
           "<fields_map>" + map + inner + "</fields_map></q></export_map>";
  };
  // Exactly kMaxMapDepth levels export; one level more is refused when the map is read, not during
  // the export.
  EXPECT_EQ(Texts(Export(nest(kMaxMapDepth)), "n").size(), static_cast<size_t>(kMaxMapDepth));
  try {
    ReadExportMap(nest(kMaxMapDepth + 1));
    ADD_FAILURE() << "read";
  } catch (const rtl::Exception& e) {
    // The refusal message is expected to contain the figure 16.
    EXPECT_NE(std::string(e.what()).find("16"), std::string::npos) << e.what();
  }
}

TEST_F(ExportTest, ElementLimit) {
  // Each row writes two elements; the cross join has millions of rows.
  const std::string map = OneQueryMap("select a.RDB$TYPE as ID from RDB$TYPES a, RDB$TYPES b, RDB$TYPES c",
                                      Field("id", "ID"));
  // The element limit throws mid-export, and the stream must still be empty afterwards, so no
  // partial document reaches it.
  rtl::TStringStream stream;
  TdmSalesLineExchange module(database_);
  try {
    module.ExportOffice(ReadExportMap(map), stream, 1);
    ADD_FAILURE() << "exported";
  } catch (const rtl::Exception& e) {
    EXPECT_NE(std::string(e.what()).find("200000"), std::string::npos) << e.what();
  }
  EXPECT_EQ(stream.Size(), 0);
}

TEST_F(ExportTest, DatabaseErrorMidwayLeavesStreamAndNoTransaction) {
  // Rows 1 and 2 divide fine and row 3 divides by zero, so the query fails after rows have already
  // been fetched.
  const std::string map = OneQueryMap(
      "select ID, 1 / (ID - 3) as Q from EXPORT_TYPES order by ID", Field("id", "ID") + Field("q", "Q"));
  // The stream starts with "kept" and is positioned at its end; after the failure its content must
  // be unchanged, so nothing was appended.
  rtl::TStringStream stream("kept");
  stream.Seek(0, rtl::soEnd);
  TdmSalesLineExchange module(database_);
  EXPECT_THROW(module.ExportOffice(ReadExportMap(map), stream, 1), rtl::Exception);
  EXPECT_EQ(stream.DataString(), "kept");
  // No transaction of the export is left: the fixture table can be dropped.
  db::TIBTransaction tr(&database_);
  tr.StartTransaction();
  database_.ExecuteImmediate(tr, "create table EXPORT_PROBE (X integer)");
  tr.Commit();
  tr.StartTransaction();
  database_.ExecuteImmediate(tr, "drop table EXPORT_PROBE");
  tr.Commit();
}

TEST_F(ExportTest, SampleMapGolden) {
  // The sample map is read from the source tree's db/exchange directory through
  // settings.SchemaDir.
  const std::string schema = db::testing::SourceDir() + "/db/exchange";
  TExchangeSettings settings;
  settings.Office = "Офис на Тверской";
  settings.SchemaDir = schema;
  std::vector<std::string> log;
  std::string out = PolicyAsXML(database_, settings, 1, [&](const std::string& l) { log.push_back(l); });
  const std::string date = rtl::DateToStr(rtl::Now());
  // The creation date is replaced by the word DATE so the output can be compared with the golden
  // file.
  const size_t at = out.find(date);
  ASSERT_NE(at, std::string::npos) << out;
  out.replace(at, date.size(), "DATE");
  const std::string golden_path = db::testing::SourceDir() + "/exchange/tests/golden/policy1.xml";
  // The golden file carries a declaration that StripDeclaration removes before the comparison; the
  // sample map logs nothing.
  EXPECT_EQ(out, StripDeclaration(Read(golden_path)));
  EXPECT_TRUE(log.empty());

  // A missing map: empty text and one log line naming the cause.
  settings.SchemaDir = db::testing::TempDir() + "/no-such-dir";
  // With the map directory missing, PolicyAsXML returns empty text instead of throwing and adds
  // one log line.
  EXPECT_EQ(PolicyAsXML(database_, settings, 1, [&](const std::string& l) { log.push_back(l); }), "");
  ASSERT_EQ(log.size(), 1u);
  EXPECT_TRUE(log[0].starts_with("PolicyAsXML: ")) << log[0];
}

TEST(StripDeclarationTest, Table) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"<?xml version=\"1.0\"?>\r\n<office/>", "<office/>"},
      {"<?xml version=\"1.0\"?>\n<office/>", "<office/>"},
      {"<?xml version=\"1.0\"?><office/>", "<office/>"},
      {"<office/>", "<office/>"},
      {"<?xml version", "<?xml version"},
      {"", ""},
  };
  // The declaration is removed together with one following CRLF or LF; an unterminated
  // declaration, and text without one, come back unchanged.
  for (const Case& c : cases) EXPECT_EQ(StripDeclaration(c.in), c.out) << c.in;
}

}  // namespace
}  // namespace exchange
