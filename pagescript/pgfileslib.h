// The file library of page scripts: file tests and Windows-style name
// functions, typed binary files read and written value by value, and text
// files read and written by line, as 34 functions of a TpgLib. Every name a
// script gives is opened beneath the page's directory, never outside it.
//
// Typed stream format: values one after another, each a tag byte and its
// little-endian payload: 0 string (int32 length, bytes), 1 int32, 2 double,
// 3 Boolean (one byte, non-zero is true).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "pagescript/pglib.h"

namespace pgs {

class TPageScript;

class TpgFilesLib : public TpgLib {
 protected:
  // Needs a TPageScript: open files are its script objects.
  void RegisterFunctions() override;
};

// The name functions, by the Windows rules: "\" and ":" delimit, "/" does
// not.
std::string ExtractFileName(std::string_view name);
std::string ExtractFilePath(std::string_view name);
std::string ExtractFileDir(std::string_view name);
std::string ExtractFileDrive(std::string_view name);
std::string ExtractFileExt(std::string_view name);

// The guarded relative host path of a script's file name: a name with a ".."
// step keeps only its part after the last "\", "/" or ":"; leading
// separators go; "\" becomes "/". A bare "..", a NUL byte or an empty
// result raise ERTE.
std::string GuardedName(std::string_view name);

// Opens a guarded name beneath the directory include_path (a Windows-world
// path) with open(2) flags and mode; symbolic links that lead out are
// refused. Returns the descriptor or raises.
int OpenBeneath(const std::string& include_path, std::string_view name, int flags, unsigned mode = 0666);

}  // namespace pgs
