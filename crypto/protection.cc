#include "crypto/protection.h"

#include "crypto/string_format.h"

namespace crypto {

TProtection::TProtection(RefPtr<TProtection> protection) { SetProtection(std::move(protection)); }

TProtection::~TProtection() = default;

void TProtection::SetProtection(RefPtr<TProtection> value) {
  if (value.get() == protection_.get()) return;
  for (const TProtection* link = value.get(); link != nullptr; link = link->Protection())
    if (link == this)
      throw EProtection("Circular Protection detected, Protection Object is invalid.");
  protection_ = std::move(value);
}

void TProtection::StartCoding(TProtectionAction action) {
  if (TProtection* p = Protection()) p->StartCoding(action);
}

void TProtection::FinishCoding(TProtectionAction action) {
  if (TProtection* p = Protection()) p->FinishCoding(action);
}

void TProtection::CodePiece(std::span<uint8_t> buffer, TProtectionAction action) {
  if (TProtection* p = Protection()) p->CodePiece(buffer, action);
}

int64_t TProtection::CodeWholeBuffer(std::span<uint8_t> buffer, TProtectionAction action) {
  StartCoding(action);
  try {
    CodePiece(buffer, action);
  } catch (...) {
    FinishCoding(action);
    throw;
  }
  FinishCoding(action);
  return static_cast<int64_t>(buffer.size());
}

}  // namespace crypto
