// Rows for the database page functions on top of the sample database: the
// table TEST_PAGE_ITEMS with texts that need escaping (Russian text with
// quotes, tags, a lone "<", line breaks), typed columns, blobs of each type
// the content type detection knows and of some it does not, and a "_CT"
// companion column.
#pragma once

#include <string>

namespace webapp::testing {

// Adds the table and its rows to the sample database (once per database);
// returns the database's name.
const std::string& PageDatabase();
// The connection parameters the pages pass to sql "INITDATABASE".
inline constexpr char kPageDatabaseParams[] = "user_name=SYSDBA,lc_ctype=win1251";

// Blob contents of the fixture.
const std::string& GifBytes();   // the sample site's logo
std::string BmpBytes();
std::string JpegBytes();
std::string PngBytes();
std::string PdfBytes();

}  // namespace webapp::testing
