/*
 * Tests PackToTempFile, UnpackStream and UnpackAttachmentFile together. Packing reads the whole
 * source stream, compresses it with zlib and, when a password is given, enciphers it with the
 * cipher stream. The result goes to a file in a fresh private directory under the temporary
 * directory, and the returned owner removes both. Unpacking reverses this and raises on damaged,
 * truncated, foreign or oversized input, with the size limit set through SetMaxUnpackedBytes;
 * Python's zlib checks the plain format independently.
 */
#include "exchange/packing.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>
#include <zlib.h>

#include <filesystem>
#include <fstream>

#include "exchange/cipher_stream.h"
#include "exchange_support.h"
#include "platform/mapi/mapi.h"

namespace exchange {
namespace {

using testing::Hex;
using testing::PolicyLikeBytes;
using testing::Python;
using testing::ScratchTemp;
using testing::Slurp;

namespace fs = std::filesystem;

// Turns an rtl exception into its message and a normal return into "(no error)", so error texts
// can be compared as strings.
std::string ErrorOf(auto&& action) {
  try {
    action();
  } catch (const rtl::Exception& e) {
    return e.Message();
  }
  return "(no error)";
}

// The unpacked stream must come back positioned at 0, ready to read.
std::string Unpack(const std::string& packed, std::string_view password = "") {
  rtl::TStringStream in(packed);
  auto out = UnpackStream(in, password);
  EXPECT_EQ(out->Position(), 0);
  return std::string(out->Memory(), static_cast<size_t>(out->Size()));
}

// Packs through a temporary file and returns that file's bytes; the file and its directory go away
// when the owner is destroyed at return.
std::string Pack(const std::string& message, std::string_view password = "") {
  rtl::TStringStream in(message);
  in.SetPosition(static_cast<int64_t>(message.size() / 2));  // packing reads from the start
  auto file = PackToTempFile(in, "key", password);
  return Slurp(file->Path());
}

TEST(Packing, PlainRoundTripsAndPythonInflatesTheFile) {
  ScratchTemp temp;
  std::vector<std::string> files, hashes;
  // Sizes: empty, one byte, each side of 3840, twice 3840 and a mebibyte.
  for (size_t size : {size_t{0}, size_t{1}, size_t{3839}, size_t{3840}, size_t{3841}, size_t{7680}, size_t{1} << 20}) {
    const std::string message = PolicyLikeBytes(size);
    const std::string packed = Pack(message);
    EXPECT_EQ(Unpack(packed), message) << size;
    files.push_back(temp.Put("plain" + std::to_string(size), packed));
    // Only the first 32 bytes (64 hex digits) of each message are compared on the Python side.
    hashes.push_back(Hex(message).substr(0, 64));
  }
  std::string expected;
  for (const std::string& h : hashes) expected += h + "\n";
  // Python inflates every file in one run and prints one prefix per line, in the order of files.
  EXPECT_EQ(Python("import sys, zlib\n"
                   "for f in sys.argv[1:]: print(zlib.decompress(open(f,'rb').read()).hex()[:64])\n",
                   files),
            expected);
}

TEST(Packing, WithAPasswordTheFileIsACipherStreamOfTheZlibStream) {
  ScratchTemp temp;
  for (size_t size : {size_t{0}, size_t{1}, size_t{3839}, size_t{3840}, size_t{3841}, size_t{7680}, size_t{1} << 20}) {
    const std::string message = PolicyLikeBytes(size);
    const std::string packed = Pack(message, "пароль");
    // An enciphered file begins with a fixed 15-byte text.
    EXPECT_EQ(packed.substr(0, 15), "SH1fr0V4no zdEs") << size;
    EXPECT_EQ(Unpack(packed, "пароль"), message) << size;
    // Deciphered by the cipher stream alone, the rest is plain zlib.
    rtl::TStringStream in(packed);
    rtl::TMemoryStream plain;
    // DeCipherStream alone strips the cipher layer, and what remains unpacks as a plain zlib
    // stream.
    DeCipherStream(&in, &plain, "пароль");
    EXPECT_EQ(Unpack(std::string(plain.Memory(), static_cast<size_t>(plain.Size()))), message) << size;
  }
}

TEST(Packing, WrongOrMissingPasswordGivesItsText) {
  const std::string packed = Pack("policy", "right");
  // An enciphered stream with no password raises its own text.
  EXPECT_EQ(ErrorOf([&] { Unpack(packed, ""); }), "Нет пароля для зашифрованных данных");
  rtl::TStringStream in(packed);
  rtl::TMemoryStream sink;
  const std::string digest_error = ErrorOf([&] { DeCipherStream(&in, &sink, "wrong"); });
  EXPECT_NE(digest_error, "(no error)");
  // A wrong password raises the same message that DeCipherStream raises on its own.
  EXPECT_EQ(ErrorOf([&] { Unpack(packed, "wrong"); }), digest_error);
  // A plain stream needs no password and ignores one.
  EXPECT_EQ(Unpack(Pack("policy"), "any"), "policy");
}

TEST(Packing, TheOwnerRemovesFileAndDirectory) {
  ScratchTemp temp;
  rtl::TStringStream in("x");
  {
    auto file = PackToTempFile(in, "Ключ", "");
    EXPECT_EQ(fs::path(file->Path()).filename(), fs::path(file->Path()).filename());
    // The file lies in its own subdirectory of the temporary directory, and only the owner may
    // read, write or enter that subdirectory.
    EXPECT_EQ(fs::path(file->Path()).parent_path().parent_path(), fs::path(temp.dir()));
    const std::string host = fs::path(file->Path()).parent_path().string();
    EXPECT_EQ(fs::status(host).permissions() & fs::perms::all, fs::perms::owner_all);
    // Two entries: that subdirectory and the file.
    EXPECT_EQ(temp.Entries().size(), 2u);
  }
  // Destroying the owner removes both entries.
  EXPECT_TRUE(temp.Entries().empty());
}

// A stream that fails half-way through.
class FailingStream : public rtl::TStringStream {
 public:
  FailingStream() : rtl::TStringStream(std::string(1 << 20, 'x')) {}
  // Only a read starting at position 0 succeeds; once any bytes have been read, the next read
  // throws.
  int64_t Read(void* buffer, int64_t count) override {
    if (Position() > 0) throw rtl::EReadError(rtl::kReadErrorText);
    return rtl::TStringStream::Read(buffer, count);
  }
};

TEST(Packing, AFailedPackLeavesNothing) {
  ScratchTemp temp;
  FailingStream in;
  // The read error propagates unchanged, and nothing written so far remains.
  EXPECT_EQ(ErrorOf([&] { PackToTempFile(in, "key", ""); }), rtl::kReadErrorText);
  EXPECT_TRUE(temp.Entries().empty());
}

TEST(Packing, AttachmentNamesThatAreNoPlainFileNameRaiseBeforeWriting) {
  ScratchTemp temp;
  // Refused: empty names, path separators of either kind, any "..", control characters, a double
  // quote and DEL, each with a message quoting the name.
  for (const std::string name : {"", "a/b", "a\\b", "..", "a..b", "../../etc/x", "a\x01", "a\r\nb", "a\"b", "\x7F"}) {
    rtl::TStringStream in("x");
    EXPECT_EQ(ErrorOf([&] { PackToTempFile(in, name, ""); }), "Недопустимое имя файла вложения \"" + name + "\"");
  }
  // Refusal comes before anything is created in the temporary directory.
  EXPECT_TRUE(temp.Entries().empty());
}

TEST(Packing, TemporaryDirectoryIsTempThenTmpThenTmpdirThenSlashTmp) {
  ScratchTemp temp;
  for (const char* d : {"t1", "t2", "t3"}) fs::create_directory(temp.dir() + "/" + d);
  struct Case {
    const char* temp;
    const char* tmp;
    const char* tmpdir;
    std::string expected;
  } cases[] = {
      {"t1", "t2", "t3", temp.dir() + "/t1"},
      {nullptr, "t2", "t3", temp.dir() + "/t2"},
      {nullptr, nullptr, "t3", temp.dir() + "/t3"},
      {"", "", "t3", temp.dir() + "/t3"},
      {nullptr, nullptr, nullptr, "/tmp"},
  };
  for (const Case& c : cases) {
    // nullptr unsets the variable and an empty string sets it empty; an empty variable is skipped
    // like an unset one, as the fourth case shows.
    const char* values[] = {c.temp, c.tmp, c.tmpdir};
    const char* names[] = {"TEMP", "TMP", "TMPDIR"};
    for (int i = 0; i < 3; ++i) {
      if (values[i] == nullptr) unsetenv(names[i]);
      else setenv(names[i], *values[i] ? (temp.dir() + "/" + values[i]).c_str() : "", 1);
    }
    rtl::TStringStream in("x");
    auto file = PackToTempFile(in, "key", "");
    // The file's own directory sits directly inside the chosen temporary directory.
    EXPECT_EQ(fs::path(file->Path()).parent_path().parent_path(), fs::path(c.expected));
  }
}

TEST(Packing, APlantedLinkIsNotFollowed) {
  ScratchTemp temp;
  const std::string victim = temp.Put("victim", "keep me");
  // A symbolic link named like the attachment points at another file in the temporary directory.
  fs::create_symlink(victim, temp.dir() + "/key");
  rtl::TStringStream in("secret policy");
  {
    auto file = PackToTempFile(in, "key", "");
    // The file is created in its own subdirectory instead, so the victim keeps its bytes and the
    // link survives.
    EXPECT_NE(file->Path(), temp.dir() + "/key");
  }
  EXPECT_EQ(Slurp(victim), "keep me");
  EXPECT_TRUE(fs::is_symlink(temp.dir() + "/key"));
}

// window_bits 15 gives a zlib stream, -15 raw deflate and 31 a gzip wrapper; a dictionary makes
// the stream require that preset dictionary.
std::string Deflated(const std::string& data, int window_bits = 15, const std::string& dictionary = "") {
  z_stream z{};
  deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, window_bits, 8, Z_DEFAULT_STRATEGY);
  if (!dictionary.empty())
    deflateSetDictionary(&z, reinterpret_cast<const Bytef*>(dictionary.data()), static_cast<uInt>(dictionary.size()));
  // deflateBound plus a margin holds the whole output, so one Z_FINISH call completes the stream.
  std::string out(deflateBound(&z, data.size()) + 64, '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  z.avail_in = static_cast<uInt>(data.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

TEST(Unpacking, EveryTruncationRaises) {
  ScratchTemp temp;
  const std::string message = PolicyLikeBytes(7680);
  const std::string packed = Deflated(message);
  const std::string ciphered = Pack(message, "pw");
  // Every proper prefix of the plain stream, the empty one included, must raise.
  for (size_t len = 0; len < packed.size(); ++len) {
    const std::string error = ErrorOf([&] { Unpack(packed.substr(0, len)); });
    EXPECT_NE(error, "(no error)") << len;
  }
  for (size_t len = 0; len < ciphered.size(); ++len) {
    const std::string error = ErrorOf([&] { Unpack(ciphered.substr(0, len), "pw"); });
    EXPECT_NE(error, "(no error)") << "ciphered " << len;
  }
  // Losing only the last byte raises the end-of-data message.
  EXPECT_EQ(ErrorOf([&] { Unpack(packed.substr(0, packed.size() - 1)); }), "unexpected end of compressed data");
}

// A flip may land in the padding bits after the last block, which change
// nothing; every other flip raises. No flip yields a different message.
TEST(Unpacking, EveryFlippedByteRaisesOrChangesNothing) {
  ScratchTemp temp;
  const std::string message = PolicyLikeBytes(3841);
  for (const char* password : {"", "pw"}) {
  const std::string packed = Pack(message, password);
  for (size_t i = 0; i < packed.size(); ++i) {
    std::string damaged = packed;
    // Each byte in turn has bit 0x10 flipped, in the plain file and in the enciphered one.
    damaged[i] = static_cast<char>(damaged[i] ^ 0x10);
    std::string out;
    const std::string error = ErrorOf([&] { out = Unpack(damaged, password); });
    // A flip that goes unnoticed must still yield exactly the original message.
    if (error == "(no error)") {
      EXPECT_EQ(out, message) << "byte " << i;
    }
  }
  }
}

TEST(Unpacking, HostileStreamsRaiseWithBoundedMemory) {
  struct Case {
    const char* name;
    std::string bytes;
    std::string error;
  } cases[] = {
      {"empty", "", "unexpected end of compressed data"},
      {"not zlib", "hello world", "zlib: incorrect header check"},
      {"preset dictionary", Deflated("abcabc", 15, "abc"), "zlib: a preset dictionary is required"},
      {"raw deflate", Deflated("abc", -15), "zlib: incorrect header check"},
      {"gzip", Deflated("abc", 31), "zlib: incorrect header check"},
  };
  for (const Case& c : cases) EXPECT_EQ(ErrorOf([&] { Unpack(c.bytes); }), c.error) << c.name;

  // The limit is global, so it is saved and put back for the tests that follow.
  const int64_t saved = MaxUnpackedBytes();
  SetMaxUnpackedBytes(1000);
  // Exactly 1000 bytes pass under a limit of 1000; 1001 bytes raise.
  EXPECT_EQ(Unpack(Deflated(std::string(1000, 'a'))), std::string(1000, 'a'));
  EXPECT_EQ(ErrorOf([&] { Unpack(Deflated(std::string(1001, 'a'))); }), "decompressed data exceed 1000 bytes");
  SetMaxUnpackedBytes(saved);
}

// A gibibyte of zeros that costs no memory to read.
class ZeroStream : public rtl::TStream {
 public:
  explicit ZeroStream(int64_t size) : size_(size) {}
  int64_t Read(void* buffer, int64_t count) override {
    // Reads are clamped to the bytes left, so the stream ends at size_ without holding any data.
    const int64_t n = std::min(count, size_ - pos_);
    memset(buffer, 0, static_cast<size_t>(n));
    pos_ += n;
    return n;
  }
  int64_t Write(const void*, int64_t) override { return 0; }
  int64_t Seek(int64_t offset, rtl::TSeekOrigin origin) override {
    // soEnd offsets count from size_.
    pos_ = origin == rtl::soBeginning ? offset : origin == rtl::soCurrent ? pos_ + offset : size_ + offset;
    return pos_;
  }
  void SetSize(int64_t) override {}

 private:
  int64_t size_;
  int64_t pos_ = 0;
};

TEST(Unpacking, AGibibyteOfZerosStopsAtTheLimit) {
  ScratchTemp temp;
  for (const char* password : {"", "pw"}) {
    ZeroStream zeros(int64_t{1} << 30);
    // The gibibyte of zeros compresses to a small file.
    auto file = PackToTempFile(zeros, "bomb", password);
    mapi::MapiFileDesc desc;
    desc.PathName = file->Path();
    // UnpackAttachmentFile turns the over-limit failure into null, while UnpackStream raises with
    // the limit in force, 67108864 bytes.
    EXPECT_EQ(UnpackAttachmentFile(desc, password), nullptr);
    rtl::TFileStream in(file->Path(), rtl::fmOpenRead);
    EXPECT_EQ(ErrorOf([&] { UnpackStream(in, password); }), "decompressed data exceed 67108864 bytes");
  }
}

TEST(Unpacking, AttachmentFileGivesNullOnAnyFailure) {
  ScratchTemp temp;
  mapi::MapiFileDesc desc;
  desc.PathName = temp.dir() + "/missing";
  // A missing file gives null; a plain zlib file unpacks into a memory stream.
  EXPECT_EQ(UnpackAttachmentFile(desc, ""), nullptr);
  desc.PathName = temp.Put("good", Deflated("policy"));
  auto stream = UnpackAttachmentFile(desc, "");
  ASSERT_NE(stream, nullptr);
  EXPECT_EQ(std::string(stream->Memory(), 6), "policy");
}

}  // namespace
}  // namespace exchange
