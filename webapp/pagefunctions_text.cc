// Text, files and services: number and name texts, amounts in words, words
// of a text, the tariff calculation, server variables and settings, files
// sent in place of the page or written for the exchange, GUIDs and log
// lines. Guarded functions turn any failure into their failure value;
// the others let it reach the engine, which fails the page.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "pagescript/pgcomp.h"
#include "platform/rtl/floatconv.h"
#include "platform/rtl/formatsettings.h"
#include "platform/rtl/guid.h"
#include "platform/rtl/strings.h"
#include "platform/rtl/text.h"
#include "platform/web/isapi_request.h"
#include "platform/web/log.h"
#include "webapp/linksignature.h"
#include "webapp/nbdebug.h"
#include "webapp/pagefiles.h"
#include "webapp/pagefunctions.h"
#include "webapp/pagefunctions_args.h"
#include "webapp/settings.h"
#include "webapp/textutils.h"
#include "webapp/wmvelsana.h"

namespace webapp {
namespace {

// Out of line: inlined into a handler with a catch, GCC 12 takes the
// replaced value for uninitialised (a false -Wmaybe-uninitialized).
[[gnu::noinline]] void SetFloatResult(pgs::Value& result, double value) { result = value; }

// The amount in words, or "" for one that has none (negative, too large,
// not a number).
std::string AmountInWords(pgs::TArgList& args, const char* unit1, const char* unit2, const char* unit5,
                          const char* sub1, const char* sub2, const char* sub5) {
  // Reading the argument sits inside the guard along with SumToWords, so a missing or non-numeric
  // argument also gives the empty text instead of failing the page.
  try {
    return SumToWords(FloatArg(args, 0), unit1, unit2, unit5, sub1, sub2, sub5);
  } catch (const std::exception&) {
    return std::string();
  }
}

// Any byte below 0x20 counts, tab, CR and LF included, as does DEL; the cast to unsigned char
// keeps bytes of 0x80 and above from counting as control characters.
bool HasControlCharacter(std::string_view text) {
  return std::any_of(text.begin(), text.end(),
                     [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == '\x7f'; });
}

// The directories files of pages may lie in: the site's document root (the
// page's own directory when the server names none), the exchange and the
// schema directories.
TPageFileRoots PageFileRoots(TwmVELSANA& module) {
  std::string document_root;
  // Only an ISAPI request can be asked for a server variable; for any other request the cast gives
  // null and the root stays empty until the fallback below.
  if (auto* request = dynamic_cast<web::TISAPIRequest*>(module.Request()))
    document_root = request->GetServerVariable("APPL_PHYSICAL_PATH");
  if (document_root.empty()) document_root = module.pgIsapiLib.ScriptPath;
  // One snapshot per call, so the exchange and schema directories come from the same settings.
  std::shared_ptr<const TSimpleSettings::Values> settings = SystemSettings().Snapshot();
  return TPageFileRoots({document_root, settings->ExchangeDir, settings->SchemaDir});
}

}  // namespace

void pgfncStrToFloatEval(TwmVELSANA&, pgs::TScriptContext&, int, pgs::TArgList& args, pgs::Value& result) {
  double value = -1.0;
  try {
    std::string text = StrArg(args, 0);
    // An empty argument converts as zero rather than failing, so it never yields -1.
    if (text.empty()) text = "0,0";
    value = DecimalAnswerToFloat(std::move(text));
  } catch (const std::exception&) {
    // -1, the failure value.
  }
  SetFloatResult(result, value);
}

void pgfncSumToStrUSDEval(TwmVELSANA&, pgs::TScriptContext&, int, pgs::TArgList& args, pgs::Value& result) {
  // The three forms follow Russian number agreement: the form for 1, for 2 to 4, and for 5 and up,
  // as in 21 доллар, 22 доллара, 25 долларов.
  result = pgs::Value(AmountInWords(args, "доллар", "доллара", "долларов", "цент", "цента", "центов"));
}

void pgfncSumToStrRUBEval(TwmVELSANA&, pgs::TScriptContext&, int, pgs::TArgList& args, pgs::Value& result) {
  result = pgs::Value(AmountInWords(args, "рубль", "рубля", "рублей", "копейка", "копейки", "копеек"));
}

void pgfncFormatNameEval(TwmVELSANA&, pgs::TScriptContext&, int, pgs::TArgList& args, pgs::Value& result) {
  try {
    // The whole name is lowered first and only its first byte raised: "iVANOV" gives "Ivanov", and
    // "ANNA MARIA" gives "Anna maria", since later words stay lower case.
    std::string name = rtl::AnsiLowerCase(StrArg(args, 0));
    if (!name.empty()) name[0] = rtl::AnsiUpperChar(name[0]);
    result = pgs::Value(std::move(name));
  } catch (const std::exception&) {
    result = pgs::Value(std::string());
  }
}

// Negative requests become 0 and larger ones are cut to kMaxDelayMilliseconds, which bounds how
// long a page can hold its thread.
int32_t DelayMilliseconds(int32_t requested) { return std::clamp(requested, 0, kMaxDelayMilliseconds); }

void pgfncDelayEval(TwmVELSANA&, pgs::TScriptContext&, int, pgs::TArgList& args, pgs::Value&) {
  const int32_t ms = DelayMilliseconds(IntArg(args, 0));
  if (ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

void pgfncSendFileEval(TwmVELSANA& module, pgs::TScriptContext&, int, pgs::TArgList& args, pgs::Value& result) {
  // False until a file is queued; a name that FileToRead refuses leaves it false without raising
  // an error.
  result = pgs::Value(false);
  const std::string name = StrArg(args, 0);
  std::string content_type;
  if (args.Count() > 1) {
    content_type = StrArg(args, 1);
    // It becomes a response header.
    if (HasControlCharacter(content_type))
      throw rtl::Exception("xSendFile: the content type holds a control character");
  }
  // FileToRead decides, against the roots and the script path, which file the name may reach; when
  // it gives nothing, the response stays the page.
  std::optional<std::string> file = PageFileRoots(module).FileToRead(name, module.pgIsapiLib.ScriptPath);
  if (!file) return;
  // Only when no second argument is given is the type taken from the name; an explicit empty type
  // is kept as it was passed.
  if (args.Count() <= 1) content_type = MimeTypeOfFile(name);
  auto stream = std::make_unique<rtl::TMemoryStream>();
  // The whole file is read into memory and copied into the stream, which is rewound so that
  // sending starts at its first byte.
  const std::string content = ReadWholeFile(*file);
  stream->WriteBuffer(content.data(), static_cast<int64_t>(content.size()));
  stream->SetPosition(0);
  // The module takes ownership of the stream, keeping it past this call.
  module.PendingStream = std::move(stream);
  module.PendingContentType = content_type;
  // An empty stream is not sent: the page stays the response.
  result = pgs::Value(!content.empty());
}

void pgfncTrimEval(TwmVELSANA&, pgs::TScriptContext&, int, pgs::TArgList& args, pgs::Value& result) {
  try {
    result = pgs::Value(rtl::Trim(StrArg(args, 0)));
  } catch (const std::exception&) {
    result = pgs::Value(std::string());
  }
}

void pgfncCalculateEval(TwmVELSANA& module, pgs::TScriptContext&, int, pgs::TArgList& args, pgs::Value& result) {
  double insured_sum = -1.0;
  // Set before anything can throw, so every exit through the catch leaves it true; only a finished
  // calculation replaces it with the module's own Failed flag.
  module.CalculationFailed = true;
  try {
    const int32_t company = IntArg(args, 0);
    const int32_t risk = IntArg(args, 1);
    const int32_t questionnaire = IntArg(args, 2);
    const double sum = FloatArg(args, 3);
    const std::string risks = StrArg(args, 4);
    if (!module.dmCalc) throw rtl::Exception("No calculation module");
    insured_sum = module.dmCalc->Calculate(company, risk, questionnaire, sum, risks);
    NbLogger.Log("Calculate: premium " + rtl::FloatToStr(insured_sum) + " for questionnaire " +
                 rtl::IntToStr(questionnaire) + ", insurer " + rtl::IntToStr(company) + ", risk " +
                 rtl::IntToStr(risk) + ", sum " + rtl::FloatToStr(sum));
    // Read after Calculate, since the module may return a number and still mark the calculation as
    // failed.
    module.CalculationFailed = module.dmCalc->Failed;
  } catch (const std::exception&) {
    // -1, the failure value.
  }
  SetFloatResult(result, insured_sum);
}

void pgfncCalculationFailedEval(TwmVELSANA& module, pgs::TScriptContext&, int, pgs::TArgList&, pgs::Value& result) {
  result = pgs::Value(module.CalculationFailed);
}

void pgfncStrParamEval(TwmVELSANA&, pgs::TScriptContext&, int, pgs::TArgList& args, pgs::Value& result) {
  const std::string text = StrArg(args, 0);
  // The word number is a byte: 258 counts as 2.
  const auto n = static_cast<uint8_t>(static_cast<uint32_t>(IntArg(args, 1)) & 0xFFu);
  result = pgs::Value(ExtractWord(text, n));
}

void pgfncFindWordEval(TwmVELSANA&, pgs::TScriptContext&, int, pgs::TArgList& args, pgs::Value& result) {
  const std::string text = StrArg(args, 0);
  const std::string part = StrArg(args, 1);
  // Pos is 1-based and gives 0 when part does not occur in text.
  const int64_t at = rtl::Pos(part, text);
  if (at == 0) {
    result = pgs::Value(std::string());
    return;
  }
  const size_t start = static_cast<size_t>(at - 1);
  const size_t blank = text.find(' ', start);
  // The result runs from the match to the next blank or to the end: in "pay by card now", the part
  // "ca" gives "card", and a match inside a word starts mid-word, so "ar" gives "ard".
  result = pgs::Value(text.substr(start, blank == std::string::npos ? std::string::npos : blank - start));
}

void pgfncIsRuleValidEval(TwmVELSANA&, pgs::TScriptContext&, int, pgs::TArgList& args, pgs::Value& result) {
  try {
    const std::string answer = StrArg(args, 0);
    const std::string rule_value = StrArg(args, 1);
    const int32_t var_type = IntArg(args, 2);
    const int32_t condition = IntArg(args, 3);
    result = pgs::Value(TdmVELSANA::CheckCondition(answer, rule_value, var_type, condition));
  } catch (const std::exception&) {
    result = pgs::Value(false);
  }
}

void pgfncSrvVarEval(TwmVELSANA& module, pgs::TScriptContext&, int, pgs::TArgList& args, pgs::Value& result) {
  try {
    const std::string name = StrArg(args, 0);
    std::string value;
    // With no request being served, the value stays empty.
    if (web::TWebRequest* request = module.Request()) {
      // The server variable itself first, then the request header of that name.
      if (auto* isapi_request = dynamic_cast<web::TISAPIRequest*>(request))
        value = isapi_request->GetServerVariable(name);
      // An empty server variable, whether unset or set to empty, falls back to the request field
      // of that name.
      if (value.empty()) value = request->GetFieldByName(name);
    }
    result = pgs::Value(std::move(value));
  } catch (const std::exception&) {
    result = pgs::Value(std::string());
  }
}

void pgfncSaveToFileEval(TwmVELSANA& module, pgs::TScriptContext&, int, pgs::TArgList& args, pgs::Value&) {
  const std::string name = StrArg(args, 0);
  const std::string text = StrArg(args, 1);
  // This function has no guard: a refusal from FileToWrite or a failed write reaches the engine
  // and fails the page.
  const std::string file = PageFileRoots(module).FileToWrite(name, module.pgIsapiLib.ScriptPath);
  // Line breaks are rewritten to CR LF before the file's contents are replaced.
  ReplaceFile(file, CrLfLines(text));
}

void pgfncSettingsEval(TwmVELSANA&, pgs::TScriptContext&, int, pgs::TArgList& args, pgs::Value& result) {
  // Names match in any letter case; an unknown name gives the empty text.
  const std::string name = rtl::UpperCase(StrArg(args, 0));
  std::shared_ptr<const TSimpleSettings::Values> settings = SystemSettings().Snapshot();
  std::string value;
  if (name == "IBDATABASE")
    value = settings->IBPath;
  else if (name == "IBPARAMETERS")
    value = TSimpleSettings::GetIBParams(*settings);
  else if (name == "EMAIL")
    value = settings->Email;
  else if (name == "EXCHANGEDIR")
    value = settings->ExchangeDir;
  else if (name == "SCHEMADIR")
    value = settings->SchemaDir;
  result = pgs::Value(std::move(value));
}

void pgFuncCreateGUIDEval(TwmVELSANA&, pgs::TScriptContext&, int, pgs::TArgList&, pgs::Value& result) {
  result = pgs::Value(rtl::GUIDToString(rtl::CreateGUID()));
}

void pgFuncLogEval(TwmVELSANA&, pgs::TScriptContext&, int, pgs::TArgList& args, pgs::Value&) {
  // One entry, whatever breaks the text holds.
  NbLogger.Log(web::SafeForLog(StrArg(args, 0)));
}

void pgfncSignatureEval(TwmVELSANA&, pgs::TScriptContext&, int, pgs::TArgList& args, pgs::Value& result) {
  result = pgs::Value(LinkSignature(StrArg(args, 0)));
}

void pgfncSignatureValidEval(TwmVELSANA&, pgs::TScriptContext&, int, pgs::TArgList& args, pgs::Value& result) {
  result = pgs::Value(LinkSignatureValid(StrArg(args, 0), StrArg(args, 1)));
}

}  // namespace webapp
