/*
 * Checks conversions between engine values and text or numbers: the exact text of scaled integers,
 * the parsing of number strings, storing strings and numbers in cells for a column type and
 * reading them back, and mapping day-fraction date-times to the engine's date and time counts.
 */
#include "platform/db/value.h"

#include <gtest/gtest.h>

#include "platform/db/error.h"
#include "platform/rtl/exceptions.h"

namespace db {
namespace {

TEST(ValueTest, ScaledNumbersKeepTheirExactDigits) {
  struct Case {
    int64_t v;
    int scale;
    const char* text;
  };
  // Trailing fraction zeros and a bare separator are dropped, so 1250 at scale 2 gives 12,5 and
  // 1200 gives 12. INT64_MIN still yields all 19 digits.
  const Case cases[] = {{1250, 2, "12,5"}, {-5, 2, "-0,05"}, {1200, 2, "12"}, {0, 4, "0"},
                        {INT64_MIN, 4, "-922337203685477,5808"}, {7, 0, "7"}, {123, -1, "123"}};
  for (const Case& c : cases) EXPECT_EQ(ScaledText(c.v, c.scale, ','), c.text) << c.v;
}

TEST(ValueTest, NumberTextsReadWithEitherSeparator) {
  EXPECT_DOUBLE_EQ(ParseFloat(" 75.5 "), 75.5);
  EXPECT_DOUBLE_EQ(ParseFloat("75,5"), 75.5);
  EXPECT_DOUBLE_EQ(ParseFloat("+1e3"), 1000);
  for (const char* bad : {"", " ", "1,2.3", "12x", "--1", "1,,2"}) {
    EXPECT_THROW(ParseFloat(bad), rtl::EConvertError) << bad;
  }
  EXPECT_EQ(ParseInt64(" -42 "), -42);
  for (const char* bad : {"", "4.2", "99999999999999999999", "x"}) {
    EXPECT_THROW(ParseInt64(bad), rtl::EConvertError) << bad;
  }
}

TEST(ValueTest, CellsEncodeForTheColumnType) {
  struct Case {
    TColumnType type;
    const char* in;
    const char* out;
  };
  // With scale -2, both 1.126 and 1,125 give 1,13, so a half rounds up. Input takes either
  // separator, and the text read back uses a comma.
  const Case cases[] = {
      {{SQL_LONG, 0, 0, 4}, "42", "42"},
      {{SQL_SHORT, 0, 0, 2}, "-7", "-7"},
      {{SQL_INT64, 0, -2, 8}, "1.126", "1,13"},
      {{SQL_INT64, 0, -2, 8}, "1,125", "1,13"},
      {{SQL_DOUBLE, 0, 0, 8}, "0.1", "0,1"},
      {{SQL_VARYING, 0, 0, 5}, "ab'c", "ab'c"},
      {{SQL_BOOLEAN, 0, 0, 1}, "true", "True"},
      {{SQL_BLOB, 1, 0, 8}, "текст", "текст"},
      {{SQL_TYPE_DATE, 0, 0, 4}, "12.12.2024", "12.12.2024"},
      {{SQL_TYPE_TIME, 0, 0, 4}, " 9:05:07", "9:05:07"},
      {{SQL_TIMESTAMP, 0, 0, 8}, "13.12.2024 9:30:00", "13.12.2024 9:30:00"},
      {{SQL_TIMESTAMP, 0, 0, 8}, "13.12.2024", "13.12.2024"},
  };
  for (const Case& c : cases) {
    TCell cell;
    CellSetString(c.type, cell, c.in);
    TValueView v{&c.type, cell.null, cell.bytes.data(), cell.bytes.size()};
    EXPECT_EQ(ViewToString(v, rtl::FormatSettings), c.out) << c.in;
  }
  TCell cell;
  // A string longer than the column's length fails with EIBError. Out-of-range numbers, trailing
  // text and a day the month lacks fail with EConvertError; 40000 is above the SQL_SHORT maximum
  // of 32767.
  EXPECT_THROW(CellSetString({SQL_VARYING, 0, 0, 3}, cell, "abcd"), EIBError);
  EXPECT_THROW(CellSetInt64({SQL_SHORT, 0, 0, 2}, cell, 40000), rtl::EConvertError);
  EXPECT_THROW(CellSetString({SQL_LONG, 0, 0, 4}, cell, "7 штук"), rtl::EConvertError);
  EXPECT_THROW(CellSetString({SQL_TYPE_DATE, 0, 0, 4}, cell, "31.02.2024"), rtl::EConvertError);
  EXPECT_THROW(CellSetDouble({SQL_INT64, 0, 0, 8}, cell, 1e300), rtl::EConvertError);
}

TEST(ValueTest, DateTimesMapToTheEngineCalendar) {
  // 1899-12-30 is day 0; the engine counts from 1858-11-17.
  EXPECT_EQ(DateTimeToTimestamp(0).timestamp_date, 15018);
  // Half a day is 43200 seconds, counted here in ten-thousandths of a second.
  EXPECT_EQ(DateTimeToTimestamp(0.5).timestamp_time, 432000000u);
  // The round trips cover a date before day 0 and a far later one, each with a time of day.
  for (double v : {0.0, 45356.75, -1000.25, 2958465.5}) {
    EXPECT_DOUBLE_EQ(TimestampToDateTime(DateTimeToTimestamp(v)), v);
  }
  // A time that rounds up to midnight moves to the next day.
  ISC_TIMESTAMP ts = DateTimeToTimestamp(1.0 - 1e-12);
  EXPECT_EQ(ts.timestamp_date, 15019);
  EXPECT_EQ(ts.timestamp_time, 0u);
}

}  // namespace
}  // namespace db
