#include "webapp/standin_engine.h"

#include "platform/rtl/text.h"
#include "platform/web/request.h"

namespace webapp {

TRunResult TStandInEngine::Execute() {
  messages_.clear();
  const size_t block = text_.find("<%");
  if (block == std::string::npos) return {TRunResult::kDone, ""};
  // The message holds the whole line of the first "<%", without its line break.
  const size_t line_start = text_.rfind('\n', block);
  const size_t from = line_start == std::string::npos ? 0 : line_start + 1;
  const size_t line_end = text_.find_first_of("\r\n", block);
  messages_.push_back({kNoScriptEngineText, true,
                       text_.substr(from, line_end == std::string::npos ? std::string::npos
                                                                        : line_end - from)});
  return {TRunResult::kErrors, ""};
}

void TStandInSession::InitSession(web::TWebRequest& request, web::TWebResponse&) {
  const std::string translated = request.PathTranslated();
  // With no separator npos + 1 wraps to 0, leaving the script path empty.
  script_path_ = translated.substr(0, translated.find_last_of("/\\") + 1);
  if (BeforeInitISAPISession) BeforeInitISAPISession(request);
  if (CustomCommand.empty() || !OnCustomCommand) return;
  // Posted fields are searched first; only the first match fires.
  for (rtl::TStringList* fields : {&request.ContentFields(), &request.QueryFields()}) {
    const int index = fields->IndexOfName(CustomCommand);
    if (index >= 0) {
      OnCustomCommand(rtl::UpperCase(fields->ValueFromIndex(index)));
      return;
    }
  }
}

}  // namespace webapp
