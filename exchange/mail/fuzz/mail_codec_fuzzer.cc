// The decoders, character set conversions and header word decoding from
// arbitrary bytes: no crash, and the encoders' output decodes back.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "exchange/mail/mailchar.h"
#include "exchange/mail/mailcode.h"
#include "exchange/mail/mimeinln.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const auto from = static_cast<mail::TCharsetId>(data[0] % mail::kCharsetCount);
  const auto to = static_cast<mail::TCharsetId>(data[1] % mail::kCharsetCount);
  const std::string_view text(reinterpret_cast<const char*>(data + 2), size - 2);

  mail::Base64Decode(text);
  mail::QpDecode(text);
  mail::UuDecodeLine(text);
  mail::XxDecodeLine(text);
  std::string out;
  mail::Base64Stream stream;
  stream.Decode(text, out);
  stream.Finish(out);

  if (mail::Base64Decode(mail::Base64Encode(text)) != text) std::abort();
  if (mail::QpDecode(mail::QpEncode(text)) != text) std::abort();

  mail::ConvertCharset(text, from, to);
  mail::BestCharset(text, from, mail::kIsoCharsets);
  mail::DecodeUtf7ToWide2(text);
  mail::EncodeWide4ToUtf8(mail::DecodeUtf8ToWide4(text));
  mail::InlineDecodeWords(text, to);
  // A header word we write reads back as the text, less what the set lacks.
  const std::string expected =
      mail::ConvertCharset(mail::ConvertCharset(text, mail::CP1251, mail::UTF_8), mail::UTF_8,
                           mail::CP1251);
  const std::string word = mail::InlineEncodeWord(text, mail::CP1251, mail::UTF_8);
  if (mail::InlineDecodeWords(word, mail::CP1251) != expected) std::abort();
  return 0;
}
