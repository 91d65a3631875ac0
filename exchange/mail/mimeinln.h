// Header words of mail (RFC 2047): encoding text that a header cannot carry
// as it is, and decoding the encoded words of received headers.
#pragma once

#include <string>
#include <string_view>

#include "exchange/mail/mailchar.h"
#include "platform/rtl/exceptions.h"

namespace mail {

using rtl::Exception;
RTL_DECLARE_EXCEPTION(EMimeError, Exception);

// The longest encoded word; longer text becomes several words joined by a
// blank, which decoders drop.
inline constexpr size_t kMaxEncodedWordLength = 75;

// True for a byte 1-31 or 128-255 or one of " ( ) , . / : ; < = > ? @ [ \ ] _.
bool NeedsInlineEncoding(std::string_view text);
// Text converted from From to To as "=?charset?Q?...?=" words, each whole
// characters and at most kMaxEncodedWordLength long.
std::string InlineEncodeWord(std::string_view text, TCharsetId from, TCharsetId to);
// The text itself, or words in the ISO-8859 set that represents it best.
std::string InlineEncodeIfNeeded(std::string_view text);
// "name" <address>, or =?..?= <address> for a name that needs encoding, or
// the address alone. Raises EMimeError for CR, LF or NUL in the address.
std::string InlineMailAddress(std::string_view value);
// Every "=?charset?B|Q?text?=" decoded and converted to Target; white space
// between two encoded words is dropped, and adjacent words in one set are
// converted together so a character split between them survives.
std::string InlineDecodeWords(std::string_view text, TCharsetId target);

// Raises EMimeError "Invalid character in mail header <field>" when Value
// holds CR, LF or NUL.
void CheckHeaderValue(std::string_view field, std::string_view value);

}  // namespace mail
