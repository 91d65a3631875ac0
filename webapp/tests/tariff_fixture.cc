/*
 * Seeds the sample database with tariff rules, conditions and questionnaires, and gives the tariff
 * tests helpers to read and change that data. Each helper opens its own Connection, works in one
 * transaction and commits, so a helper sees what earlier helpers and the module under test have
 * committed. TariffModuleTest::SetUp seeds the rows, writes registry settings that point the
 * module at the same database, wires the connection to those settings and the logger to a
 * temporary file, and empties CALCULATION_LOG. RawLog and LogLines then read what the module
 * logged, and NewModule builds the module on that connection and logger.
 */
#include "webapp/tests/tariff_fixture.h"

#include <fstream>
#include <sstream>

#include "platform/db/database.h"
#include "platform/db/sql.h"
#include "platform/db/tests/testdb.h"
#include "platform/db/transaction.h"
#include "platform/rtl/formatsettings.h"
#include "webapp/tests/log_entries_support.h"

namespace webapp::testing {
namespace {

// Run in this order in one transaction. Parameter 5 is added here, while parameters and conditions
// numbered below 1000, which company 20 uses, are not inserted here. Company 17's XSCRIPT is an
// empty string where the others are NULL. Questionnaire 103 embeds CR LF followed by text shaped
// like a log entry, 102 has a NULL GUID, and 101 answers with a decimal comma.
const char* const kRows[] = {
    "INSERT INTO PARAMETERS (UI, P_NAME, VAR_TYPE, GUID) VALUES (5, 'Пробег', 0, 'P5')",
    "INSERT INTO COMPANY (UI, NAME, XSCRIPT) VALUES (10, 'Нет подходящего правила', NULL)",
    "INSERT INTO COMPANY (UI, NAME, XSCRIPT) VALUES (11, 'Равные правила', NULL)",
    "INSERT INTO COMPANY (UI, NAME, XSCRIPT) VALUES (13, 'Нулевой тариф', NULL)",
    "INSERT INTO COMPANY (UI, NAME, XSCRIPT) VALUES (14, 'Кавычка и запятые', NULL)",
    "INSERT INTO COMPANY (UI, NAME, XSCRIPT) VALUES (15, 'Ошибка в правиле', NULL)",
    "INSERT INTO COMPANY (UI, NAME, XSCRIPT) VALUES (16, 'Правило без условий', NULL)",
    "INSERT INTO COMPANY (UI, NAME, XSCRIPT) VALUES (17, 'Пустой сценарий', '')",
    // Conditions.
    "INSERT INTO PARAM_VALUES VALUES (1001, 4, 0, 'Казань', 'C1001')",
    "INSERT INTO PARAM_VALUES VALUES (1101, 1, 6, '18-65', 'C1101')",
    "INSERT INTO PARAM_VALUES VALUES (1102, 4, 0, 'Москва', 'C1102')",
    "INSERT INTO PARAM_VALUES VALUES (1103, 3, 6, '1,3,5', 'C1103')",
    "INSERT INTO PARAM_VALUES VALUES (1104, 1, 3, '40', 'C1104')",
    "INSERT INTO PARAM_VALUES VALUES (1401, 4, 0, 'Д''Артаньян', 'C1401')",
    "INSERT INTO PARAM_VALUES VALUES (1402, 2, 6, '100,5-130,75', 'C1402')",
    "INSERT INTO PARAM_VALUES VALUES (1403, 2, 2, '120.2', 'C1403')",
    "INSERT INTO PARAM_VALUES VALUES (1404, 3, 0, '5', 'C1404')",
    "INSERT INTO PARAM_VALUES VALUES (1405, 1, 4, '70', 'C1405')",
    "INSERT INTO PARAM_VALUES VALUES (1406, 1, 1, '70', 'C1406')",
    "INSERT INTO PARAM_VALUES VALUES (1501, 1, 6, '50', 'C1501')",
    "INSERT INTO PARAM_VALUES VALUES (1601, 5, 3, '100000', 'C1601')",
    // 10: the one rule asks for another region.
    "INSERT INTO BASE_TAX VALUES (1001, 10, 1, 0.05, 0, 'B1001')",
    "INSERT INTO TAX_PARAMS VALUES (1001, 1001, 1001, 'T1001')",
    // 11, risk 1: two rules of two conditions, the higher UI stored first.
    "INSERT INTO BASE_TAX VALUES (1102, 11, 1, 0.03, 0, 'B1102')",
    "INSERT INTO TAX_PARAMS VALUES (1102, 1102, 1101, 'T1102')",
    "INSERT INTO TAX_PARAMS VALUES (1104, 1102, 1102, 'T1104')",
    "INSERT INTO BASE_TAX VALUES (1101, 11, 1, 0.02, 0, 'B1101')",
    "INSERT INTO TAX_PARAMS VALUES (1101, 1101, 1102, 'T1101')",
    "INSERT INTO TAX_PARAMS VALUES (1103, 1101, 1101, 'T1103')",
    // 11, risk 2: two, three and one condition; the three give an amount.
    "INSERT INTO BASE_TAX VALUES (1103, 11, 2, 0.02, 0, 'B1103')",
    "INSERT INTO TAX_PARAMS VALUES (1105, 1103, 1101, 'T1105')",
    "INSERT INTO TAX_PARAMS VALUES (1106, 1103, 1102, 'T1106')",
    "INSERT INTO BASE_TAX VALUES (1104, 11, 2, 1500, 1, 'B1104')",
    "INSERT INTO TAX_PARAMS VALUES (1107, 1104, 1101, 'T1107')",
    "INSERT INTO TAX_PARAMS VALUES (1108, 1104, 1102, 'T1108')",
    "INSERT INTO TAX_PARAMS VALUES (1109, 1104, 1103, 'T1109')",
    "INSERT INTO BASE_TAX VALUES (1105, 11, 2, 0.5, 0, 'B1105')",
    "INSERT INTO TAX_PARAMS VALUES (1110, 1105, 1104, 'T1110')",
    // 13: a zero and a negative tariff; its coefficient must not apply.
    "INSERT INTO BASE_TAX VALUES (1301, 13, 1, 0, 0, 'B1301')",
    "INSERT INTO TAX_PARAMS VALUES (1301, 1301, 1102, 'T1301')",
    "INSERT INTO BASE_TAX VALUES (1302, 13, 2, -5, 0, 'B1302')",
    "INSERT INTO TAX_PARAMS VALUES (1302, 1302, 1102, 'T1302')",
    "INSERT INTO COEFF_TAX VALUES (1301, 13, 1, 1.5, 'G13', 'K1301')",
    "INSERT INTO COEFF_PARAMS VALUES (1301, 1301, 1102, 'Q1301')",
    // 14, questionnaire 101: a quote, decimal commas, a vocabulary entry.
    "INSERT INTO BASE_TAX VALUES (1401, 14, 1, 0.1, 0, 'B1401')",
    "INSERT INTO TAX_PARAMS VALUES (1401, 1401, 1401, 'T1401')",
    "INSERT INTO TAX_PARAMS VALUES (1402, 1401, 1402, 'T1402')",
    "INSERT INTO TAX_PARAMS VALUES (1403, 1401, 1403, 'T1403')",
    "INSERT INTO TAX_PARAMS VALUES (1404, 1401, 1404, 'T1404')",
    "INSERT INTO COEFF_TAX VALUES (1401, 14, 1, 1.1234, 'Д''Артаньян', 'K1401')",
    "INSERT INTO COEFF_PARAMS VALUES (1401, 1401, 1405, 'Q1401')",
    "INSERT INTO COEFF_TAX VALUES (1402, 14, 1, 2, 'G14', 'K1402')",
    "INSERT INTO COEFF_PARAMS VALUES (1402, 1402, 1406, 'Q1402')",
    // 15: an integer range without "-".
    "INSERT INTO BASE_TAX VALUES (1501, 15, 1, 0.05, 0, 'B1501')",
    "INSERT INTO TAX_PARAMS VALUES (1501, 1501, 1501, 'T1501')",
    // 16: a rule without conditions, one whose answer is missing, one that matches.
    "INSERT INTO BASE_TAX VALUES (1601, 16, 1, 0.5, 0, 'B1601')",
    "INSERT INTO BASE_TAX VALUES (1602, 16, 1, 0.3, 0, 'B1602')",
    "INSERT INTO TAX_PARAMS VALUES (1601, 1602, 1601, 'T1601')",
    "INSERT INTO TAX_PARAMS VALUES (1602, 1602, 1102, 'T1602')",
    "INSERT INTO BASE_TAX VALUES (1603, 16, 1, 0.01, 0, 'B1603')",
    "INSERT INTO TAX_PARAMS VALUES (1603, 1603, 1102, 'T1603')",
    // 17: an empty script counts as none.
    "INSERT INTO BASE_TAX VALUES (1701, 17, 1, 0.01, 0, 'B1701')",
    "INSERT INTO TAX_PARAMS VALUES (1701, 1701, 1102, 'T1701')",
    // 18: a coefficient whose value the log's column cannot hold.
    "INSERT INTO COMPANY (UI, NAME, XSCRIPT) VALUES (18, 'Огромный коэффициент', NULL)",
    "INSERT INTO BASE_TAX VALUES (1801, 18, 1, 0.01, 0, 'B1801')",
    "INSERT INTO TAX_PARAMS VALUES (1801, 1801, 1102, 'T1801')",
    "INSERT INTO COEFF_TAX VALUES (1801, 18, 1, 1e17, 'G18', 'K1801')",
    "INSERT INTO COEFF_PARAMS VALUES (1801, 1801, 1102, 'Q1801')",
    "INSERT INTO COEFF_TAX VALUES (1802, 18, 1, 2, 'G18', 'K1802')",
    "INSERT INTO COEFF_PARAMS VALUES (1802, 1802, 1102, 'Q1802')",
    // 20: the sample insurer 2's rules for risk 1; for risk 2 one base rule
    // and group coefficients: a rounded one, a quoted group, two of one
    // group (the first written the larger).
    "INSERT INTO COMPANY (UI, NAME, XSCRIPT) VALUES (20, 'Сценарии', NULL)",
    "INSERT INTO BASE_TAX VALUES (2001, 20, 1, 0.05, 0, 'B2001')",
    "INSERT INTO TAX_PARAMS VALUES (2001, 2001, 1, 'T2001')",
    "INSERT INTO TAX_PARAMS VALUES (2002, 2001, 2, 'T2002')",
    "INSERT INTO BASE_TAX VALUES (2002, 20, 1, 0.07, 0, 'B2002')",
    "INSERT INTO TAX_PARAMS VALUES (2003, 2002, 3, 'T2003')",
    "INSERT INTO COEFF_TAX VALUES (2001, 20, 1, 1.1, 'Возраст', 'K2001')",
    "INSERT INTO COEFF_PARAMS VALUES (2001, 2001, 4, 'Q2001')",
    "INSERT INTO COEFF_TAX VALUES (2002, 20, 1, 0.9, 'Мощность', 'K2002')",
    "INSERT INTO COEFF_PARAMS VALUES (2002, 2002, 5, 'Q2002')",
    "INSERT INTO BASE_TAX VALUES (2003, 20, 2, 0.04, 0, 'B2003')",
    "INSERT INTO TAX_PARAMS VALUES (2004, 2003, 1, 'T2004')",
    "INSERT INTO COEFF_TAX VALUES (2003, 20, 2, 1.1234, 'Д''Артаньян', 'K2003')",
    "INSERT INTO COEFF_PARAMS VALUES (2003, 2003, 1, 'Q2003')",
    "INSERT INTO COEFF_TAX VALUES (2004, 20, 2, 2.5, 'G2', 'K2004')",
    "INSERT INTO COEFF_PARAMS VALUES (2004, 2004, 1, 'Q2004')",
    "INSERT INTO COEFF_TAX VALUES (2005, 20, 2, 1.5, 'G2', 'K2005')",
    "INSERT INTO COEFF_PARAMS VALUES (2005, 2005, 1, 'Q2005')",
    // 20, risk 3: a tariff whose premium is no finite number.
    "INSERT INTO BASE_TAX VALUES (2004, 20, 3, 1e305, 0, 'B2004')",
    "INSERT INTO TAX_PARAMS VALUES (2005, 2004, 3, 'T2005')",
    // Questionnaires.
    "INSERT INTO ANKETA (UI, GUID) VALUES (103, 'Q''103')",
    "INSERT INTO AN_VALUES VALUES (103, 1, '40')",
    "INSERT INTO AN_VALUES VALUES (103, 4, 'Тверь' || ASCII_CHAR(13) || ASCII_CHAR(10) || 'ISAPI DataModule: forged')",
    "INSERT INTO ANKETA (UI, GUID) VALUES (104, 'Q104')",
    "INSERT INTO AN_VALUES VALUES (104, 1, '30')",
    "INSERT INTO AN_VALUES VALUES (104, 4, 'Москва')",
    "INSERT INTO ANKETA (UI, GUID) VALUES (101, 'Q101')",
    "INSERT INTO AN_VALUES VALUES (101, 1, '70')",
    "INSERT INTO AN_VALUES VALUES (101, 2, '120,25')",
    "INSERT INTO AN_VALUES VALUES (101, 3, '5')",
    "INSERT INTO AN_VALUES VALUES (101, 4, 'Д''Артаньян')",
    "INSERT INTO ANKETA (UI, GUID) VALUES (102, NULL)",
    "INSERT INTO AN_VALUES VALUES (102, 1, '35')",
    "INSERT INTO AN_VALUES VALUES (102, 2, '75.5')",
    "INSERT INTO AN_VALUES VALUES (102, 3, '3')",
    "INSERT INTO AN_VALUES VALUES (102, 4, 'Москва')",
};

// The fixture's own connection to the sample database.
struct Connection {
  db::TIBDatabase database;
  // Bound to database at construction, and set as its default transaction below.
  db::TIBTransaction transaction{&database};
  Connection() {
    database.DatabaseName = db::testing::SampleDatabasePath();
    database.Params = {"user_name=SYSDBA", "lc_ctype=WIN1251"};
    // read_committed with rec_version reads the newest committed row versions, and nowait makes a
    // lock conflict fail at once instead of waiting.
    transaction.Params = {"read_committed", "rec_version", "nowait"};
    database.DefaultTransaction = &transaction;
    database.Open();
  }
  // Commit is reached only after the last statement, so the range is committed as a whole.
  void Run(const char* const* first, const char* const* last) {
    transaction.StartTransaction();
    for (; first != last; ++first) database.ExecuteImmediate(transaction, *first);
    transaction.Commit();
  }
};

}  // namespace

// added_to remembers the database path already seeded in this process, so repeated SetUp calls do
// not insert the rows twice. A different path is seeded afresh. It is set only after Run returns,
// so a failed seeding is tried again on the next call.
void AddTariffFixture() {
  static std::string added_to;
  if (added_to == db::testing::SampleDatabasePath()) return;
  Connection c;
  c.Run(std::begin(kRows), std::end(kRows));
  added_to = db::testing::SampleDatabasePath();
}

void ClearCalculationLog() {
  static const char* const kDelete[] = {"DELETE FROM CALCULATION_LOG"};
  Connection c;
  c.Run(std::begin(kDelete), std::end(kDelete));
}

// One string per log row in ID order, columns joined by '|' and NULLs spelled NULL. TAX_VALUE is
// cast to varchar(24) so its text is the database's own. Other fields use DotSettings, so decimals
// use '.' whatever the locale.
std::vector<std::string> CalculationLogRows() {
  Connection c;
  db::TIBSQL q(&c.database, &c.transaction);
  q.SetSQL(
      "select QUESTIONNAIRE, TAX, cast(TAX_VALUE as varchar(24)), TAX_TYPE, RULE, CONDITION, RULE_VALUE, "
      "PARAMETER_, PARAMETER_VALUE, TAX_GROUP from CALCULATION_LOG order by ID");
  std::vector<std::string> rows;
  for (q.ExecQuery(); !q.Eof(); q.Next()) {
    std::string row;
    for (int i = 0; i < q.FieldCount(); ++i) {
      if (i > 0) row += '|';
      row += q.Fields(i).IsNull() ? std::string("NULL") : q.Fields(i).AsString(rtl::DotSettings);
    }
    rows.push_back(row);
  }
  q.Close();
  // Ends the transaction the query ran in.
  c.transaction.Commit();
  return rows;
}

// Lists user tables, skipping system tables and views, in name order, then counts each one's rows
// as "NAME=count". The name is quoted so that it is matched exactly as stored.
std::vector<std::string> TableRowCounts() {
  Connection c;
  db::TIBSQL tables(&c.database, &c.transaction);
  tables.SetSQL(
      "select trim(RDB$RELATION_NAME) from RDB$RELATIONS "
      "where coalesce(RDB$SYSTEM_FLAG, 0) = 0 and RDB$VIEW_BLR is null order by 1");
  std::vector<std::string> names;
  for (tables.ExecQuery(); !tables.Eof(); tables.Next()) names.push_back(tables.Fields(0).AsString());
  tables.Close();
  std::vector<std::string> counts;
  for (const std::string& name : names) {
    db::TIBSQL count(&c.database, &c.transaction);
    count.SetSQL("select count(*) from \"" + name + "\"");
    count.ExecQuery();
    counts.push_back(name + "=" + count.Fields(0).AsString());
    count.Close();
  }
  c.transaction.Commit();
  return counts;
}

// A null script stores NULL through Clear, while "" stores an empty string, the case company 17 is
// seeded with.
void SetCompanyScript(int32_t company, const char* script) {
  Connection c;
  c.transaction.StartTransaction();
  db::TIBSQL q(&c.database, &c.transaction);
  q.SetSQL("update COMPANY set XSCRIPT = :script where UI = :ui");
  if (script)
    q.ParamByName("script").SetAsString(script);
  else
    q.ParamByName("script").Clear();
  q.ParamByName("ui").SetAsInteger(company);
  q.ExecQuery();
  c.transaction.Commit();
}

// Returns "name=value" per answer of the questionnaire, in parameter id order. Questionnaire 104,
// for example, has two answers, for parameters 1 and 4.
std::vector<std::string> Answers(int32_t questionnaire) {
  Connection c;
  db::TIBSQL q(&c.database, &c.transaction);
  q.SetSQL(
      "select p.P_NAME, a.P_VALUE from AN_VALUES a join PARAMETERS p on p.UI = a.PARAM_UI "
      "where a.AN_UI = :ui order by a.PARAM_UI");
  q.ParamByName("ui").SetAsInteger(questionnaire);
  std::vector<std::string> answers;
  for (q.ExecQuery(); !q.Eof(); q.Next()) answers.push_back(q.Fields(0).AsString() + "=" + q.Fields(1).AsString());
  q.Close();
  c.transaction.Commit();
  return answers;
}

// The settings are loaded before connection_ points at them, and the calculation log is emptied
// last, so every test starts with no calculation rows.
void TariffModuleTest::SetUp() {
  AddTariffFixture();
  PutCalculationSettings("");
  connection_.Settings = &settings_;
  log_file_ = db::testing::TempDir() + "/tariff.log";
  logger_.SetFileName(log_file_);
  ClearCalculationLog();
}

// Writes first and then reloads, so settings_ holds the new lines.
void TariffModuleTest::PutCalculationSettings(std::string_view lines) {
  WriteCalculationSettings(lines);
  settings_.Load();
}

void TariffModuleTest::WriteCalculationSettings(std::string_view lines) {
  // Machine values give IBPath as the sample database and the IBParams the module connects with;
  // the caller's lines follow them.
  hives_.PutMachine("\"IBPath\"=\"" + db::testing::SampleDatabasePath() + "\"\r\n\"IBParams\"=\"user_name=SYSDBA,password=" +
                        db::testing::kServerPassword + ",lc_ctype=win1251\"",
                    "", lines);
}

// Reads the whole file first, and only then sets kEmptyAtNextWrite and kTimePrefix on the logger,
// so the text returned here is read before the flags change.
std::string TariffModuleTest::RawLog() {
  std::ifstream in(log_file_, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  logger_.SetFlags(TNbLogger::kEmptyAtNextWrite | TNbLogger::kTimePrefix);
  return text.str();
}

std::vector<std::string> TariffModuleTest::LogLines() {
  const std::string text = RawLog();
  if (text.empty()) return {};
  // An empty file gives no entries. Text that TimedEntries cannot split becomes one entry holding
  // it, so a comparison fails and shows the raw log.
  return TimedEntries(text).value_or(std::vector<std::string>{"unreadable log: " + text});
}

std::unique_ptr<TdmVELSANA> TariffModuleTest::NewModule() {
  // The module keeps pointers to the fixture's logger_ and its connection_ settings, so it must
  // not outlive the fixture.
  auto module = std::make_unique<TdmVELSANA>(connection_);
  module->Logger = &logger_;
  return module;
}

}  // namespace webapp::testing
