/*
 * Parses a filter text into an OR of AND groups of conditions and tests rows against it. A small
 * Lexer walks the text by position and hands Parse one name, operator, value and joining word at a
 * time. Parse resolves each name to a column index through the caller's callback and builds the
 * groups in a local list, which replaces terms_ only after the whole text is read. Matches asks
 * the caller's view callback for each condition's column, runs Test on it, and stops each group at
 * its first failed condition.
 */
#include "platform/db/filter.h"

#include "platform/db/error.h"

namespace db {
namespace {

// Longest filter text accepted; a filter is typed by a person or a page.
constexpr size_t kMaxFilterSize = 4096;

bool IsDigit(char c) { return c >= '0' && c <= '9'; }
// Bytes 0x80 and above count as name characters, so names in a multibyte encoding such as UTF-8
// pass through whole.
bool IsNameChar(char c) {
  return IsDigit(c) || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c == '$' ||
         static_cast<unsigned char>(c) >= 0x80;
}

class Lexer {
 public:
  explicit Lexer(std::string_view s) : s_(s) {}

  void SkipBlanks() {
    while (pos_ < s_.size() && static_cast<unsigned char>(s_[pos_]) <= ' ') ++pos_;
  }
  bool AtEnd() {
    SkipBlanks();
    return pos_ >= s_.size();
  }
  // Returns an empty string when the next character cannot start a name, and callers treat that as
  // malformed.
  std::string Word() {
    SkipBlanks();
    size_t start = pos_;
    while (pos_ < s_.size() && IsNameChar(s_[pos_])) ++pos_;
    return std::string(s_.substr(start, pos_ - start));
  }
  std::string Operator() {
    SkipBlanks();
    size_t start = pos_;
    while (pos_ < s_.size() && (s_[pos_] == '<' || s_[pos_] == '>' || s_[pos_] == '=')) ++pos_;
    return std::string(s_.substr(start, pos_ - start));
  }
  // A quoted text (quote doubled inside) or a bare number.
  bool Value(std::string& out, bool& quoted) {
    SkipBlanks();
    out.clear();
    if (pos_ < s_.size() && s_[pos_] == '\'') {
      quoted = true;
      for (++pos_; pos_ < s_.size(); ++pos_) {
        if (s_[pos_] == '\'') {
          // A doubled quote stands for one quote: 'it''s' yields it's, and scanning continues past
          // both quotes.
          if (pos_ + 1 < s_.size() && s_[pos_ + 1] == '\'') {
            out += '\'';
            ++pos_;
            continue;
          }
          ++pos_;
          return true;
        }
        out += s_[pos_];
      }
      // No closing quote was found before the end of the text.
      return false;
    }
    quoted = false;
    size_t start = pos_;
    // The bare run is only gathered here; ParseFloat decides whether it is a number, so runs like
    // "1,2" or "--" reach it and may be refused there.
    while (pos_ < s_.size() && (IsDigit(s_[pos_]) || s_[pos_] == '.' || s_[pos_] == '-' || s_[pos_] == '+' ||
                                s_[pos_] == ',')) {
      ++pos_;
    }
    out = std::string(s_.substr(start, pos_ - start));
    return !out.empty();
  }

 private:
  std::string_view s_;
  size_t pos_ = 0;
};

bool SameWord(const std::string& w, const char* upper) {
  if (w.size() != std::char_traits<char>::length(upper)) return false;
  for (size_t i = 0; i < w.size(); ++i) {
    char c = w[i];
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
    if (c != upper[i]) return false;
  }
  return true;
}

[[noreturn]] void Malformed(std::string_view text) {
  throw EIBError("Invalid filter: " + std::string(text));
}

}  // namespace

void TFilter::Parse(std::string_view text, const std::function<int(std::string_view)>& field_index) {
  // Oversized text is rejected with only its first 64 bytes in the message.
  if (text.size() > kMaxFilterSize) Malformed(text.substr(0, 64));
  Lexer lex(text);
  // A blank text clears the filter, after which Matches accepts every row.
  if (lex.AtEnd()) {
    terms_.clear();
    return;
  }
  // Starts with one open group, and each OR opens another, so "A = 1 AND B = 'x' OR C > 2" builds
  // [[A = 1, B = 'x'], [C > 2]].
  std::vector<std::vector<Condition>> terms(1);
  for (;;) {
    std::string name = lex.Word();
    if (name.empty()) Malformed(text);
    int field = field_index(name);
    if (field < 0) throw EIBError("Field \"" + name + "\" not found");
    std::string op = lex.Operator();
    Condition c{field, Op::kEq, "", false, 0, false};
    if (op == "=") c.op = Op::kEq;
    else if (op == "<>") c.op = Op::kNe;
    else if (op == "<") c.op = Op::kLt;
    else if (op == ">") c.op = Op::kGt;
    else if (op == "<=") c.op = Op::kLe;
    else if (op == ">=") c.op = Op::kGe;
    else Malformed(text);
    bool quoted = false;
    if (!lex.Value(c.text, quoted)) Malformed(text);
    if (!quoted) {
      try {
        c.value = ParseFloat(c.text);
      } catch (const rtl::Exception&) {
        Malformed(text);
      }
      c.number = true;
    } else if ((c.op == Op::kEq || c.op == Op::kNe) && !c.text.empty() && c.text.back() == '*') {
      c.text.pop_back();
      c.prefix = true;
    }
    terms.back().push_back(std::move(c));
    // If the text ends after a condition, the last group is closed; anything else must be AND or
    // OR, in any letter case.
    if (lex.AtEnd()) break;
    std::string joint = lex.Word();
    if (SameWord(joint, "AND")) continue;
    if (SameWord(joint, "OR")) {
      terms.emplace_back();
      continue;
    }
    Malformed(text);
  }
  terms_ = std::move(terms);
}

bool TFilter::Test(const Condition& c, const TValueView& v) {
  int cmp;
  // A number is compared numerically only against a non-null value of a column that is neither
  // text nor blob. Otherwise the condition's own text, as typed, is compared with the value's
  // text, so NAME = 5 on a text column compares with "5".
  if (c.number && !v.null && !v.type->IsText() && !v.type->IsBlob()) {
    double x = ViewToDouble(v);
    cmp = x < c.value ? -1 : (x > c.value ? 1 : 0);
  } else {
    // NULL reads as an empty string, so NAME = '' matches it.
    std::string s = v.null ? std::string() : ViewToString(v, rtl::DotSettings);
    if (c.prefix) {
      // A compare with a count stops at the end of s, so a value shorter than the prefix never
      // starts with it.
      bool starts = s.compare(0, c.text.size(), c.text) == 0;
      return c.op == Op::kEq ? starts : !starts;
    }
    int r = s.compare(c.text);
    // Byte order from std::string compare, normalized to -1, 0 or 1.
    cmp = r < 0 ? -1 : (r > 0 ? 1 : 0);
  }
  switch (c.op) {
    case Op::kEq: return cmp == 0;
    case Op::kNe: return cmp != 0;
    case Op::kLt: return cmp < 0;
    case Op::kGt: return cmp > 0;
    case Op::kLe: return cmp <= 0;
    case Op::kGe: return cmp >= 0;
  }
  return false;
}

bool TFilter::Matches(const std::function<TValueView(int)>& view) const {
  for (const auto& term : terms_) {
    bool all = true;
    for (const Condition& c : term) {
      if (!Test(c, view(c.field))) {
        all = false;
        break;
      }
    }
    if (all) return true;
  }
  // Reached when no group matched: true only for an empty filter.
  return terms_.empty();
}

}  // namespace db
