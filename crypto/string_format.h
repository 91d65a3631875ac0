// Binary-to-text string formats: digests and enciphered bytes travel as text
// in one of these, chosen by a numeric format id. Each format is a constant
// object (its "class"); the registry maps ids to them in registration order.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "platform/rtl/exceptions.h"

namespace crypto {

using rtl::Exception;
RTL_DECLARE_EXCEPTION(EStringFormat, Exception);

inline constexpr int kDefaultFormatId = -1;  // stands for DefaultStringFormat
inline constexpr int kNoFormatId = 0;        // conversions give the empty text
inline constexpr int kCopyFormatId = 1;
inline constexpr int kHexFormatId = 16;
inline constexpr int kHexLowerFormatId = 1016;
inline constexpr int kMIME64FormatId = 4196;
inline constexpr int kUUFormatId = 21845;
inline constexpr int kXXFormatId = 22616;

// The base class copies bytes unchanged (format 1). Conversions keep no state.
class TStringFormat {
 public:
  virtual ~TStringFormat() = default;
  virtual std::string ToBinary(std::string_view value) const;
  virtual std::string FromBinary(std::string_view value) const;
  virtual std::string Name() const;
  virtual int FormatId() const;
  virtual bool IsValidText(std::string_view value, bool to_binary) const;

  static const TStringFormat& Class();
};

class TStringFormat_HEX : public TStringFormat {
 public:
  std::string ToBinary(std::string_view value) const override;
  std::string FromBinary(std::string_view value) const override;
  std::string Name() const override;
  int FormatId() const override;
  bool IsValidText(std::string_view value, bool to_binary) const override;
  // The character table: the alphabet first, then what the check accepts.
  virtual std::string_view Alphabet() const;

  static const TStringFormat& Class();
};

class TStringFormat_HEXL : public TStringFormat_HEX {
 public:
  std::string Name() const override;
  int FormatId() const override;
  std::string_view Alphabet() const override;

  static const TStringFormat& Class();
};

class TStringFormat_MIME64 : public TStringFormat_HEX {
 public:
  std::string ToBinary(std::string_view value) const override;
  std::string FromBinary(std::string_view value) const override;
  std::string Name() const override;
  int FormatId() const override;
  std::string_view Alphabet() const override;

  static const TStringFormat& Class();
};

class TStringFormat_UU : public TStringFormat {
 public:
  std::string ToBinary(std::string_view value) const override;
  std::string FromBinary(std::string_view value) const override;
  std::string Name() const override;
  int FormatId() const override;
  bool IsValidText(std::string_view value, bool to_binary) const override;
  virtual std::string_view Alphabet() const;

  static const TStringFormat& Class();
};

class TStringFormat_XX : public TStringFormat_UU {
 public:
  std::string Name() const override;
  int FormatId() const override;
  std::string_view Alphabet() const override;

  static const TStringFormat& Class();
};

// Bytes to text of a format; -1 is the default format, 0 gives "".
std::string BinaryToFormat(std::string_view value, int format);
// A negative length means the bytes up to the first zero byte.
std::string BinaryToFormat(const char* value, int64_t length, int format);
// Text of a format back to bytes; the text must pass the format's check.
std::string FormatToBinary(std::string_view value, int format);
std::string FormatToBinary(const char* value, int64_t length, int format);

// The registered format with this id (-1: the default), or nullptr.
const TStringFormat* FindStringFormat(int id);
// Replaces a registered format of the same id in place, else appends.
void RegisterStringFormatClasses(std::span<const TStringFormat* const> classes);

int GetDefaultStringFormat() noexcept;
// -1 or an unknown id selects MIME base 64.
void SetDefaultStringFormat(int id);

}  // namespace crypto
