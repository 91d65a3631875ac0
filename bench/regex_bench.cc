// TRegex against PCRE2's interpreter (no JIT) on a 1 MiB cp1251 corpus:
// each run finds all matches of one pattern; both engines' counts must be
// equal. The hostile patterns run over growing subjects to show that time
// per character stays flat (the step budget grows with the subject).
#define PCRE2_CODE_UNIT_WIDTH 8
#include <benchmark/benchmark.h>
#include <pcre2.h>

#include <cstdint>
#include <string>

#include "regex/regex.h"

namespace {

// Exactly 1,048,576 bytes, because the corpus is cut to this size, so bytes per second in every
// run measure the same text.
constexpr size_t kCorpusSize = size_t{1} << 20;

// A deterministic mix of what the patterns look for and plain filler.
const std::string& Corpus() {
  // Built once on first call and shared by both engines and all patterns, so each sees identical
  // bytes.
  static const std::string corpus = [] {
    const char* pieces[] = {
        "Иванов ", "Петрова ", "Сидорова ", "Смирнов ", "полис ", "страхование ", "договор ",
        "the thing ", "singing ", "morning ", "policy ", "POLICY ", "Policy ", "ivan@mail.ru ",
        "12.03.2004 ", "01.01.1999 ", "user_name=SYSDBA,", "password=masterkey,", "lc_ctype=win1251 ",
        "ababx ", "cdabcdx ", "abab ", "x ", "data ", "123 ", "Москва ", "\r\n",
    };
    constexpr size_t kPieces = sizeof(pieces) / sizeof(pieces[0]);
    std::string text;
    text.reserve(kCorpusSize + 64);
    uint32_t state = 12345;
    while (text.size() < kCorpusSize) {
      // A fixed-seed linear congruential step that wraps mod 2^32 in uint32_t, so the corpus is
      // the same on every run; the higher bits pick the piece because the low bits of such a
      // generator repeat with short periods.
      state = state * 1103515245u + 12345u;
      text += pieces[(state >> 16) % kPieces];
    }
    // The last whole piece may pass the target size; this cut makes the size exact.
    text.resize(kCorpusSize);
    return text;
  }();
  return corpus;
}

// Counts matches one after another: the search starts at position 1, and each next search starts
// at the end of the last match, or one past its start when the match was empty, so an empty match
// is never found twice at one place.
int64_t CountOurs(regex::TRegex& re) {
  int64_t count = 0;
  for (bool found = re.ExecPos(1); found;) {
    ++count;
    found = re.ExecPos(re.MatchPos(0) + (re.MatchLen(0) > 0 ? re.MatchLen(0) : 1));
  }
  return count;
}

// Owns a compiled PCRE2 pattern and match data sized from it; no JIT compile is requested, so
// pcre2_match runs the interpreter.
struct Pcre2 {
  pcre2_code* code = nullptr;
  pcre2_match_data* data = nullptr;
  explicit Pcre2(const char* pattern) {
    int error = 0;
    PCRE2_SIZE offset = 0;
    code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern), PCRE2_ZERO_TERMINATED, 0, &error, &offset, nullptr);
    data = pcre2_match_data_create_from_pattern(code, nullptr);
  }
  ~Pcre2() {
    pcre2_match_data_free(data);
    pcre2_code_free(code);
  }
  int64_t Count(const std::string& subject) {
    int64_t count = 0;
    PCRE2_SIZE start = 0;
    const auto* s = reinterpret_cast<PCRE2_SPTR>(subject.data());
    // start may equal the subject size, so an empty match at the very end still counts; the
    // advance rule mirrors CountOurs so the two counts stay comparable.
    while (start <= subject.size() &&
           pcre2_match(code, s, subject.size(), start, 0, data, nullptr) > 0) {
      ++count;
      const PCRE2_SIZE* ov = pcre2_get_ovector_pointer(data);
      start = ov[1] > ov[0] ? ov[1] : ov[0] + 1;
    }
    return count;
  }
};

struct Pattern {
  const char* ours;
  const char* pcre2;
};

// Each pair must give equal counts on the corpus; only the last pair spells its classes
// differently for the two engines.
const Pattern kPatterns[] = {
    {"password=[^,]*", "password=[^,]*"},
    {"\\d\\d\\.\\d\\d\\.\\d{4}", "\\d\\d\\.\\d\\d\\.\\d{4}"},
    {"[a-z]+ing\\b", "[a-z]+ing\\b"},
    {"(?i)policy", "(?i)policy"},
    {"(Иванов|Петров|Сидоров)а?", "(Иванов|Петров|Сидоров)а?"},
    {"\\w+@\\w+\\.\\w+", "\\w+@\\w+\\.\\w+"},
    {"(ab|cd){2,4}x", "(ab|cd){2,4}x"},
    {"[А-Я][а-я]+", "[А-ЯЁ][а-яё]+"},
};

void BM_TRegex(benchmark::State& state) {
  const Pattern& p = kPatterns[state.range(0)];
  regex::TRegex re;
  re.SetExpression(p.ours);
  re.SetInputString(Corpus());
  // PCRE2's count is taken once, outside the timed loop, and compared with the last timed count.
  const int64_t expected = Pcre2(p.pcre2).Count(Corpus());
  int64_t count = 0;
  for (auto _ : state) count = CountOurs(re);
  if (count != expected) state.SkipWithError("match counts differ from PCRE2");
  state.counters["matches"] = static_cast<double>(count);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * Corpus().size()));
  state.SetLabel(p.ours);
}

void BM_Pcre2Interpreter(benchmark::State& state) {
  const Pattern& p = kPatterns[state.range(0)];
  Pcre2 re(p.pcre2);
  int64_t count = 0;
  for (auto _ : state) count = re.Count(Corpus());
  state.counters["matches"] = static_cast<double>(count);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * Corpus().size()));
  state.SetLabel(p.pcre2);
}

constexpr int kPatternCount = sizeof(kPatterns) / sizeof(kPatterns[0]);
// One run per pattern index, 0 through 7.
BENCHMARK(BM_TRegex)->DenseRange(0, kPatternCount - 1);
BENCHMARK(BM_Pcre2Interpreter)->DenseRange(0, kPatternCount - 1);

// Hostile patterns over subjects that hold their required literal: the
// search ends by result or step budget, in time proportional to the size.
struct Hostile {
  const char* pattern;
  const char* unit;  // repeated up to the subject size
  const char* tail;
};

const Hostile kHostile[] = {
    {"(a+)+b", "a", "cb"},
    {"(a|aa)*c", "a", "bc"},
    {"(a?){30}a{30}", "aaaaaaaaaaaaaaaaaaaaaaaaaaaaab", ""},
    {"a*a*a*a*b", "a", "cb"},
    {"(ab)*", "ab", ""},
};

void BM_Hostile(benchmark::State& state) {
  const Hostile& h = kHostile[state.range(0)];
  std::string subject;
  while (subject.size() < static_cast<size_t>(state.range(1))) subject += h.unit;
  subject += h.tail;
  regex::TRegex re;
  re.SetExpression(h.pattern);
  re.SetInputString(subject);
  for (auto _ : state) {
    try {
      // An ERegex thrown by the search ends only that run; it is caught so timing goes on.
      benchmark::DoNotOptimize(re.ExecPos(1));
    } catch (const regex::ERegex&) {
    }
  }
  // Counted in characters, so items per second shows whether time per character stays flat as size
  // grows.
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * subject.size()));
  state.SetLabel(h.pattern);
}

constexpr int kHostileCount = sizeof(kHostile) / sizeof(kHostile[0]);
// Every pattern against every size: 5 times 4, twenty runs, reported in milliseconds.
BENCHMARK(BM_Hostile)->ArgsProduct({benchmark::CreateDenseRange(0, kHostileCount - 1, 1),
                                    {1000, 10000, 100000, 1000000}})->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
