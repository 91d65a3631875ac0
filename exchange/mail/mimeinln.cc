/*
 * Encodes header text as RFC 2047 Q words and decodes B and Q words back into a target charset.
 * Encoding converts the text to the chosen set, then escapes it one character at a time, so a word
 * break never splits a multibyte character. InlineMailAddress chooses between a bare address, a
 * quoted name and an encoded name. Decoding scans for "=?set?code?text?=" runs and gathers the
 * decoded bytes of consecutive words in one set in a pending buffer. Those bytes are converted
 * together on flush, and the text between words is kept unless it is only white space.
 */
#include "exchange/mail/mimeinln.h"

#include "exchange/mail/mailcode.h"
#include "exchange/mail/mailutil.h"
#include "platform/rtl/format.h"
#include "platform/rtl/text.h"

namespace mail {

namespace {

constexpr char kUpperHex[] = "0123456789ABCDEF";

bool IsWhite(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

bool OnlyWhite(std::string_view s) {
  for (char c : s)
    if (!IsWhite(c)) return false;
  return true;
}

// Bytes in one character of a set's encoded text, from its first byte.
size_t CharacterLength(TCharsetId set, unsigned char lead) {
  // Continuation bytes 0x80-0xBF count as 1, so a stray one still moves the scan forward.
  if (set == UTF_8) {
    if (lead >= 0xF0) return 4;
    if (lead >= 0xE0) return 3;
    if (lead >= 0xC0) return 2;
    return 1;
  }
  if (set == UCS_2) return 2;
  if (set == UCS_4) return 4;
  return 1;
}

void AppendQ(std::string& out, unsigned char b) {
  // A space becomes "=20" rather than "_"; e.g. byte 0xE9 becomes "=E9".
  if (b == ' ' || kQpEncodedChars.Has(b)) {
    out += '=';
    out += kUpperHex[b >> 4];
    out += kUpperHex[b & 15];
  } else {
    out += static_cast<char>(b);
  }
}

// A name that can go between double quotes as it is.
bool IsPlainQuotable(std::string_view name) {
  for (char c : name) {
    const auto b = static_cast<unsigned char>(c);
    if (b < 32 || b > 126 || c == '"' || c == '\\') return false;
  }
  return true;
}

}  // namespace

void CheckHeaderValue(std::string_view field, std::string_view value) {
  if (value.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos)
    throw EMimeError(rtl::Format("Invalid character in mail header %s", {field}));
}

bool NeedsInlineEncoding(std::string_view text) {
  for (char c : text)
    if (kQpEncodedChars.Has(static_cast<unsigned char>(c))) return true;
  return false;
}

std::string InlineEncodeWord(std::string_view text, TCharsetId from, TCharsetId to) {
  const std::string converted = ConvertCharset(text, from, to);
  const std::string prefix = "=?" + std::string(CharsetName(to)) + "?Q?";
  // This is the room left for escaped text once the prefix and the closing "?=" are counted; e.g.
  // "=?UTF-8?Q?" is 10 bytes, so 75-10-2 gives 63.
  const size_t budget = kMaxEncodedWordLength - prefix.size() - 2;
  std::string out = prefix;
  std::string chunk;
  size_t used = 0;
  for (size_t i = 0; i < converted.size();) {
    size_t length = CharacterLength(to, static_cast<unsigned char>(converted[i]));
    // A truncated last character takes only the bytes that remain.
    if (length > converted.size() - i) length = converted.size() - i;
    chunk.clear();
    for (size_t k = 0; k < length; ++k) AppendQ(chunk, static_cast<unsigned char>(converted[i + k]));
    // A character's escapes stay in one word. A new word starts only after the current one holds
    // something, so a character longer than the budget still goes out.
    if (used > 0 && used + chunk.size() > budget) {
      out += "?= ";
      out += prefix;
      used = 0;
    }
    out += chunk;
    used += chunk.size();
    i += length;
  }
  out += "?=";
  return out;
}

std::string InlineEncodeIfNeeded(std::string_view text) {
  if (!NeedsInlineEncoding(text)) return std::string(text);
  return InlineEncodeWord(text, SystemCharset(), BestCharset(text, SystemCharset(), kIsoCharsets));
}

std::string InlineMailAddress(std::string_view value) {
  const std::string address = MailAddressOf(value);
  CheckHeaderValue("address", address);
  const std::string name = MailDisplayName(value);
  // NUL is the only byte rejected here, because the encoding escapes CR and LF in a name.
  if (name.find('\0') != std::string::npos) CheckHeaderValue("address", name);
  if (name.empty()) return address;
  // E.g. "Ann Lee" gives "\"Ann Lee\" <address>".
  if (IsPlainQuotable(name)) return "\"" + name + "\" <" + address + ">";
  return InlineEncodeWord(name, SystemCharset(), BestCharset(name, SystemCharset(), kIsoCharsets)) +
         " <" + address + ">";
}

std::string InlineDecodeWords(std::string_view text, TCharsetId target) {
  std::string out;
  out.reserve(text.size());
  // Decoded bytes of adjacent words in one set wait here to be converted once.
  std::string pending;
  TCharsetId pending_set = ISO_8859_1;
  // Converts the pending bytes in one go, from pending_set to target.
  const auto flush = [&] {
    if (pending.empty()) return;
    out += ConvertCharset(pending, pending_set, target);
    pending.clear();
  };
  bool after_word = false;
  size_t at = 0;
  while (at < text.size()) {
    const size_t start = text.find("=?", at);
    if (start == std::string_view::npos) break;
    const size_t charset_end = text.find('?', start + 2);
    const size_t code_end = charset_end == std::string_view::npos
                                ? std::string_view::npos
                                : text.find('?', charset_end + 1);
    const size_t end =
        code_end == std::string_view::npos ? std::string_view::npos : text.find("?=", code_end + 1);
    // Without an end no later word can have one either.
    if (end == std::string_view::npos) break;
    const std::string_view before = text.substr(at, start - at);
    const std::string_view code = text.substr(charset_end + 1, code_end - charset_end - 1);
    // The code must be exactly one letter; anything else leaves NUL, which counts as unknown.
    const char letter = code.size() == 1 ? rtl::UpCaseAscii(code[0]) : '\0';
    // A word with an unknown code is copied through raw, together with the text before it, and it
    // ends any run of adjacent words.
    if (letter != 'B' && letter != 'Q') {
      flush();
      out.append(text.substr(at, end + 2 - at));
      at = end + 2;
      after_word = false;
      continue;
    }
    // Blanks between two decoded words are dropped. Any other text flushes pending first, so the
    // output keeps its order.
    if (!(after_word && OnlyWhite(before))) {
      flush();
      out.append(before);
    }
    std::string_view charset = text.substr(start + 2, charset_end - start - 2);
    // E.g. "UTF-8*en" is read as UTF-8.
    charset = charset.substr(0, charset.find('*'));  // an RFC 2231 language tag
    const TCharsetId set = CharsetFromName(charset);
    // A change of set flushes first, so every pending run holds bytes of one set.
    if (set != pending_set) flush();
    pending_set = set;
    const std::string_view payload = text.substr(code_end + 1, end - code_end - 1);
    if (letter == 'B') {
      Base64Stream stream;
      // Each word gets its own stream, so every B payload is decoded on its own before its bytes
      // join pending.
      stream.Decode(payload, pending);
      stream.Finish(pending);
    } else {
      std::string q(payload);
      // In Q text an underscore stands for a space; this is replaced before the =XX escapes are
      // decoded.
      for (char& c : q)
        if (c == '_') c = ' ';
      pending += QpDecode(q);
    }
    at = end + 2;
    after_word = true;
  }
  flush();
  // The rest after the last complete word is copied as it is, including any unterminated "=?".
  out.append(text.substr(at < text.size() ? at : text.size()));
  return out;
}

}  // namespace mail
