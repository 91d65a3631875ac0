// The exception classes of the run-time library. Every failure in the system
// is an rtl::Exception (or derived) carrying its message text; scripts can see
// the class name, so each class reports its fixed name through ClassName().
#pragma once

#include <exception>
#include <string>

namespace rtl {

class Exception : public std::exception {
 public:
  explicit Exception(std::string message) : message_(std::move(message)) {}

  const char* what() const noexcept override { return message_.c_str(); }
  const std::string& Message() const noexcept { return message_; }
  void SetMessage(std::string message) { message_ = std::move(message); }
  virtual const char* ClassName() const noexcept { return "Exception"; }

 private:
  std::string message_;
};

// Declares an exception class whose name scripts and logs see as written.
#define RTL_DECLARE_EXCEPTION(Name, Base)                                 \
  class Name : public Base {                                              \
   public:                                                                \
    using Base::Base;                                                     \
    const char* ClassName() const noexcept override { return #Name; }     \
  }

RTL_DECLARE_EXCEPTION(EConvertError, Exception);
RTL_DECLARE_EXCEPTION(EVariantError, Exception);
RTL_DECLARE_EXCEPTION(EMathError, Exception);
RTL_DECLARE_EXCEPTION(EInvalidOp, EMathError);
RTL_DECLARE_EXCEPTION(EZeroDivide, EMathError);
RTL_DECLARE_EXCEPTION(EOverflow, EMathError);
RTL_DECLARE_EXCEPTION(EIntError, Exception);
RTL_DECLARE_EXCEPTION(EDivByZero, EIntError);
RTL_DECLARE_EXCEPTION(EIntOverflow, EIntError);
RTL_DECLARE_EXCEPTION(ERangeError, EIntError);
RTL_DECLARE_EXCEPTION(EStringListError, Exception);
RTL_DECLARE_EXCEPTION(EStreamError, Exception);
RTL_DECLARE_EXCEPTION(EFOpenError, EStreamError);
RTL_DECLARE_EXCEPTION(EFCreateError, EStreamError);
RTL_DECLARE_EXCEPTION(EReadError, EStreamError);
RTL_DECLARE_EXCEPTION(EWriteError, EStreamError);
RTL_DECLARE_EXCEPTION(EOutOfMemory, Exception);

// The fixed texts of the run-time errors that carry no argument.
inline constexpr const char kDivByZeroText[] = "Division by zero";
inline constexpr const char kIntOverflowText[] = "Integer overflow";
inline constexpr const char kRangeErrorText[] = "Range check error";
inline constexpr const char kReadErrorText[] = "Stream read error";
inline constexpr const char kWriteErrorText[] = "Stream write error";
inline constexpr const char kOutOfMemoryText[] = "Out of memory";

// The largest string, list or stream a script may ask for; larger requests
// raise EOutOfMemory instead of aborting the process.
inline constexpr size_t kMaxScriptSize = size_t{256} * 1024 * 1024;

// Raises EOutOfMemory when a script-chosen size is above kMaxScriptSize.
void CheckScriptSize(size_t size);

}  // namespace rtl
