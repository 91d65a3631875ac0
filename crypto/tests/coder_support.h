// Small coders for the tests: a xor coder that logs what it is asked to do,
// following the chain's rule (decode works then forwards, every other action
// forwards then works), and a counter of live test coders.
#pragma once

#include <string>
#include <vector>

#include "crypto/protection.h"

namespace crypto::testing {

class XorCoder : public TProtection {
 public:
  XorCoder(char name, uint8_t key, std::vector<std::string>* log = nullptr,
           RefPtr<TProtection> protection = nullptr);
  ~XorCoder() override;

  void StartCoding(TProtectionAction action) override;
  void FinishCoding(TProtectionAction action) override;
  void CodePiece(std::span<uint8_t> buffer, TProtectionAction action) override;

  static int live;  // coders alive now
  int pieces = 0;
  bool fail_pieces = false;

 private:
  void Note(const std::string& what);
  char name_;
  uint8_t key_;
  std::vector<std::string>* log_;
};

}  // namespace crypto::testing
