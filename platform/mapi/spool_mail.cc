/*
 * Writes and reads the MIME text of spooled mails. WriteMail puts sender, recipients and subject
 * in headers, encoding a subject that is not plain ASCII as a windows-1251 base64 word, and sends
 * the note and each attachment as a base64 part of a multipart/mixed body. ReadMail parses the
 * header block with ReadHeaders, finds the boundary through Parameter, cuts the body at each
 * delimiter line, and lets ReadPart sort each part into the note or an attachment. Reading is
 * lenient: unknown encodings stay raw and malformed lines are skipped, while size and part count
 * are capped.
 */
#include "platform/mapi/spool_mail.h"

#include <array>
#include <cstdint>

#include "platform/rtl/text.h"

namespace mapi {
namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
// The MIME limit on base64 line length.
constexpr size_t kBase64LineLength = 76;

// Printable ASCII without quote or backslash can go inside a quoted header value as it is;
// anything else gets encoded.
bool IsPlainAscii(std::string_view s) {
  for (char c : s) {
    const auto b = static_cast<unsigned char>(c);
    if (b < 0x20 || b > 0x7E || c == '"' || c == '\\') return false;
  }
  return true;
}

// Keeps letters, digits, '.', '-' and '_' and writes every other byte as %XX in upper case, so "a
// b.txt" becomes "a%20b.txt".
std::string PercentEncode(std::string_view s) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (char c : s) {
    const auto b = static_cast<unsigned char>(c);
    if ((b >= '0' && b <= '9') || (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || c == '.' || c == '-' || c == '_') {
      out.push_back(c);
    } else {
      out.push_back('%');
      out.push_back(kHex[b >> 4]);
      out.push_back(kHex[b & 15]);
    }
  }
  return out;
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

std::string PercentDecode(std::string_view s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    // Only a complete, valid escape is decoded; "%4" at the end or "%zz" is copied unchanged.
    if (s[i] == '%' && i + 2 < s.size() + 0 && HexValue(s[i + 1]) >= 0 && HexValue(s[i + 2]) >= 0) {
      out.push_back(static_cast<char>(HexValue(s[i + 1]) * 16 + HexValue(s[i + 2])));
      i += 2;
    } else {
      out.push_back(s[i]);
    }
  }
  return out;
}

std::string FileNameParameters(std::string_view name) {
  if (IsPlainAscii(name)) return "filename=\"" + std::string(name) + "\"";
  // The extended charset''value form with an empty language part, which Parameter reads back.
  return "filename*=windows-1251''" + PercentEncode(name);
}

std::string HeaderText(std::string_view text) {
  if (IsPlainAscii(text)) return std::string(text);
  return "=?windows-1251?B?" + Base64Encode(text) + "?=";
}

// Every line, the last included, ends in CRLF; the reserve adds two bytes per full line plus two
// for a partial one, and empty input gives an empty string.
std::string WrapBase64(std::string_view bytes) {
  const std::string encoded = Base64Encode(bytes);
  std::string out;
  out.reserve(encoded.size() + encoded.size() / kBase64LineLength * 2 + 2);
  for (size_t i = 0; i < encoded.size(); i += kBase64LineLength) {
    out.append(encoded, i, kBase64LineLength);
    out += "\r\n";
  }
  return out;
}

// ---- reading ----

struct Header {
  std::string name;  // lower case
  std::string value;
};

// Moves pos past the newline, leaves it at the end for a last line without one, and drops one
// trailing CR.
std::string_view NextLine(std::string_view text, size_t* pos) {
  const size_t start = *pos;
  size_t end = text.find('\n', start);
  if (end == std::string_view::npos) end = text.size();
  *pos = end < text.size() ? end + 1 : end;
  std::string_view line = text.substr(start, end - start);
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  return line;
}

// Splits the header block off; pos is left at the body.
std::vector<Header> ReadHeaders(std::string_view text, size_t* pos) {
  std::vector<Header> headers;
  while (*pos < text.size()) {
    std::string_view line = NextLine(text, pos);
    if (line.empty()) break;
    // A line starting with a blank continues the previous header, joined by one space; before any
    // header it falls to the colon check instead.
    if ((line[0] == ' ' || line[0] == '\t') && !headers.empty()) {
      std::string& value = headers.back().value;
      value.push_back(' ');
      value += rtl::Trim(line);
      continue;
    }
    const size_t colon = line.find(':');
    // A line without a colon is skipped rather than ending the block.
    if (colon == std::string_view::npos) continue;
    headers.push_back({rtl::LowerCase(rtl::Trim(line.substr(0, colon))), rtl::Trim(line.substr(colon + 1))});
  }
  return headers;
}

std::string HeaderValue(const std::vector<Header>& headers, std::string_view name) {
  for (const Header& h : headers)
    if (h.name == name) return h.value;
  return {};
}

// The value of a parameter (name="x", name=x or name*=charset''%xx) of a
// structured header, or "".
std::string Parameter(std::string_view header, std::string_view name) {
  size_t pos = 0;
  while ((pos = header.find(';', pos)) != std::string_view::npos) {
    ++pos;
    size_t start = header.find_first_not_of(" \t", pos);
    if (start == std::string_view::npos) break;
    const size_t eq = header.find('=', start);
    if (eq == std::string_view::npos) break;
    // Keys are lower-cased, so callers pass the name in lower case.
    const std::string key = rtl::LowerCase(rtl::Trim(header.substr(start, eq - start)));
    std::string value;
    size_t end;
    // A quoted value ends at the next quote with no escape handling, or at the end of the header
    // when unterminated.
    if (eq + 1 < header.size() && header[eq + 1] == '"') {
      end = header.find('"', eq + 2);
      if (end == std::string_view::npos) end = header.size();
      value = std::string(header.substr(eq + 2, end - eq - 2));
    } else {
      end = header.find(';', eq + 1);
      if (end == std::string_view::npos) end = header.size();
      value = rtl::Trim(header.substr(eq + 1, end - eq - 1));
    }
    if (key == name) return value;
    if (key == std::string(name) + "*") {
      // The charset and language before '' are dropped and the bytes are kept as decoded, so
      // "windows-1251''a%20b.txt" gives "a b.txt".
      const size_t quote = value.find("''");
      return PercentDecode(quote == std::string::npos ? value : value.substr(quote + 2));
    }
    pos = end;
  }
  return {};
}

// Decodes =?windows-1251?B?...?= words; other text stays.
std::string DecodeHeaderText(std::string_view text) {
  std::string out;
  size_t pos = 0;
  while (pos < text.size()) {
    const size_t start = text.find("=?", pos);
    if (start == std::string_view::npos) break;
    const size_t q1 = text.find('?', start + 2);
    const size_t q2 = q1 == std::string_view::npos ? q1 : text.find('?', q1 + 1);
    const size_t end = q2 == std::string_view::npos ? q2 : text.find("?=", q2 + 1);
    // An unterminated word stops the scan, and the rest of the text is copied unchanged.
    if (end == std::string_view::npos) break;
    out.append(text.substr(pos, start - pos));
    const std::string_view encoding = text.substr(q1 + 1, q2 - q1 - 1);
    const std::string_view payload = text.substr(q2 + 1, end - q2 - 1);
    // The charset is not checked; a B word is base64-decoded, any other encoding keeps its payload
    // as it is.
    out += (encoding == "B" || encoding == "b") ? Base64Decode(payload) : std::string(payload);
    pos = end + 2;
  }
  out.append(text.substr(pos));
  return out;
}

std::string BareAddress(std::string_view value) {
  // Takes the last <...> pair, so "Name <a@b>" gives "a@b"; without one the whole value is
  // trimmed.
  const size_t open = value.rfind('<');
  const size_t close = value.rfind('>');
  if (open != std::string_view::npos && close != std::string_view::npos && close > open)
    return rtl::Trim(value.substr(open + 1, close - open - 1));
  return rtl::Trim(value);
}

std::string DecodeBody(std::string_view body, const std::vector<Header>& headers) {
  const std::string encoding = rtl::LowerCase(HeaderValue(headers, "content-transfer-encoding"));
  // Only base64 is decoded; any other transfer encoding is returned raw.
  if (encoding == "base64") return Base64Decode(body);
  return std::string(body);
}

void ReadPart(std::string_view part, SpoolMail& mail) {
  size_t pos = 0;
  const std::vector<Header> headers = ReadHeaders(part, &pos);
  const std::string disposition = HeaderValue(headers, "content-disposition");
  const std::string type = HeaderValue(headers, "content-type");
  // The name comes from Content-Disposition's filename, else Content-Type's name.
  std::string name = Parameter(disposition, "filename");
  if (name.empty()) name = Parameter(type, "name");
  std::string body = DecodeBody(part.substr(pos), headers);
  if (!name.empty()) {
    mail.Attachments.push_back({DecodeHeaderText(name), std::move(body)});
  } else if (mail.Note.empty()) {
    mail.Note = std::move(body);
  }
}

}  // namespace

std::string Base64Encode(std::string_view bytes) {
  std::string out;
  // Three bytes become four characters, so 4 bytes reserve 8.
  out.reserve((bytes.size() + 2) / 3 * 4);
  size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    const uint32_t v = (uint32_t{static_cast<unsigned char>(bytes[i])} << 16) |
                       (uint32_t{static_cast<unsigned char>(bytes[i + 1])} << 8) | static_cast<unsigned char>(bytes[i + 2]);
    out.push_back(kAlphabet[v >> 18]);
    out.push_back(kAlphabet[(v >> 12) & 63]);
    out.push_back(kAlphabet[(v >> 6) & 63]);
    out.push_back(kAlphabet[v & 63]);
  }
  if (i < bytes.size()) {
    uint32_t v = uint32_t{static_cast<unsigned char>(bytes[i])} << 16;
    if (i + 1 < bytes.size()) v |= uint32_t{static_cast<unsigned char>(bytes[i + 1])} << 8;
    out.push_back(kAlphabet[v >> 18]);
    out.push_back(kAlphabet[(v >> 12) & 63]);
    // A tail of one byte gives two characters and "==", two bytes give three and "=": "M" becomes
    // "TQ==".
    out.push_back(i + 1 < bytes.size() ? kAlphabet[(v >> 6) & 63] : '=');
    out.push_back('=');
  }
  return out;
}

std::string Base64Decode(std::string_view text) {
  // Built once; every byte outside the alphabet maps to -1.
  static const std::array<int8_t, 256> kValue = [] {
    std::array<int8_t, 256> t{};
    t.fill(-1);
    for (int i = 0; i < 64; ++i) t[static_cast<unsigned char>(kAlphabet[i])] = static_cast<int8_t>(i);
    return t;
  }();
  std::string out;
  out.reserve(text.size() / 4 * 3);
  uint32_t acc = 0;
  int bits = 0;
  for (char c : text) {
    // Decoding stops at the first '='; the CRLFs of wrapped lines and other bytes outside the
    // alphabet are skipped.
    if (c == '=') break;
    const int v = kValue[static_cast<unsigned char>(c)];
    if (v < 0) continue;
    acc = (acc << 6) | static_cast<uint32_t>(v);
    bits += 6;
    // A byte is emitted once eight bits have gathered; fewer than eight left at the end are
    // dropped.
    if (bits >= 8) {
      bits -= 8;
      out.push_back(static_cast<char>((acc >> bits) & 0xFF));
    }
  }
  return out;
}

std::string WriteMail(const SpoolMail& mail, std::string_view boundary) {
  std::string out;
  out += "From: <" + mail.From + ">\r\n";
  // One To header per recipient, which ReadMail reads back one by one.
  for (const std::string& to : mail.To) out += "To: <" + to + ">\r\n";
  out += "Subject: " + HeaderText(mail.Subject) + "\r\n";
  if (!mail.Date.empty()) out += "Date: " + mail.Date + "\r\n";
  out += "MIME-Version: 1.0\r\n";
  out += "Content-Type: multipart/mixed; boundary=\"" + std::string(boundary) + "\"\r\n\r\n";
  // An empty note writes no part at all, so a read-back mail has no note either.
  if (!mail.Note.empty()) {
    out += "--" + std::string(boundary) + "\r\n";
    out += "Content-Type: text/plain; charset=windows-1251\r\nContent-Transfer-Encoding: base64\r\n\r\n";
    out += WrapBase64(mail.Note);
  }
  for (const MailAttachment& a : mail.Attachments) {
    out += "--" + std::string(boundary) + "\r\n";
    out += "Content-Type: application/octet-stream\r\n";
    out += "Content-Disposition: attachment; " + FileNameParameters(a.FileName) + "\r\n";
    out += "Content-Transfer-Encoding: base64\r\n\r\n";
    out += WrapBase64(a.Bytes);
  }
  out += "--" + std::string(boundary) + "--\r\n";
  return out;
}

SpoolMail ReadMail(std::string_view text) {
  // Oversized text is refused before parsing, and text with no header line is not a mail.
  if (text.size() > kMaxMailBytes) throw rtl::Exception("Mail file too large");
  size_t pos = 0;
  const std::vector<Header> headers = ReadHeaders(text, &pos);
  if (headers.empty()) throw rtl::Exception("Not a mail file");
  SpoolMail mail;
  mail.From = BareAddress(HeaderValue(headers, "from"));
  // Each To header adds one recipient.
  for (const Header& h : headers)
    if (h.name == "to") mail.To.push_back(BareAddress(h.value));
  mail.Subject = DecodeHeaderText(HeaderValue(headers, "subject"));
  mail.Date = HeaderValue(headers, "date");

  const std::string type = HeaderValue(headers, "content-type");
  const std::string boundary = Parameter(type, "boundary");
  const std::string_view body = text.substr(pos);
  // rfind at position 0 is a prefix test; a mail that is not multipart or has no boundary becomes
  // a note of its whole decoded body.
  if (rtl::LowerCase(type).rfind("multipart/", 0) != 0 || boundary.empty()) {
    mail.Note = DecodeBody(body, headers);
    return mail;
  }
  const std::string delimiter = "--" + boundary;
  size_t start = body.find(delimiter);
  size_t parts = 0;
  // At most kMaxMailParts parts are read; anything beyond is ignored.
  while (start != std::string_view::npos && parts < kMaxMailParts) {
    size_t after = start + delimiter.size();
    // The closing delimiter, the boundary followed by "--", ends the parts.
    if (body.substr(after, 2) == "--") break;
    const size_t line_end = body.find('\n', after);
    if (line_end == std::string_view::npos) break;
    // A part runs to the next delimiter that starts a line, or to the end of the body when there
    // is none.
    const size_t next = body.find("\n" + delimiter, line_end);
    const size_t part_end = next == std::string_view::npos ? body.size() : next;
    std::string_view part = body.substr(line_end + 1, part_end - line_end - 1);
    // Example: for body "--b\r\nX: 1\r\n\r\nhi\r\n--b--", the part is "X: 1\r\n\r\nhi" once the CR
    // before the next delimiter is dropped.
    if (!part.empty() && part.back() == '\r') part.remove_suffix(1);
    ReadPart(part, mail);
    ++parts;
    // next + 1 skips the newline so start lands on the delimiter itself.
    start = next == std::string_view::npos ? next : next + 1;
  }
  return mail;
}

}  // namespace mapi
