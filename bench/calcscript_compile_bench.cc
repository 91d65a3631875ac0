// Scan and compile speed of the calculation engine on a generated 1 MiB
// calculation script (declarations, arithmetic on tariff values, strings
// joined with #13#10, brace and line comments, integer, hex and float
// literals), side by side with Lua 5.4 loading the same script written in Lua
// (bench/peers/calc_compile.lua times its own load). The scanner alone reads
// the tokens; the whole compile builds the checked program. Each side's MB/s
// is of its own text; the ratios are printed after the runs. The same for
// 2,000 tariff functions of about 1.3 KB each (locals, case statements,
// while loops) and for 1,000 policy functions of about 3 KB each (arrays of
// records, string constants and string cases besides) and for 600 risk
// classes of about 1.5 KB each (a constructor and two overriding methods
// with locals and cases, and a function using the class), with the most
// heap each compilation held per byte of its script. A compilation in a warm
// process may reuse memory the one before returned; the first one in a
// fresh process pays for every page it touches, so the whole-process
// figures of cs-run and lua5.4 on the same scripts are taken too: a fresh
// process per run, seven runs of each side interleaved with the other's in
// random order, their median CPU time less that of an empty script
// (start-up). cs-run reserves the heap for its script's size at once, on
// huge pages where the kernel agrees; lua5.4 runs as installed.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <malloc.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <vector>
#include <new>
#include <string>

#include "bench/peer_process.h"
#include "calcscript/cscalcscript.h"
#include "calcscript/cstokenizer.h"

// The heap this process holds and the most it held since the mark was
// last set: every allocation of the compiler goes through operator new.
struct HeapUse {
  // now is the usable size of every block handed out by the counted operator new and not yet
  // deleted. peak is only ever raised by allocation, and only BM_CalcCompilePeak lowers it,
  // resetting it to now before a compile.
  size_t now = 0, peak = 0;
};
// One global record for the whole process, so allocations made before main, by the benchmark
// library and by the script generators are counted too. Only the difference between two readings
// says anything about one compilation.
HeapUse g_heap;

// Replaces the global operator new so each allocation updates g_heap, and keeps the standard
// contract: a request of zero bytes still gets a distinct non-null block, and failure throws
// std::bad_alloc instead of returning null.
void* operator new(size_t size) {
  void* p = std::malloc(size != 0 ? size : 1);
  if (p == nullptr) throw std::bad_alloc();
  // The usable size is counted rather than the requested one because delete only learns a block's
  // size from malloc_usable_size. Counting the same measure on both sides keeps now from drifting:
  // a request that malloc rounds up from 20 to 24 bytes adds 24 here and later subtracts 24.
  g_heap.now += malloc_usable_size(p);
  if (g_heap.now > g_heap.peak) g_heap.peak = g_heap.now;
  return p;
}
// Deleting null is a no-op by the language rules, and returning before malloc_usable_size leaves
// the count untouched in that case.
void operator delete(void* p) noexcept {
  if (p == nullptr) return;
  g_heap.now -= malloc_usable_size(p);
  std::free(p);
}
// The sized form ignores the size it is given and forwards, so the amount subtracted is the usable
// size, the same figure that was added.
void operator delete(void* p, size_t) noexcept { operator delete(p); }
// The node arena's biggest blocks are aligned for huge pages.
void* operator new(size_t size, std::align_val_t align) {
  // aligned_alloc wants the size to be a multiple of the alignment, so the mask rounds it up: for
  // 5,000 bytes at 4,096 alignment, (5,000 + 4,095) & ~4,095 is 8,192. The mask works because
  // std::align_val_t arguments are powers of two.
  void* p = std::aligned_alloc(static_cast<size_t>(align), (size + static_cast<size_t>(align) - 1) & ~(static_cast<size_t>(align) - 1));
  if (p == nullptr) throw std::bad_alloc();
  g_heap.now += malloc_usable_size(p);
  if (g_heap.now > g_heap.peak) g_heap.peak = g_heap.now;
  return p;
}
// Aligned blocks go back through the plain delete, so they leave the count by the same usable-size
// rule and are released with free, which also takes memory from aligned_alloc.
void operator delete(void* p, std::align_val_t) noexcept { operator delete(p); }
void operator delete(void* p, size_t, std::align_val_t) noexcept { operator delete(p); }

namespace {

// A compilation is timed in CPU time, as Lua's os.clock times its load, so
// a loaded machine slows neither side's figure.
double ThreadCpuSeconds() {
  // Reads the clock of the calling thread only, so time spent by other threads or processes is
  // left out; seconds and nanoseconds are joined into one double.
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

// 1 << 20 is 1,048,576 bytes, the size the calculation text of MakeScripts must reach before it
// stops adding blocks.
constexpr size_t kScriptSize = 1 << 20;

// The same program in both languages: calc is the calculation-script text and lua its Lua
// rendering. Their sizes differ, so each side's throughput is computed against its own string.
struct Scripts {
  std::string calc, lua;
};

// One block per pass, the same statements in both languages; the block
// number makes every name distinct.
Scripts MakeScripts() {
  static const char* const kRisks[] = {"Fire", "Theft", "Flood", "Glass", "Liability", "Accident"};
  Scripts s;
  // The tariff values a host unit would declare; Lua takes them as globals.
  s.calc = "var BaseCoeff, InsurSumm: Float;\r\n";
  // The loop stops only once the text has reached kScriptSize, so it ends up to one block past 1
  // MiB. The Lua text gets exactly as many blocks, whatever size that gives it.
  for (int n = 1; s.calc.size() < kScriptSize; ++n) {
    const std::string i = std::to_string(n);
    // The risk name cycles with the block number: block 1 takes kRisks[1], "Theft", block 6 takes
    // kRisks[0], "Fire", and block 7 is "Theft" again.
    const std::string risk = kRisks[n % 6];
    // Each block declares three globals with the block number in their names, e.g. Premium7,
    // Count7 and Note7, so no declaration repeats anywhere in the text.
    s.calc += "var Premium" + i + ": Float;\r\nvar Count" + i + ": Integer;\r\nvar Note" + i + ": String;\r\n";
    s.calc += "begin\r\n  { base tariff of the " + risk + " risk, block " + i + " }\r\n";
    s.calc += "  Premium" + i + " := BaseCoeff * 1.25 + InsurSumm / 100 - " + i + ";\r\n";
    s.calc += "  Count" + i + " := (Count" + i + " + 17) div 2 mod 7;\r\n";
    // Inside the quoted text a doubled quote stands for one quote character, and #13#10 is a
    // string of two character codes joined by the + operators, so the scanner sees both forms of
    // string literal.
    s.calc += "  Note" + i + " := 'Policy ''" + risk + "'' ' + IntToStr(Count" + i + ") + #13#10 + 'Office';\r\n";
    s.calc += "  // the office discount\r\n";
    s.calc += "  if Premium" + i + " >= 1000.5 then Premium" + i + " := Premium" + i + " * 0.95e0\r\n";
    s.calc += "  else Premium" + i + " := Premium" + i + " + $1F;\r\n";
    s.calc += "end;\r\n";

    // Lua's block makes its three variables locals inside do ... end, so they go out of scope at
    // the block's end and the chunk never holds more locals than one block declares.
    s.lua += "do\r\n  local Premium" + i + ", Count" + i + ", Note" + i + " = 0.0, 0, ''\r\n";
    s.lua += "  -- base tariff of the " + risk + " risk, block " + i + "\r\n";
    s.lua += "  Premium" + i + " = BaseCoeff * 1.25 + InsurSumm / 100 - " + i + "\r\n";
    // div and mod become Lua's floor division // and %, so both sides scan the same operators in
    // the same order.
    s.lua += "  Count" + i + " = (Count" + i + " + 17) // 2 % 7\r\n";
    // The C++ escape \\' writes \' into the Lua text, which is Lua's escaped quote. '\\r\\n'
    // writes the Lua escapes for the carriage return and line feed that #13#10 gives the
    // calculation side.
    s.lua += "  Note" + i + " = 'Policy \\'" + risk + "\\' ' .. tostring(Count" + i + ") .. '\\r\\n' .. 'Office'\r\n";
    s.lua += "  -- the office discount\r\n";
    s.lua += "  if Premium" + i + " >= 1000.5 then Premium" + i + " = Premium" + i + " * 0.95e0\r\n";
    // The calculation side's hex literal $1F is written 0x1F here, and the if statement needs
    // Lua's closing end where the calculation side ends with a semicolon.
    s.lua += "  else Premium" + i + " = Premium" + i + " + 0x1F end\r\n";
    s.lua += "end\r\n";
  }
  return s;
}

// About 2.5 MB of 2,000 tariff functions, each with locals, two case
// statements, two while loops and a for loop with ifs inside and text building, and the
// same functions in Lua (globals: a chunk takes at most 200 locals); the
// run is trivial.
constexpr int kFunctionCount = 2000;

// Builds both texts in one pass, kFunctionCount functions each; the only top-level statement is
// the call appended at the end.
Scripts MakeFunctionScripts() {
  static const char* const kRisks[] = {"Fire", "Theft", "Flood", "Glass", "Liability", "Accident"};
  Scripts s;
  // Unlike MakeScripts, which stops on size, this count is exact. Functions are numbered from 1,
  // so the names Tariff1 to Tariff2000 never repeat.
  for (int n = 1; n <= kFunctionCount; ++n) {
    const std::string i = std::to_string(n);
    const std::string risk = kRisks[n % 6];
    // Adjacent string literals are joined at compile time, so each + i or + risk splices a
    // std::string between long runs of literal text. The first operand, a literal plus i, is
    // already a std::string, so every following + appends to a std::string.
    s.calc += "function Tariff" + i + "(age: Integer; sum: Float; region: String): Float;\r\n"
              "var k, band, n, months: Integer;\r\n"
              "  rate, base, load: Float;\r\n"
              "  note: String;\r\n"
              "begin\r\n"
              "  { the " + risk + " tariff, table " + i + " }\r\n"
              "  band := age div 10;\r\n"
              "  case band of\r\n"
              "    0, 1: rate := 0.5;\r\n"
              "    2: rate := 0.75;\r\n"
              "    3..4: rate := 1.1 + " + i + " / 10000;\r\n"
              "    5: rate := 1.4;\r\n"
              "  else\r\n"
              "    rate := 2.05;\r\n"
              "  end;\r\n"
              "  base := sum * rate / 1000 + " + i + ";\r\n"
              "  n := 0;\r\n"
              "  k := 1;\r\n"
              "  while k <= 12 do\r\n"
              "  begin\r\n"
              "    if k mod 3 = 0 then base := base * 1.01\r\n"
              "    else base := base + 0.5;\r\n"
              "    n := n + k;\r\n"
              "    k := k + 1;\r\n"
              "  end;\r\n"
              "  // the regional load\r\n"
              "  case Length(region) of\r\n"
              "    0: load := 0;\r\n"
              "    1..5: load := base * 0.05;\r\n"
              "  else\r\n"
              "    load := base * 0.08;\r\n"
              "  end;\r\n"
              "  months := 0;\r\n"
              "  while (months < 24) and (base > 0) do\r\n"
              "  begin\r\n"
              "    base := base - load / 24;\r\n"
              "    if months mod 6 = 5 then n := n + 1;\r\n"
              "    months := months + 1;\r\n"
              "  end;\r\n"
              "  note := 'Tariff " + i + " ' + '" + risk + "' + ' ' + IntToStr(n) + ' ' + region;\r\n"
              "  for k := 1 to band do\r\n"
              "    if k < 3 then base := base + k * 0.25\r\n"
              "    else if k < 6 then base := base - 0.1\r\n"
              "    else base := base * 0.99;\r\n"
              "  if Length(note) > 40 then base := base - 1;\r\n"
              "  Result := base + n / 100;\r\n"
              "end;\r\n\r\n";

    // The case statements become if/elseif chains over the same ranges and Length becomes the #
    // operator. The typed parameters and var sections become untyped locals with starting values,
    // so Lua scans the same logic without declarations to check.
    s.lua += "function Tariff" + i + "(age, sum, region)\r\n"
             "  local k, band, n, months = 0, 0, 0, 0\r\n"
             "  local rate, base, load = 0.0, 0.0, 0.0\r\n"
             "  local note = ''\r\n"
             "  -- the " + risk + " tariff, table " + i + "\r\n"
             "  band = age // 10\r\n"
             "  if band == 0 or band == 1 then rate = 0.5\r\n"
             "  elseif band == 2 then rate = 0.75\r\n"
             "  elseif band >= 3 and band <= 4 then rate = 1.1 + " + i + " / 10000\r\n"
             "  elseif band == 5 then rate = 1.4\r\n"
             "  else\r\n"
             "    rate = 2.05\r\n"
             "  end\r\n"
             "  base = sum * rate / 1000 + " + i + "\r\n"
             "  n = 0\r\n"
             "  k = 1\r\n"
             "  while k <= 12 do\r\n"
             "    if k % 3 == 0 then base = base * 1.01\r\n"
             "    else base = base + 0.5 end\r\n"
             "    n = n + k\r\n"
             "    k = k + 1\r\n"
             "  end\r\n"
             "  -- the regional load\r\n"
             "  local length = #region\r\n"
             "  if length == 0 then load = 0\r\n"
             "  elseif length >= 1 and length <= 5 then load = base * 0.05\r\n"
             "  else\r\n"
             "    load = base * 0.08\r\n"
             "  end\r\n"
             "  months = 0\r\n"
             "  while months < 24 and base > 0 do\r\n"
             "    base = base - load / 24\r\n"
             "    if months % 6 == 5 then n = n + 1 end\r\n"
             "    months = months + 1\r\n"
             "  end\r\n"
             "  note = 'Tariff " + i + " ' .. '" + risk + "' .. ' ' .. tostring(n) .. ' ' .. region\r\n"
             "  for k = 1, band do\r\n"
             "    if k < 3 then base = base + k * 0.25\r\n"
             "    elseif k < 6 then base = base - 0.1\r\n"
             "    else base = base * 0.99 end\r\n"
             "  end\r\n"
             "  if #note > 40 then base = base - 1 end\r\n"
             "  return base + n / 100\r\n"
             "end\r\n\r\n";
  }
  // Only Tariff1 is called, so running the script costs one function call on top of compiling all
  // of them. Trunc and math.floor turn the Float result into a whole number to print.
  s.calc += "Print(Trunc(Tariff1(30, 1000, 'North')));\r\n";
  s.lua += "print(math.floor(Tariff1(30, 1000, 'North')))\r\n";
  return s;
}

// A function-local static builds the scripts on the first call only. Every later call, from any
// benchmark or from the summary in main, returns the same strings.
const Scripts& GetFunctionScripts() {
  static const Scripts scripts = MakeFunctionScripts();
  return scripts;
}

// About 3 MB of 1,000 policy functions, each filling a local array of risk
// records, choosing factors by string and Integer cases, summing in while
// loops and building texts from string constants; Lua's records are
// tables. The run is trivial.
constexpr int kPolicyCount = 1000;

// Follows the pattern of MakeFunctionScripts, but one record type is declared ahead of all the
// functions, and every function's locals use it.
Scripts MakePolicyScripts() {
  static const char* const kRisks[] = {"Fire", "Theft", "Flood", "Glass", "Liability", "Accident"};
  Scripts s;
  // TRisk has to be declared before the first function that names it, so it opens the text. Lua
  // needs no counterpart, since its records are plain tables built inside each function.
  s.calc = "type TRisk = record\r\n"
           "  Name: String;\r\n"
           "  Code: Integer;\r\n"
           "  Rate: Float;\r\n"
           "  Limits: array[1..4] of Float;\r\n"
           "end;\r\n\r\n";
  for (int n = 1; n <= kPolicyCount; ++n) {
    const std::string i = std::to_string(n);
    const std::string risk = kRisks[n % 6];
    // Each function gets two global constants of its own, both referenced from its body: a string
    // and a Float whose literal is the number with .5 appended, e.g. 12.5 for function 12.
    s.calc += "const Office" + i + " = 'Regional office " + i + ", " + risk + " tariff table';\r\n"
              "const Limit" + i + ": Float = " + i + ".5;\r\n\r\n"
              "function Policy" + i + "(age: Integer; sum: Float; region: String): Float;\r\n"
              "var risks: array[1..5] of TRisk;\r\n"
              "  rates: array[0..9] of Float;\r\n"
              "  k, band, count: Integer;\r\n"
              "  total, factor: Float;\r\n"
              "  code, title: String;\r\n"
              "  r: TRisk;\r\n"
              "begin\r\n"
              "  { the policy of table " + i + ": five risks, a rate per age band }\r\n"
              "  title := Office" + i + " + ' / ' + region;\r\n"
              "  for k := 0 to 9 do rates[k] := 0.5 + k * 0.125 + " + i + " / 100000;\r\n"
              "  risks[1].Name := 'Fire'; risks[1].Code := 101; risks[1].Rate := 0.012;\r\n"
              "  risks[2].Name := 'Theft'; risks[2].Code := 205; risks[2].Rate := 0.034;\r\n"
              "  risks[3].Name := 'Flood'; risks[3].Code := 310; risks[3].Rate := 0.021;\r\n"
              "  risks[4].Name := 'Glass'; risks[4].Code := 412; risks[4].Rate := 0.005;\r\n"
              "  risks[5].Name := 'Liability'; risks[5].Code := 518; risks[5].Rate := 0.047;\r\n"
              "  k := 1;\r\n"
              "  while k <= 5 do\r\n"
              "  begin\r\n"
              "    risks[k].Limits[1] := sum * 0.25;\r\n"
              "    risks[k].Limits[2] := sum * 0.5;\r\n"
              "    risks[k].Limits[3] := sum * 0.75;\r\n"
              "    risks[k].Limits[4] := sum;\r\n"
              "    k := k + 1;\r\n"
              "  end;\r\n"
              "  case region of\r\n"
              "    'North', 'South': factor := 1.05;\r\n"
              "    'East': factor := 0.95;\r\n"
              "    'West': factor := 1.1;\r\n"
              "  else\r\n"
              "    factor := 1;\r\n"
              "  end;\r\n"
              "  band := age div 10;\r\n"
              "  case band of\r\n"
              "    0..1: factor := factor * 0.8;\r\n"
              "    2, 3: factor := factor * 1.0;\r\n"
              "    4..5: factor := factor * 1.15;\r\n"
              "  else\r\n"
              "    factor := factor * 1.3;\r\n"
              "  end;\r\n"
              "  total := 0;\r\n"
              "  count := 0;\r\n"
              "  code := '';\r\n"
              "  k := 1;\r\n"
              "  while k <= 5 do\r\n"
              "  begin\r\n"
              "    r := risks[k];\r\n"
              "    if r.Limits[4] > " + i + " then\r\n"
              "    begin\r\n"
              "      total := total + r.Limits[2] * r.Rate * rates[band mod 10] * factor;\r\n"
              "      count := count + 1;\r\n"
              "    end;\r\n"
              "    if r.Code > 300 then code := code + 'H' + IntToStr(r.Code)\r\n"
              "    else code := code + 'L' + IntToStr(r.Code);\r\n"
              "    k := k + 1;\r\n"
              "  end;\r\n"
              "  // the risk named in the title\r\n"
              "  case risks[band mod 5 + 1].Name of\r\n"
              "    'Fire': title := title + ', fire, lightning and explosion';\r\n"
              "    'Theft': title := title + ', theft and robbery';\r\n"
              "    'Flood': title := title + ', flood and water damage';\r\n"
              "  else\r\n"
              "    title := title + ', other risks of the " + risk + " table';\r\n"
              "  end;\r\n"
              "  // the minimum premium, then the discount of long contracts\r\n"
              "  if total < Limit" + i + " then total := Limit" + i + ";\r\n"
              "  while (count > 0) and (total > 100000) do\r\n"
              "  begin\r\n"
              "    total := total * 0.9;\r\n"
              "    count := count - 1;\r\n"
              "  end;\r\n"
              "  if Length(code) > 12 then title := title + ' (' + code + ')';\r\n"
              "  Result := Round(total * 100) / 100 + Length(title) / 1000;\r\n"
              "end;\r\n\r\n";

    // Lua's constants are plain globals. The five risk records are built in a loop as tables with
    // a nested Limits table, and Round is written as math.floor of the value plus 0.5.
    s.lua += "Office" + i + " = 'Regional office " + i + ", " + risk + " tariff table'\r\n"
             "Limit" + i + " = " + i + ".5\r\n\r\n"
             "function Policy" + i + "(age, sum, region)\r\n"
             "  local risks, rates = {}, {}\r\n"
             "  for k = 1, 5 do risks[k] = {Name = '', Code = 0, Rate = 0.0, Limits = {0.0, 0.0, 0.0, 0.0}} end\r\n"
             "  local k, band, count = 0, 0, 0\r\n"
             "  local total, factor = 0.0, 0.0\r\n"
             "  local code, title = '', ''\r\n"
             "  local r\r\n"
             "  -- the policy of table " + i + ": five risks, a rate per age band\r\n"
             "  title = Office" + i + " .. ' / ' .. region\r\n"
             "  for k = 0, 9 do rates[k] = 0.5 + k * 0.125 + " + i + " / 100000 end\r\n"
             "  risks[1].Name = 'Fire'; risks[1].Code = 101; risks[1].Rate = 0.012\r\n"
             "  risks[2].Name = 'Theft'; risks[2].Code = 205; risks[2].Rate = 0.034\r\n"
             "  risks[3].Name = 'Flood'; risks[3].Code = 310; risks[3].Rate = 0.021\r\n"
             "  risks[4].Name = 'Glass'; risks[4].Code = 412; risks[4].Rate = 0.005\r\n"
             "  risks[5].Name = 'Liability'; risks[5].Code = 518; risks[5].Rate = 0.047\r\n"
             "  k = 1\r\n"
             "  while k <= 5 do\r\n"
             "    risks[k].Limits[1] = sum * 0.25\r\n"
             "    risks[k].Limits[2] = sum * 0.5\r\n"
             "    risks[k].Limits[3] = sum * 0.75\r\n"
             "    risks[k].Limits[4] = sum\r\n"
             "    k = k + 1\r\n"
             "  end\r\n"
             "  if region == 'North' or region == 'South' then factor = 1.05\r\n"
             "  elseif region == 'East' then factor = 0.95\r\n"
             "  elseif region == 'West' then factor = 1.1\r\n"
             "  else\r\n"
             "    factor = 1\r\n"
             "  end\r\n"
             "  band = age // 10\r\n"
             "  if band >= 0 and band <= 1 then factor = factor * 0.8\r\n"
             "  elseif band == 2 or band == 3 then factor = factor * 1.0\r\n"
             "  elseif band >= 4 and band <= 5 then factor = factor * 1.15\r\n"
             "  else\r\n"
             "    factor = factor * 1.3\r\n"
             "  end\r\n"
             "  total = 0\r\n"
             "  count = 0\r\n"
             "  code = ''\r\n"
             "  k = 1\r\n"
             "  while k <= 5 do\r\n"
             "    r = risks[k]\r\n"
             "    if r.Limits[4] > " + i + " then\r\n"
             "      total = total + r.Limits[2] * r.Rate * rates[band % 10] * factor\r\n"
             "      count = count + 1\r\n"
             "    end\r\n"
             "    if r.Code > 300 then code = code .. 'H' .. tostring(r.Code)\r\n"
             "    else code = code .. 'L' .. tostring(r.Code) end\r\n"
             "    k = k + 1\r\n"
             "  end\r\n"
             "  -- the risk named in the title\r\n"
             "  local name = risks[band % 5 + 1].Name\r\n"
             "  if name == 'Fire' then title = title .. ', fire, lightning and explosion'\r\n"
             "  elseif name == 'Theft' then title = title .. ', theft and robbery'\r\n"
             "  elseif name == 'Flood' then title = title .. ', flood and water damage'\r\n"
             "  else\r\n"
             "    title = title .. ', other risks of the " + risk + " table'\r\n"
             "  end\r\n"
             "  -- the minimum premium, then the discount of long contracts\r\n"
             "  if total < Limit" + i + " then total = Limit" + i + " end\r\n"
             "  while count > 0 and total > 100000 do\r\n"
             "    total = total * 0.9\r\n"
             "    count = count - 1\r\n"
             "  end\r\n"
             "  if #code > 12 then title = title .. ' (' .. code .. ')' end\r\n"
             "  return math.floor(total * 100 + 0.5) / 100 + #title / 1000\r\n"
             "end\r\n\r\n";
  }
  // As in the function scripts, only Policy1 runs, so the run stays trivial next to the compile.
  s.calc += "Print(Trunc(Policy1(30, 1000, 'North')));\r\n";
  s.lua += "print(math.floor(Policy1(30, 1000, 'North')))\r\n";
  return s;
}

const Scripts& GetPolicyScripts() {
  static const Scripts scripts = MakePolicyScripts();
  return scripts;
}

// About 0.9 MB of 600 risk classes derived from one base, each with two
// fields, a constructor and two overriding methods with locals and case
// statements over Integers and strings, and a small function beside each;
// Lua's classes are metatables. The run is trivial.
constexpr int kClassCount = 600;

// Builds one base class with two virtual methods, then kClassCount classes that override both,
// plus one free function per class that creates an instance and calls both methods.
Scripts MakeClassScripts() {
  static const char* const kRisks[] = {"Fire", "Theft", "Flood", "Glass", "Liability", "Accident"};
  Scripts s;
  // The base class and its two method bodies come first because every derived class names it; Rate
  // returns 1 and Title returns its argument unchanged.
  s.calc = "type TRiskBase = class\r\n"
           "  Sum: Float;\r\n"
           "  Age: Integer;\r\n"
           "  function Rate(band: Integer): Float; virtual;\r\n"
           "  function Title(const region: String): String; virtual;\r\n"
           "end;\r\n\r\n"
           "function TRiskBase.Rate(band: Integer): Float;\r\nbegin\r\n  Result := 1;\r\nend;\r\n\r\n"
           "function TRiskBase.Title(const region: String): String;\r\nbegin\r\n  Result := region;\r\nend;\r\n\r\n";
  // RiskBase's __index points at RiskBase itself, so any table whose metatable is RiskBase finds
  // rate and title in it.
  s.lua = "RiskBase = {}\r\nRiskBase.__index = RiskBase\r\n"
          "function RiskBase:rate(band) return 1 end\r\n"
          "function RiskBase:title(region) return region end\r\n\r\n";
  for (int n = 1; n <= kClassCount; ++n) {
    const std::string i = std::to_string(n);
    const std::string risk = kRisks[n % 6];
    // The class name joins the risk name and the number, e.g. TTheftRisk7 for n = 7, so names
    // differ even where the risk name repeats.
    const std::string c = "T" + risk + "Risk" + i;
    // "0.0" followed by the number forms the first case's literal, e.g. 0.07 for class 7 and
    // 0.0600 for class 600. The zone passed to the constructor is n mod 9, so 0 to 8, and a zone
    // of 0 means Rate's for loop makes no pass at all.
    s.calc += "type " + c + " = class(TRiskBase)\r\n"
              "  Limit" + i + ": Float;\r\n"
              "  Zone: Integer;\r\n"
              "  constructor Create(aSum: Float; aAge, aZone: Integer);\r\n"
              "  function Rate(band: Integer): Float; override;\r\n"
              "  function Title(const region: String): String; override;\r\n"
              "end;\r\n\r\n"
              "constructor " + c + ".Create(aSum: Float; aAge, aZone: Integer);\r\n"
              "begin\r\n"
              "  Sum := aSum;\r\n"
              "  Age := aAge;\r\n"
              "  Zone := aZone;\r\n"
              "  Limit" + i + " := aSum * " + i + " / 1000;\r\n"
              "end;\r\n\r\n"
              "function " + c + ".Rate(band: Integer): Float;\r\n"
              "var k: Integer;\r\n"
              "  base, load: Float;\r\n"
              "begin\r\n"
              "  case band of\r\n"
              "    0..2: base := 0.0" + i + ";\r\n"
              "    3, 4: base := 0.02;\r\n"
              "    5..7: base := 0.035;\r\n"
              "  else\r\n"
              "    base := 0.05;\r\n"
              "  end;\r\n"
              "  load := 1;\r\n"
              "  for k := 1 to Zone do\r\n"
              "    if k mod 2 = 0 then load := load * 1.02 else load := load + 0.01;\r\n"
              "  Result := base * load * (1 + Age / 100);\r\n"
              "  if Result * Sum > Limit" + i + " then Result := Limit" + i + " / Sum;\r\n"
              "end;\r\n\r\n"
              "function " + c + ".Title(const region: String): String;\r\n"
              "var zoneName: String;\r\n"
              "begin\r\n"
              "  case region of\r\n"
              "    'North', 'South': zoneName := 'main';\r\n"
              "    'East': zoneName := 'east';\r\n"
              "  else\r\n"
              "    zoneName := 'other';\r\n"
              "  end;\r\n"
              "  Result := '" + risk + " risk " + i + ", ' + zoneName + ' zone ' + IntToStr(Zone);\r\n"
              "end;\r\n\r\n"
              "function Premium" + i + "(age: Integer; sum: Float): Float;\r\n"
              "var r: " + c + ";\r\n"
              "begin\r\n"
              "  r := " + c + ".Create(sum, age, " + std::to_string(n % 9) + ");\r\n"
              "  Result := sum * r.Rate(age div 10);\r\n"
              "  if Length(r.Title('North')) > 30 then Result := Result + 1;\r\n"
              "  r.Free;\r\n"
              "end;\r\n\r\n";
    // The Lua class name is the same without the leading T, e.g. TheftRisk7.
    const std::string l = risk + "Risk" + i;
    // Each class table gets RiskBase as its metatable and itself as __index. An instance made by
    // new therefore looks up rate and title in its class, and anything the class lacks in
    // RiskBase. The limit field keeps the number in its name, as the calculation side's field
    // does.
    s.lua += l + " = setmetatable({}, RiskBase)\r\n" + l + ".__index = " + l + "\r\n"
             "function " + l + ".new(sum, age, zone)\r\n"
             "  local o = setmetatable({}, " + l + ")\r\n"
             "  o.sum, o.age, o.zone = sum, age, zone\r\n"
             "  o.limit" + i + " = sum * " + i + " / 1000\r\n"
             "  return o\r\n"
             "end\r\n\r\n"
             "function " + l + ":rate(band)\r\n"
             "  local base, load\r\n"
             "  if band >= 0 and band <= 2 then base = 0.0" + i + "\r\n"
             "  elseif band == 3 or band == 4 then base = 0.02\r\n"
             "  elseif band >= 5 and band <= 7 then base = 0.035\r\n"
             "  else\r\n"
             "    base = 0.05\r\n"
             "  end\r\n"
             "  load = 1\r\n"
             "  for k = 1, self.zone do\r\n"
             "    if k % 2 == 0 then load = load * 1.02 else load = load + 0.01 end\r\n"
             "  end\r\n"
             "  local r = base * load * (1 + self.age / 100)\r\n"
             "  if r * self.sum > self.limit" + i + " then r = self.limit" + i + " / self.sum end\r\n"
             "  return r\r\n"
             "end\r\n\r\n"
             "function " + l + ":title(region)\r\n"
             "  local zone_name\r\n"
             "  if region == 'North' or region == 'South' then zone_name = 'main'\r\n"
             "  elseif region == 'East' then zone_name = 'east'\r\n"
             "  else\r\n"
             "    zone_name = 'other'\r\n"
             "  end\r\n"
             "  return '" + risk + " risk " + i + ", ' .. zone_name .. ' zone ' .. tostring(self.zone)\r\n"
             "end\r\n\r\n"
             "function Premium" + i + "(age, sum)\r\n"
             "  local r = " + l + ".new(sum, age, " + std::to_string(n % 9) + ")\r\n"
             "  local result = sum * r:rate(age // 10)\r\n"
             "  if #r:title('North') > 30 then result = result + 1 end\r\n"
             "  return result\r\n"
             "end\r\n\r\n";
  }
  // Premium1 creates one instance and calls both methods on it, which is all the run does.
  s.calc += "Print(Trunc(Premium1(30, 1000)));\r\n";
  s.lua += "print(math.floor(Premium1(30, 1000)))\r\n";
  return s;
}

const Scripts& GetClassScripts() {
  static const Scripts scripts = MakeClassScripts();
  return scripts;
}

// Built on first use like the other getters; BM_CalcScan and the compile, load and peak benchmarks
// on the 1 MiB script all share it.
const Scripts& GetScripts() {
  static const Scripts scripts = MakeScripts();
  return scripts;
}

// Times the scanner alone with the library's own timing: every pass reads the whole text token by
// token until ReadToken reports the end.
void BM_CalcScan(benchmark::State& state) {
  const std::string& script = GetScripts().calc;
  // Declared outside the loop and reset in each pass, so after the loop it holds one pass's token
  // count for the counter.
  int64_t tokens = 0;
  for (auto _ : state) {
    // A fresh message list for each pass, so a message left by an earlier pass cannot fail a later
    // pass's check.
    cs::TMsgs msgs;
    cs::TTokenizer scanner(script, cs::kMainModuleName, msgs);
    cs::TToken token;
    tokens = 0;
    while (scanner.ReadToken(token)) ++tokens;
    // Any scanner message marks the run as an error, so throughput is reported only for a text the
    // scanner reads without complaint.
    if (msgs.Count() != 0) state.SkipWithError("the script has scanner messages");
    // Keeps the token count observable, so the counting loop cannot be dropped as dead code.
    benchmark::DoNotOptimize(tokens);
  }
  state.counters["tokens"] = static_cast<double>(tokens);
  // The bytes of one pass times the number of passes lets the library report a byte rate for the
  // calculation text.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * script.size()));
}

// Times whole compilations of the getter's text in thread CPU time. The time is handed to the
// library as manual time, which every registration of this function turns on with UseManualTime.
void BM_CalcCompile(benchmark::State& state, const Scripts& (*scripts)()) {
  const std::string& script = scripts().calc;
  // One engine serves all passes, so its construction is not timed and every pass compiles with
  // the same engine.
  cs::TCalcScript engine;
  for (auto _ : state) {
    const double start = ThreadCpuSeconds();
    const std::unique_ptr<cs::TProgram> program = engine.Compile(script);
    // The clock is read right after Compile returns and before program goes out of scope, so
    // freeing the compiled program at the end of the pass is not part of the time.
    state.SetIterationTime(ThreadCpuSeconds() - start);
    // A script that compiles with any message stops the benchmark and reports the first message's
    // text, so no figure comes from a failed compile.
    if (program->Msgs().Count() != 0) {
      state.SkipWithError(program->Msgs().Msgs(0).AsInfo().c_str());
      break;
    }
  }
  // The same byte accounting as the scan, so compile and scan rates are measured against the same
  // text.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * script.size()));
}

// The most heap a compilation held beyond what was in use before it, per
// byte of the script.
void BM_CalcCompilePeak(benchmark::State& state, const Scripts& (*scripts)()) {
  const std::string& script = scripts().calc;
  cs::TCalcScript engine;
  double per_byte = 0, nodes_per_byte = 0;
  for (auto _ : state) {
    // The heap already in use: the engine built above plus whatever earlier code still holds.
    const size_t before = g_heap.now;
    // Lowering peak to the current figure makes the highest point reached during Compile alone
    // readable afterwards. With 4 MB in use before and 14 MB at the highest point, peak - before
    // is 10 MB.
    g_heap.peak = before;
    const std::unique_ptr<cs::TProgram> program = engine.Compile(script);
    // The extra heap is divided by the script's size: 10,485,760 extra bytes for a 1,048,576-byte
    // script give 10 bytes per source byte.
    per_byte = static_cast<double>(g_heap.peak - before) / static_cast<double>(script.size());
    // Read while program is still alive and owns its arena.
    nodes_per_byte = static_cast<double>(program->Arena().Bytes()) / static_cast<double>(script.size());
  }
  // Each registration of this benchmark runs one iteration, so the counters hold that single
  // compilation's figures.
  state.counters["bytes_per_source_byte"] = per_byte;
  // Of them, what the nodes took in the arena (its blocks are reserved a
  // few MB at a time, so the peak moves in such steps).
  state.counters["node_bytes_per_source_byte"] = nodes_per_byte;
}

// Writes the Lua text to a fixed file in the temporary directory and hands TimePeer an argument
// list naming lua5.4, the peer script and that file.
void BM_Lua54Load(benchmark::State& state, const Scripts& (*scripts)()) {
  // Every Lua benchmark uses the same file name, so each one overwrites the chunk before its runs.
  const std::string chunk = (std::filesystem::temp_directory_path() / "cs_bench_chunk.lua").string();
  // The unnamed stream is flushed and closed at the end of this statement, so the file is complete
  // before the peer is started.
  std::ofstream(chunk, std::ios::binary) << scripts().lua;
  TimePeer(state, {"lua5.4", std::string(CS_PEERS_DIR) + "/calc_compile.lua", chunk});
  // The bytes counted are the Lua text's, so Lua's rate is of its own text, which differs in size
  // from the calculation text.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * scripts().lua.size()));
}

// The scripts written once into the temporary directory for the
// whole-process runs: NAME.calc and NAME.lua.
std::string WriteScripts(const std::string& name, const Scripts& scripts) {
  // The returned path has no extension; callers append .calc or .lua to it.
  const std::string path = (std::filesystem::temp_directory_path() / ("cs_bench_" + name)).string();
  std::ofstream(path + ".calc", std::ios::binary) << scripts.calc;
  std::ofstream(path + ".lua", std::ios::binary) << scripts.lua;
  return path;
}

// The fresh-process runs of each script and side whose median counts.
constexpr int kColdRepetitions = 7;

// Maps a script name to its files. The files are written the first time a name is asked for, and
// the cached path is returned after that, so all repetitions of both sides share one write.
const std::string& ScriptFiles(const std::string& name) {
  // std::map keeps references to its values valid across later insertions, which is why a
  // reference into it can be returned.
  static std::map<std::string, std::string> paths;
  auto it = paths.find(name);
  if (it != paths.end()) return it->second;
  // Default-constructed, so both texts are empty; the empty files give the start-up baseline that
  // each side's figures are reduced by.
  static const Scripts kEmpty;
  // Any name other than "empty" and "functions" gets the policy scripts; main asks for these three
  // names only.
  const Scripts& scripts = name == "empty"       ? kEmpty
                           : name == "functions" ? GetFunctionScripts()
                                                 : GetPolicyScripts();
  return paths[name] = WriteScripts(name, scripts);
}

// The user and system seconds of a whole process running argv (its output
// thrown away), or a negative number when it did not end with status 0.
// (Its peak resident set would say nothing: a spawned child starts from
// this process's high-water mark.)
double ProcessCpuSeconds(const std::vector<std::string>& argv) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Descriptor 1 of the child is reopened on /dev/null before the program starts, so the printed
  // result does not mix with the benchmark report.
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  std::vector<char*> args = SpawnArgs(argv);
  pid_t pid = 0;
  // posix_spawnp searches PATH for a bare name such as lua5.4 and uses a path containing a slash
  // as given; the child gets this process's environment.
  const int spawned = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // The file actions are destroyed before this check, so they are released on both outcomes.
  // posix_spawnp returns an error number, not -1, when it fails.
  if (spawned != 0) return -1;
  int status = 0;
  rusage usage{};
  // wait4 reaps this one child and fills usage with that child's resources alone. A child killed
  // by a signal or exiting with a non-zero status counts as a failure.
  if (wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
  auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; };
  // User plus system time, each timeval turned into seconds: 0.12 s of user time and 0.03 s of
  // system time give 0.15.
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// A fresh process compiling one script and running it (trivially): cs-run
// FILE.calc under the site's default limits, or lua5.4 FILE.lua. One
// process per iteration, its CPU seconds the iteration's time.
void BM_ColdProcess(benchmark::State& state, const std::string& name, bool lua) {
  // The files are written on first use, before any process is started.
  const std::string& path = ScriptFiles(name);
  // lua5.4 is found on PATH, while cs-run is started by the path built in as CS_RUN_PATH.
  const std::vector<std::string> argv =
      lua ? std::vector<std::string>{"lua5.4", path + ".lua"} : std::vector<std::string>{CS_RUN_PATH, path + ".calc"};
  for (auto _ : state) {
    const double seconds = ProcessCpuSeconds(argv);
    // A failed process ends the benchmark with the command line in the error message, so no
    // repetition reports a time for a run that did not finish.
    if (seconds < 0) {
      state.SkipWithError((argv[0] + " " + argv[1] + " failed").c_str());
      break;
    }
    // A child whose accounted CPU time rounds to zero still reports a positive time of one
    // nanosecond.
    state.SetIterationTime(seconds > 1e-9 ? seconds : 1e-9);
  }
}

// The median of the repeated runs named prefix; 0 when they did not run.
double Median(const RatioReporter& reporter, const std::string& prefix) {
  // Takes a key that starts with the prefix and ends in _median, which is the median aggregate the
  // repetitions report because ReportAggregatesOnly is set. The prefix ends in a slash so that it
  // cannot match a longer name.
  for (const auto& [k, v] : reporter.times)
    if (k.rfind(prefix, 0) == 0 && k.ends_with("_median")) return v;
  return 0.0;
}

// A fresh process on one script beside Lua's: the seconds beyond an empty
// script's (start-up), per MB of each side's own text.
void PrintColdFigures(const RatioReporter& reporter, const char* name, const Scripts& scripts) {
  // For one runner, takes the median for the named script, less the median for the empty one, per
  // MB of that side's text. With medians of 120 ms and 20 ms on a 2.5 MB text, (120 - 20) / 2.5
  // gives 40 ms per MB.
  auto ms_per_mb = [&](const std::string& runner, size_t bytes) {
    const double empty = Median(reporter, runner + "/empty/");
    const double whole = Median(reporter, runner + "/" + name + "/");
    // A missing median on either run yields 0, which the check below skips. A script faster than
    // the empty one would give a negative figure, which is skipped as well.
    return empty > 0 && whole > 0 ? (whole - empty) / (static_cast<double>(bytes) / 1e6) : 0.0;
  };
  const double ours = ms_per_mb("ColdCsRun", scripts.calc.size());
  const double lua = ms_per_mb("ColdLua54", scripts.lua.size());
  // The last figure is the calculation side's time per MB over Lua's, so a value above 1 means
  // slower than Lua.
  if (ours > 0 && lua > 0)
    std::printf("Fresh process, %s: cs-run %.1f ms per MB, lua5.4 %.1f ms per MB beyond start-up: %.2f times Lua's\n",
                name, ours, lua, ours / lua);
}

}  // namespace

// Registers every benchmark, runs them through RatioReporter, then prints ratios from the times it
// collected. A ratio is printed only when both of its runs produced a time.
int main(int argc, char** argv) {
  benchmark::RegisterBenchmark("CalcScan", BM_CalcScan)->Unit(benchmark::kMillisecond);
  // The compile and load benchmarks use manual time, so their reported names gain /manual_time,
  // the suffix the lookups below use. CalcScan does not use it and is looked up by its bare name.
  benchmark::RegisterBenchmark("CalcCompile", BM_CalcCompile, GetScripts)->UseManualTime()->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("Lua54Load", BM_Lua54Load, GetScripts)->UseManualTime()->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("CalcCompileFunctions", BM_CalcCompile, GetFunctionScripts)
      ->UseManualTime()
      ->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("Lua54LoadFunctions", BM_Lua54Load, GetFunctionScripts)
      ->UseManualTime()
      ->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("CalcCompilePolicies", BM_CalcCompile, GetPolicyScripts)
      ->UseManualTime()
      ->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("Lua54LoadPolicies", BM_Lua54Load, GetPolicyScripts)
      ->UseManualTime()
      ->Unit(benchmark::kMillisecond);
  // Each peak benchmark runs once, since the heap figure is about a single compilation.
  benchmark::RegisterBenchmark("CalcCompilePeak", BM_CalcCompilePeak, GetScripts)->Iterations(1);
  benchmark::RegisterBenchmark("CalcCompileFunctionsPeak", BM_CalcCompilePeak, GetFunctionScripts)->Iterations(1);
  benchmark::RegisterBenchmark("CalcCompilePoliciesPeak", BM_CalcCompilePeak, GetPolicyScripts)->Iterations(1);
  benchmark::RegisterBenchmark("CalcCompileClasses", BM_CalcCompile, GetClassScripts)
      ->UseManualTime()
      ->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("Lua54LoadClasses", BM_Lua54Load, GetClassScripts)
      ->UseManualTime()
      ->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("CalcCompileClassesPeak", BM_CalcCompilePeak, GetClassScripts)->Iterations(1);
  // Each side's fresh processes run a few times, interleaved with the
  // other side's, so a slow moment of a busy machine lands on one run.
  for (const char* name : {"empty", "functions", "policies"}) {
    // Registers six benchmarks, one per script name and side. Each is repeated kColdRepetitions
    // times with one process per repetition, and only its aggregates are reported.
    for (const bool lua : {false, true}) {
      benchmark::RegisterBenchmark((std::string(lua ? "ColdLua54/" : "ColdCsRun/") + name).c_str(), BM_ColdProcess,
                                   name, lua)
          ->UseManualTime()
          ->Iterations(1)
          ->Repetitions(kColdRepetitions)
          ->ReportAggregatesOnly(true)
          ->Unit(benchmark::kMillisecond);
    }
  }
  InitializeInterleaved(argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  // Bytes divided by a time in milliseconds, then by 1e3, give MB/s: 1,048,576 bytes in 20 ms is
  // 52.4 MB/s. A missing or zero time gives 0, which suppresses any line that would use it.
  auto mb_per_second = [&reporter](const std::string& name, size_t bytes) {
    const auto it = reporter.times.find(name);
    return it != reporter.times.end() && it->second > 0 ? static_cast<double>(bytes) / it->second / 1e3 : 0.0;
  };
  const double scan = mb_per_second("CalcScan", GetScripts().calc.size());
  const double compile = mb_per_second("CalcCompile/manual_time", GetScripts().calc.size());
  const double lua = mb_per_second("Lua54Load/manual_time", GetScripts().lua.size());
  // These two ratios compare speeds, the calculation side's over Lua's, so a value above 1 means
  // faster than Lua.
  if (scan > 0 && lua > 0)
    std::printf("\nScanner %.1f MB/s, Lua 5.4 load %.1f MB/s: %.2f times Lua's\n", scan, lua, scan / lua);
  if (compile > 0 && lua > 0)
    std::printf("Compile %.1f MB/s, Lua 5.4 load %.1f MB/s: %.2f times Lua's\n", compile, lua, compile / lua);
  const double functions = mb_per_second("CalcCompileFunctions/manual_time", GetFunctionScripts().calc.size());
  const double lua_functions = mb_per_second("Lua54LoadFunctions/manual_time", GetFunctionScripts().lua.size());
  // Here the ratio is turned into time per MB by dividing Lua's rate by ours. With 40 MB/s for Lua
  // and 20 for the compiler it prints 2.00, twice Lua's time.
  if (functions > 0 && lua_functions > 0)
    std::printf("%d functions (%.1f MB): compile %.1f MB/s, Lua 5.4 load %.1f MB/s: time per MB %.2f times Lua's\n",
                kFunctionCount, static_cast<double>(GetFunctionScripts().calc.size()) / 1e6, functions, lua_functions,
                lua_functions / functions);
  const double policies = mb_per_second("CalcCompilePolicies/manual_time", GetPolicyScripts().calc.size());
  const double lua_policies = mb_per_second("Lua54LoadPolicies/manual_time", GetPolicyScripts().lua.size());
  if (policies > 0 && lua_policies > 0)
    std::printf("%d policies (%.1f MB): compile %.1f MB/s, Lua 5.4 load %.1f MB/s: time per MB %.2f times Lua's\n",
                kPolicyCount, static_cast<double>(GetPolicyScripts().calc.size()) / 1e6, policies, lua_policies,
                lua_policies / policies);
  const double classes = mb_per_second("CalcCompileClasses/manual_time", GetClassScripts().calc.size());
  const double lua_classes = mb_per_second("Lua54LoadClasses/manual_time", GetClassScripts().lua.size());
  if (classes > 0 && lua_classes > 0)
    std::printf("%d classes (%.1f MB): compile %.1f MB/s, Lua 5.4 load %.1f MB/s: time per MB %.2f times Lua's\n",
                kClassCount, static_cast<double>(GetClassScripts().calc.size()) / 1e6, classes, lua_classes,
                lua_classes / classes);
  // Fresh-process figures are printed only for the two scripts that had fresh-process runs; the
  // classes script has none.
  PrintColdFigures(reporter, "functions", GetFunctionScripts());
  PrintColdFigures(reporter, "policies", GetPolicyScripts());
  benchmark::Shutdown();
  return 0;
}
