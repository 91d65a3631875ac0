/*
 * Parses mail text into a tree of MIME parts and composes parts back into mail lines. For parsing,
 * ParseParts copies the part's lines once into a shared Store. ParseRange then walks it
 * recursively, giving each sub-part only an index range into that store, bounded by a per-call
 * Budget and by kMaxPartNesting. DecodeBody turns PartBody into DecodedContent, and EncodeBody
 * does the reverse. For composing, BuildContentHeaders fills Headers and EncodeBody fills
 * PartBody. ComposeParts then uses both as they stand, writing folded headers, delimiters and
 * bodies into Lines for the whole tree.
 */
#include "exchange/mail/mimepart.h"

#include <string.h>

#include <algorithm>

#include "exchange/mail/mailcode.h"
#include "exchange/mail/mailutil.h"
#include "platform/rtl/format.h"
#include "platform/rtl/random.h"
#include "platform/rtl/text.h"

namespace mail {

// The lines of one message, shared by all parts parsed from it.
struct TMimePart::Store {
  // Each part parsed from this store reads the half-open range [first_, last_) of these lines, so
  // sub-parts cost no copies until Lines() is called.
  std::vector<std::string> lines;
};

// Parts created while parsing one message.
struct TMimePart::Budget {
  // Counted up before each sub-part is created, across every depth of one ParseParts call, and
  // checked against kMaxMessageParts.
  size_t parts = 0;
};

namespace {

// Decoded bodies end every line with this, including the last.
constexpr std::string_view kCrLf = "\r\n";
constexpr size_t kBoundaryHexDigits = 32;

// Folding and delimiter padding accept only these two characters, not every control byte.
bool IsBlankOrTab(char c) { return c == ' ' || c == '\t'; }

// ASCII case-insensitive prefix test, so "content-type:" matches "CONTENT-TYPE:".
bool StartsWithNoCase(std::string_view s, std::string_view prefix) {
  if (s.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i)
    if (rtl::UpCaseAscii(s[i]) != rtl::UpCaseAscii(prefix[i])) return false;
  return true;
}

// Treats every byte up to 32, control characters included, as trailing space; bytes from 128 up
// are kept because of the unsigned cast.
std::string_view TrimRightView(std::string_view s) {
  while (!s.empty() && static_cast<unsigned char>(s.back()) <= 32) s.remove_suffix(1);
  return s;
}

std::string_view TrimView(std::string_view s) {
  while (!s.empty() && static_cast<unsigned char>(s.front()) <= 32) s.remove_prefix(1);
  return TrimRightView(s);
}

// One header line and its continuations from any indexable list of lines.
template <class LineAt>
std::string JoinFolded(LineAt line_at, size_t count, size_t& index) {
  // index is left on the last continuation taken, so the caller's ++ moves past the whole field.
  // For example, "To: a@b," followed by " c@d" becomes "To: a@b, c@d" with index advanced by one.
  std::string out(line_at(index));
  while (index + 1 < count) {
    const std::string_view next = line_at(index + 1);
    // An empty line ends the header block, so it is never a continuation.
    if (next.empty() || !IsBlankOrTab(next[0])) break;
    out += ' ';
    out.append(TrimView(next));
    ++index;
  }
  return std::string(TrimRightView(out));
}

enum class Delimiter { kNone, kOpen, kClose };

// "--" + boundary, optionally "--", then only blanks or tabs.
Delimiter DelimiterOf(std::string_view line, std::string_view boundary) {
  // For boundary "XY": "--XY" and "--XY \t" are kOpen, "--XY--" is kClose, and "--XYZ" or "-XY"
  // are kNone.
  if (line.size() < boundary.size() + 2 || line[0] != '-' || line[1] != '-' ||
      line.compare(2, boundary.size(), boundary) != 0)
    return Delimiter::kNone;
  std::string_view rest = line.substr(boundary.size() + 2);
  Delimiter kind = Delimiter::kOpen;
  if (rest.size() >= 2 && rest[0] == '-' && rest[1] == '-') {
    kind = Delimiter::kClose;
    rest.remove_prefix(2);
  }
  for (char c : rest)
    if (!IsBlankOrTab(c)) return Delimiter::kNone;
  return kind;
}

// Splits text at CR LF, LF or CR; a final line break ends the last line.
template <class Sink>
void ForEachLine(std::string_view text, Sink&& sink) {
  const size_t n = text.size();
  size_t start = 0;
  // For example, "a\r\nb\n" yields "a" and "b", "a\r\n\r\nc" yields "a", "" and "c", and empty
  // text yields no lines at all.
  while (start < n) {
    size_t at = start;
    while (at < n && text[at] != '\r' && text[at] != '\n') ++at;
    sink(text.substr(start, at - start));
    if (at == n) return;
    // A CR followed by LF counts as one break. A CR at the very end moves start to n and ends the
    // loop.
    start = at + (text[at] == '\r' && at + 1 < n && text[at + 1] == '\n' ? 2 : 1);
  }
}

void SetContent(rtl::TMemoryStream& stream, std::string_view content) {
  // Replaces the old content and rewinds, so readers of DecodedContent start at its first byte.
  stream.Clear();
  stream.WriteBuffer(content.data(), static_cast<int64_t>(content.size()));
  stream.SetPosition(0);
}

int ClampedLineLength(int value) {
  // For example, 0 becomes 8 and 5000 becomes 998.
  return std::clamp(value, kMinLineLength, kMaxLineLength);
}

// Encodes one line as quoted-printable pieces of at most `limit` characters;
// every piece but the last ends with a soft break "=". A piece ends before
// its last blank when that lies past its middle, else where the next
// character would not fit, so no escape is ever cut. A blank at the very end
// is written "=20": transport may drop bare trailing blanks.
// kQpEncodedChars as one byte per value, for the encoding loop.
constexpr std::array<uint8_t, 256> kQpEscaped = [] {
  // One flag per byte value, computed at compile time so the loop indexes it instead of calling
  // Has.
  std::array<uint8_t, 256> table{};
  for (int b = 0; b < 256; ++b) table[b] = kQpEncodedChars.Has(static_cast<unsigned char>(b));
  return table;
}();

// Emits the full piece up to its cut and keeps the rest in the buffer; the
// result is the new size. Out of line so the encoding loop keeps its
// counters in registers.
[[gnu::noinline]] size_t FlushQpPiece(char* piece, size_t size, size_t& last_blank,
                                      size_t limit, rtl::TStringList& out) {
  // For example, with limit 75, a blank at position 50 (past 37) gives cut 50, and the blank
  // starts the kept rest. Without one, the whole piece is emitted.
  const size_t cut = last_blank > limit / 2 ? last_blank : size;
  std::string full;
  full.reserve(cut + 1);
  full.append(piece, cut);
  full += '=';
  out.Add(std::move(full));
  memmove(piece, piece + cut, size - cut);
  size -= cut;
  last_blank = 0;
  // Rescans the kept rest for its last blank. Index 0 is skipped: cutting there would emit an
  // empty piece.
  for (size_t k = size; k > 1; --k) {
    if (piece[k - 1] == ' ') {
      last_blank = k - 1;
      break;
    }
  }
  return size;
}

void AppendQpLine(std::string_view line, size_t limit, rtl::TStringList& out) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  // The piece being filled (limit is at most kMaxQpLineLength), with room
  // for the three bytes every step writes.
  char piece[kMaxQpLineLength + 3];
  size_t size = 0;
  size_t last_blank = 0;  // 0: none past the first character
  const size_t n = line.size();
  // Without branches on the bytes: Russian text mixes escapes and plain
  // letters unpredictably.
  for (size_t i = 0; i < n; ++i) {
    const auto b = static_cast<unsigned char>(line[i]);
    const bool escape = kQpEscaped[b] || (b == ' ' && i + 1 == n);
    const size_t width = escape ? 3 : 1;
    // The flush happens before the character is placed, so a three-byte escape always lands whole
    // in one piece. For limit 75 and 80 plain letters, this gives a 75-letter piece plus "=", then
    // 5 letters.
    if (size + width > limit) size = FlushQpPiece(piece, size, last_blank, limit, out);
    // Recorded at its position before it is written, so a cut there moves the blank into the next
    // piece.
    last_blank = (b == ' ' && !escape && size > 0) ? size : last_blank;
    // All three bytes are written every time. For a plain character only the first counts: size
    // grows by 1 and the next step overwrites the two hex bytes.
    piece[size] = escape ? '=' : static_cast<char>(b);
    piece[size + 1] = kHex[b >> 4];
    piece[size + 2] = kHex[b & 15];
    size += width;
  }
  // The final piece has no soft break, so an empty line yields one empty piece.
  out.Add(std::string(piece, size));
}

// Header folding: see ComposeParts. A break never falls at a line's first
// character, nor between a field's name and the first word of its value.
void AppendFolded(std::string_view line, size_t limit, rtl::TStringList& out) {
  // first_break is the earliest cut allowed. For "Subject: Hello world", it is 9, the position of
  // "H".
  size_t first_break = 1;
  if (const size_t colon = line.find(':'); colon != std::string_view::npos) {
    first_break = colon + 1;
    while (first_break < line.size() && line[first_break] == ' ') ++first_break;
  }
  // For example, with limit 20, "To: a@b, c@d, e@f, g@h" (22 characters) is cut after the comma at
  // 17. This gives "To: a@b, c@d, e@f," and " g@h", which JoinFolded joins back into the same
  // text.
  while (line.size() >= limit) {
    size_t cut = std::string_view::npos;
    const std::string_view window = line.substr(0, limit + 1);
    for (std::string_view separator : {"; ", ", "}) {
      const size_t at = window.rfind(separator);
      // The cut is taken after the separator's punctuation, so the continuation line starts with
      // its blank, as folding needs. The later of the two separators wins.
      if (at != std::string_view::npos && at + 1 > first_break && at + 1 <= limit &&
          (cut == std::string_view::npos || at + 1 > cut))
        cut = at + 1;
    }
    if (cut == std::string_view::npos) {
      const size_t blank = window.rfind(' ');
      if (blank != std::string_view::npos && blank > first_break) cut = blank;
    }
    if (cut == std::string_view::npos) {
      // No usable blank within the limit, so the line is cut at the first blank beyond it, leaving
      // an overlong piece. A line with no blank at all is emitted whole by the break.
      const size_t blank = line.find(' ', first_break + 1);
      if (blank == std::string_view::npos) break;
      cut = blank;
    }
    out.Add(std::string(line.substr(0, cut)));
    line.remove_prefix(cut);
    // The rest now begins with its blank, and a cut at index 0 would produce an empty line.
    first_break = 1;
  }
  out.Add(std::string(line));
}

// A file name or description goes out as it is only when it is printable
// ASCII without quote or backslash; else as encoded words.
std::string EncodeParameter(std::string_view field, std::string_view value) {
  // A NUL is passed to CheckHeaderValue here, before the encoded-word branch below could let it
  // through.
  if (value.find('\0') != std::string_view::npos) CheckHeaderValue(field, value);
  for (char c : value) {
    const auto b = static_cast<unsigned char>(c);
    // Control bytes, non-ASCII bytes, and the quote and backslash that would end or escape the
    // quoted parameter all switch to encoded words.
    if (b < 32 || b > 126 || c == '"' || c == '\\')
      return InlineEncodeWord(value, SystemCharset(),
                              BestCharset(value, SystemCharset(), kIsoCharsets));
  }
  return std::string(value);
}

std::string LastPathComponent(std::string_view name) {
  // Both separators count, so "C:\dir\a.txt" and "dir/a.txt" both give "a.txt".
  const size_t slash = name.find_last_of("/\\");
  return std::string(slash == std::string_view::npos ? name : name.substr(slash + 1));
}

}  // namespace

std::string_view MimeTypeOfFile(std::string_view file_name) {
  const size_t dot = file_name.rfind('.');
  // The table holds upper-case extensions, so "photo.jpg" finds "JPG" and gives image/JPEG.
  // "archive.tar.gz" looks up only "GZ", and "README" looks up the whole name; both give
  // application/octet-stream.
  const std::string extension =
      rtl::UpperCase(dot == std::string_view::npos ? file_name : file_name.substr(dot + 1));
  for (const MimeType& row : MimeTypesByExtension)
    if (row.extension == extension) return row.type;
  return "application/octet-stream";
}

TMimePart::TMimePart() { ClearPart(); }

TMimePart::~TMimePart() = default;

rtl::TStringList& TMimePart::Lines() {
  // A parsed sub-part copies its range out on first access and drops the store. Later calls and
  // edits then work on lines_ alone.
  if (store_) {
    lines_.Clear();
    for (size_t i = first_; i < last_; ++i) lines_.Add(store_->lines[i]);
    store_.reset();
  }
  return lines_;
}

// Drops only what parsing produces. The type, encoding and charset fields stay, so ParseRange can
// call this on a part it reuses.
void TMimePart::ClearParsed() {
  Headers.Clear();
  PartBody.Clear();
  PrePart.Clear();
  PostPart.Clear();
  DecodedContent.Clear();
  sub_parts_.clear();
}

void TMimePart::ClearPart() {
  Primary.clear();
  Secondary.clear();
  Encoding.clear();
  Charset.clear();
  Description.clear();
  Disposition.clear();
  ContentId.clear();
  Boundary.clear();
  FileName.clear();
  PrimaryCode = kPrimaryText;
  EncodingCode = kEncoding7Bit;
  CharsetCode = ISO_8859_1;
  TargetCharset = SystemCharset();
  lines_.Clear();
  store_.reset();
  ClearParsed();
}

TMimePart* TMimePart::AddSubPart() {
  auto part = std::make_unique<TMimePart>();
  // Children inherit the fallback charset, so ParseContentHeaders in a sub-part uses the same
  // default as its parent.
  part->DefaultCharset = DefaultCharset;
  sub_parts_.push_back(std::move(part));
  return sub_parts_.back().get();
}

TMimePart* TMimePart::SubPart(int index) const noexcept {
  return index >= 0 && index < SubPartCount() ? sub_parts_[static_cast<size_t>(index)].get()
                                              : nullptr;
}

void TMimePart::ClearSubParts() { sub_parts_.clear(); }

void TMimePart::SetPrimary(std::string_view value) {
  Primary = std::string(value);
  const std::string upper = rtl::UpperCase(value);
  // Matched by prefix, so "text", "TEXT" and "texts" all give kPrimaryText. Any unrecognised type,
  // such as "image", gives kPrimaryBinary.
  if (upper.starts_with("TEXT"))
    PrimaryCode = kPrimaryText;
  else if (upper.starts_with("MULTIPART"))
    PrimaryCode = kPrimaryMultipart;
  else if (upper.starts_with("MESSAGE"))
    PrimaryCode = kPrimaryMessage;
  else
    PrimaryCode = kPrimaryBinary;
}

void TMimePart::SetEncoding(std::string_view value) {
  Encoding = std::string(value);
  const std::string upper = rtl::UpperCase(value);
  // Unrecognised or empty encodings fall back to kEncoding7Bit, which DecodeBody copies through
  // unchanged.
  if (upper.starts_with("8BIT"))
    EncodingCode = kEncoding8Bit;
  else if (upper.starts_with("QUOTED-PRINTABLE"))
    EncodingCode = kEncodingQuotedPrintable;
  else if (upper.starts_with("BASE64"))
    EncodingCode = kEncodingBase64;
  else if (upper.starts_with("X-UU"))
    EncodingCode = kEncodingUU;
  else if (upper.starts_with("X-XX"))
    EncodingCode = kEncodingXX;
  else
    EncodingCode = kEncoding7Bit;
}

void TMimePart::SetCharset(std::string_view value) {
  Charset = std::string(value);
  CharsetCode = CharsetFromName(value);
}

void TMimePart::SetTypeFromExtension(std::string_view file_name) {
  const std::string_view type = MimeTypeOfFile(file_name);
  const size_t slash = type.find('/');
  // Every type MimeTypeOfFile returns contains a slash, so both halves are always filled.
  SetPrimary(type.substr(0, slash));
  Secondary = std::string(type.substr(slash + 1));
}

std::string TMimePart::JoinFoldedHeaderLine(const rtl::TStringList& lines, int& index) {
  size_t at = static_cast<size_t>(index);
  std::string line = JoinFolded([&](size_t i) -> std::string_view {
    return lines.Strings(static_cast<int>(i));
  }, static_cast<size_t>(lines.Count()), at);
  index = static_cast<int>(at);
  return line;
}

void TMimePart::ParseContentHeaders() {
  // Defaults apply when a header is absent: text/plain in DefaultCharset, 7bit. A later header of
  // the same name overwrites an earlier one.
  SetPrimary("TEXT");
  Secondary = "PLAIN";
  SetCharset(DefaultCharset);
  SetEncoding("7BIT");
  Description.clear();
  Disposition.clear();
  ContentId.clear();
  Boundary.clear();
  FileName.clear();
  std::string disposition_name;
  for (int i = 0; i < Headers.Count(); ++i) {
    const std::string& line = Headers.Strings(i);
    const size_t colon = line.find(':');
    const std::string_view value =
        colon == std::string::npos ? std::string_view() : TrimView(std::string_view(line).substr(colon + 1));
    if (StartsWithNoCase(line, "CONTENT-TYPE:")) {
      const std::string_view type = TrimView(value.substr(0, value.find(';')));
      const size_t slash = type.find('/');
      SetPrimary(rtl::UpperCase(TrimView(type.substr(0, slash))));
      Secondary = slash == std::string_view::npos ? std::string()
                                                  : rtl::UpperCase(TrimView(type.substr(slash + 1)));
      if (PrimaryCode == kPrimaryText) {
        // Charset is read only for text parts, and boundary only for multipart ones. A message
        // part takes no parameters.
        const std::string charset = rtl::UpperCase(HeaderParameter(value, "charset="));
        if (!charset.empty()) SetCharset(charset);
        FileName = HeaderParameter(value, "name=");
      } else if (PrimaryCode == kPrimaryMultipart) {
        Boundary = HeaderParameter(value, "boundary=");
      } else if (PrimaryCode == kPrimaryBinary) {
        FileName = HeaderParameter(value, "name=");
      }
    } else if (StartsWithNoCase(line, "CONTENT-TRANSFER-ENCODING:")) {
      SetEncoding(rtl::UpperCase(value));
    } else if (StartsWithNoCase(line, "CONTENT-DESCRIPTION:")) {
      Description = std::string(value);
    } else if (StartsWithNoCase(line, "CONTENT-ID:")) {
      ContentId = std::string(value);
    } else if (StartsWithNoCase(line, "CONTENT-DISPOSITION:")) {
      Disposition = rtl::UpperCase(TrimView(value.substr(0, value.find(';'))));
      disposition_name = HeaderParameter(value, "FileName=");
    }
  }
  // Attachments often name themselves in the disposition only.
  if (FileName.empty()) FileName = disposition_name;
  FileName = LastPathComponent(InlineDecodeWords(FileName, SystemCharset()));
}

void TMimePart::AdoptStore(std::shared_ptr<const Store> store, size_t first, size_t last) {
  lines_.Clear();
  store_ = std::move(store);
  first_ = first;
  last_ = last;
}

void TMimePart::ShareLines(const rtl::TStringList& lines) {
  auto store = std::make_shared<Store>();
  store->lines.reserve(static_cast<size_t>(lines.Count()));
  for (int i = 0; i < lines.Count(); ++i) store->lines.push_back(lines.Strings(i));
  const size_t count = store->lines.size();
  AdoptStore(std::move(store), 0, count);
}

void TMimePart::ParseParts() {
  // A sub-part that still holds its store range is parsed from that range without copying.
  // Otherwise the part's own lines are shared first.
  std::shared_ptr<const Store> store = store_;
  size_t first = first_, last = last_;
  if (!store) {
    ShareLines(lines_);
    store = store_;
    first = first_;
    last = last_;
  }
  // A fresh budget for each call, so the part limit bounds one message tree, not the life of the
  // object.
  Budget budget;
  ParseRange(store, first, last, 0, budget);
}

void TMimePart::ParseRange(const std::shared_ptr<const Store>& store, size_t first, size_t last,
                           int depth, Budget& budget) {
  ClearParsed();
  const std::vector<std::string>& lines = store->lines;
  const auto line_at = [&](size_t i) -> std::string_view { return lines[i]; };

  size_t i = first;
  // JoinFolded moves i onto the field's last continuation line, and the loop's ++i moves past it.
  // The first empty line ends the headers.
  for (; i < last && !lines[i].empty(); ++i) Headers.Add(JoinFolded(line_at, last, i));
  DropTrailingEmptyLines(Headers);
  ParseContentHeaders();
  while (i < last && lines[i].empty()) ++i;

  const auto add_range = [](rtl::TStringList& list, const std::vector<std::string>& from,
                            size_t begin, size_t end) {
    for (size_t k = begin; k < end; ++k) list.Add(from[k]);
    DropTrailingEmptyLines(list);
  };
  const auto add_sub_part = [&](size_t begin, size_t end) {
    // Checked before creating, so the part that would be number kMaxMessageParts + 1 is never
    // built.
    if (++budget.parts > kMaxMessageParts) throw EMimeError("Mail message has too many parts");
    TMimePart* part = AddSubPart();
    part->AdoptStore(store, begin, end);
    part->ParseRange(store, begin, end, depth + 1, budget);
  };

  // At kMaxPartNesting and deeper, a multipart or message part is not split and its lines stay in
  // PartBody.
  const bool nest = depth < kMaxPartNesting;
  if (nest && PrimaryCode == kPrimaryMultipart && !Boundary.empty()) {
    // The first delimiter of either kind marks the end of the preamble.
    size_t open = i;
    while (open < last && DelimiterOf(lines[open], Boundary) == Delimiter::kNone) ++open;
    if (open < last) {
      add_range(PrePart, lines, i, open);
      size_t at = open;
      while (at < last && DelimiterOf(lines[at], Boundary) == Delimiter::kOpen) {
        size_t end = at + 1;
        while (end < last && DelimiterOf(lines[end], Boundary) == Delimiter::kNone) ++end;
        add_sub_part(at + 1, end);
        at = end;
      }
      // Lines after the close delimiter form the epilogue. If the first delimiter found was a
      // close, there are no sub-parts, only PrePart and PostPart.
      if (at < last) add_range(PostPart, lines, at + 1, last);
      return;
    }
  } else if (nest && PrimaryCode == kPrimaryMessage) {
    size_t end = last;
    while (end > i && lines[end - 1].empty()) --end;
    add_sub_part(i, end);
    return;
  }
  // Reached also when a multipart part has no delimiter line at all, so its text is kept as the
  // body.
  add_range(PartBody, lines, i, last);
}

void TMimePart::DecodeBody() {
  std::string out;
  const int count = PartBody.Count();
  size_t size = 0;
  // The sum of line lengths plus CR LF is enough for every encoding here, because decoding never
  // grows the text.
  for (int i = 0; i < count; ++i) size += PartBody.Strings(i).size() + kCrLf.size();
  out.reserve(size);
  switch (EncodingCode) {
    case kEncodingQuotedPrintable:
      for (int i = 0; i < count; ++i) {
        // Blanks at the end of a line were added in transport.
        std::string_view line = PartBody.Strings(i);
        while (!line.empty() && IsBlankOrTab(line.back())) line.remove_suffix(1);
        // A soft break joins this line to the next without a break. For example, "a=3Db =" then
        // "c" decodes to "a=b c" followed by CR LF.
        if (!line.empty() && line.back() == '=') {
          AppendEscapeDecoded(out, line.substr(0, line.size() - 1), '=');
        } else {
          AppendEscapeDecoded(out, line, '=');
          out += kCrLf;
        }
      }
      break;
    case kEncodingBase64: {
      Base64Stream stream;
      // One stream across all lines, so a group of four characters split over two lines still
      // decodes; Finish flushes what is left.
      for (int i = 0; i < count; ++i) stream.Decode(PartBody.Strings(i), out);
      stream.Finish(out);
      break;
    }
    case kEncodingUU:
    case kEncodingXX:
      for (int i = 0; i < count; ++i)
        out += EncodingCode == kEncodingUU ? UuDecodeLine(PartBody.Strings(i))
                                           : XxDecodeLine(PartBody.Strings(i));
      break;
    default:
      for (int i = 0; i < count; ++i) {
        out += PartBody.Strings(i);
        out += kCrLf;
      }
      break;
  }
  // UU and XX bodies are treated as binary data, so they are never converted.
  if (PrimaryCode == kPrimaryText && EncodingCode != kEncodingUU && EncodingCode != kEncodingXX &&
      CharsetCode != TargetCharset)
    out = ConvertCharset(out, CharsetCode, TargetCharset);
  SetContent(DecodedContent, out);
}

void TMimePart::EncodeBody() {
  // UU and XX are never written; such parts are re-encoded as base64.
  if (EncodingCode == kEncodingUU || EncodingCode == kEncodingXX) SetEncoding("base64");
  PartBody.Clear();
  std::string converted;
  std::string_view content(DecodedContent.Memory(), static_cast<size_t>(DecodedContent.Size()));
  if (PrimaryCode == kPrimaryMultipart || PrimaryCode == kPrimaryMessage) {
    ForEachLine(content, [&](std::string_view line) { PartBody.Add(std::string(line)); });
    return;
  }
  const bool text = PrimaryCode == kPrimaryText;
  // The reverse of DecodeBody's conversion. It is skipped for 7bit, so 7bit text goes out in
  // TargetCharset as it is.
  if (text && EncodingCode != kEncoding7Bit && CharsetCode != TargetCharset) {
    converted = ConvertCharset(content, TargetCharset, CharsetCode);
    content = converted;
  }
  if (EncodingCode == kEncodingBase64) {
    for (size_t at = 0; at < content.size(); at += kBase64LineBytes)
      PartBody.Add(Base64Encode(content.substr(at, kBase64LineBytes)));
    return;
  }
  if (EncodingCode == kEncodingQuotedPrintable) {
    MaxLineLength = ClampedLineLength(MaxLineLength);
    // The clamp stores its result back into MaxLineLength, and no QP piece exceeds 75 characters
    // whatever it is set to.
    const size_t limit = static_cast<size_t>(std::min(MaxLineLength, kMaxQpLineLength));
    ForEachLine(content, [&](std::string_view line) { AppendQpLine(line, limit, PartBody); });
    return;
  }
  ForEachLine(content, [&](std::string_view line) { PartBody.Add(std::string(line)); });
}

void TMimePart::EnsureBoundary() {
  // Only multipart parts need a boundary, and one that is already set, for example from parsing,
  // is kept.
  if (!Boundary.empty() || PrimaryCode != kPrimaryMultipart) return;
  static constexpr char kHex[] = "0123456789ABCDEF";
  rtl::TRandom random;
  Boundary = "=_";
  for (size_t i = 0; i < kBoundaryHexDigits; ++i) Boundary += kHex[random.Random(16)];
}

void TMimePart::BuildContentHeaders() {
  EnsureBoundary();
  CheckHeaderValue("Content-type", Primary);
  CheckHeaderValue("Content-type", Secondary);
  CheckHeaderValue("Content-ID", ContentId);
  CheckHeaderValue("Content-Disposition", Disposition);
  CheckHeaderValue("Content-type", Boundary);
  // The boundary is written inside quotes, so a quote in it would end the parameter early.
  if (Boundary.find('"') != std::string::npos)
    throw EMimeError(rtl::Format("Invalid character in mail header %s", {"Content-type"}));

  Headers.Clear();
  static constexpr std::string_view kDefaultSecondary[] = {"plain", "mixed", "rfc822",
                                                           "octet-stream"};
  std::string type = "Content-type: " + Primary + "/" +
                     (Secondary.empty() ? std::string(kDefaultSecondary[PrimaryCode]) : Secondary);
  // Encoded once and used in both Content-type and Content-Disposition.
  const std::string name = EncodeParameter("Content-type", FileName);
  if (PrimaryCode == kPrimaryText)
    type += "; charset=" + std::string(CharsetName(CharsetCode));
  else if (PrimaryCode == kPrimaryMultipart)
    type += "; boundary=\"" + Boundary + "\"";
  else if (PrimaryCode == kPrimaryBinary && !FileName.empty())
    type += "; name=\"" + name + "\"";
  Headers.Add(type);
  if (PrimaryCode == kPrimaryText || PrimaryCode == kPrimaryBinary) {
    static constexpr std::string_view kEncodingNames[] = {"7bit", "8bit", "Quoted-printable",
                                                          "Base64"};
    // UU and XX codes are written as Base64, matching what EncodeBody produces for them.
    const int code = EncodingCode > kEncodingBase64 ? kEncodingBase64 : EncodingCode;
    Headers.Add("Content-Transfer-Encoding: " + std::string(kEncodingNames[code]));
  }
  if (!ContentId.empty()) Headers.Add("Content-ID: " + ContentId);
  if (!Disposition.empty()) {
    std::string line = "Content-Disposition: " + rtl::LowerCase(Disposition);
    if (!FileName.empty()) line += "; FileName=\"" + name + "\"";
    Headers.Add(line);
  }
  if (!Description.empty())
    Headers.Add("Content-Description: " + EncodeParameter("Content-Description", Description));
  // A final check over the whole assembled lines, including the encoded parameters.
  for (int i = 0; i < Headers.Count(); ++i) CheckHeaderValue("Content-type", Headers.Strings(i));
}

void TMimePart::ComposeParts() {
  EnsureBoundary();
  MaxLineLength = ClampedLineLength(MaxLineLength);
  // Lines() is called before clearing, so a parsed sub-part's stored range is dropped and does not
  // come back.
  rtl::TStringList& out = Lines();
  out.Clear();
  for (int i = 0; i < Headers.Count(); ++i)
    AppendFolded(Headers.Strings(i), static_cast<size_t>(MaxLineLength), out);
  out.Add("");
  const auto append = [&](const rtl::TStringList& list) {
    for (int i = 0; i < list.Count(); ++i) out.Add(list.Strings(i));
  };
  if (PrimaryCode == kPrimaryMultipart) {
    append(PrePart);
    out.Add("");
    // A sub-part's lines end with an empty line already: the line break
    // before the next delimiter belongs to the delimiter.
    for (const auto& part : sub_parts_) {
      // Each sub-part is composed recursively just before its lines are appended.
      out.Add("--" + Boundary);
      part->ComposeParts();
      append(part->Lines());
    }
    out.Add("--" + Boundary + "--");
    append(PostPart);
  }
  // Multipart parts also reach this branch, so their PartBody, usually empty, follows the closing
  // delimiter.
  if (PrimaryCode != kPrimaryMessage) {
    append(PartBody);
    out.Add("");
  } else if (!sub_parts_.empty()) {
    // Only the first sub-part is written for a message part, and a message part with no sub-part
    // contributes no body lines.
    sub_parts_.front()->ComposeParts();
    append(sub_parts_.front()->Lines());
    out.Add("");
  }
}

}  // namespace mail
