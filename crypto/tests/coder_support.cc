/*
 * Each XorCoder raises live while it exists and, when given a log, records its name with each
 * start, piece and finish. The base TProtection calls carry the action on along the chain, and
 * CodePiece places its own xor before or after that call by action.
 */
#include "crypto/tests/coder_support.h"

#include <stdexcept>

namespace crypto::testing {

int XorCoder::live = 0;

XorCoder::XorCoder(char name, uint8_t key, std::vector<std::string>* log,
                   RefPtr<TProtection> protection)
    : TProtection(std::move(protection)), name_(name), key_(key), log_(log) {
  ++live;
}

XorCoder::~XorCoder() { --live; }

void XorCoder::Note(const std::string& what) {
  if (log_ != nullptr) log_->push_back(std::string(1, name_) + ":" + what);
}

void XorCoder::StartCoding(TProtectionAction action) {
  Note("start");
  TProtection::StartCoding(action);
}

void XorCoder::FinishCoding(TProtectionAction action) {
  TProtection::FinishCoding(action);
  Note("finish");
}

// actCalc forwards and counts but changes no bytes. With fail_pieces set, the throw comes after
// the piece is counted and, unless decoding, after it has been forwarded.
void XorCoder::CodePiece(std::span<uint8_t> buffer, TProtectionAction action) {
  if (action != actDecode) TProtection::CodePiece(buffer, action);
  ++pieces;
  if (fail_pieces) throw std::runtime_error("piece failed");
  Note("piece");
  if (action != actCalc)
    for (auto& b : buffer) b ^= key_;
  if (action == actDecode) TProtection::CodePiece(buffer, action);
}

}  // namespace crypto::testing
