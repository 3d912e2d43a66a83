#pragma once
// The PNG reader in python3 for the tests that read our rendered PNGs back
// from outside (tests/support/png_read.py: signature, chunk CRCs, 8-bit RGBA
// without interlace, zlib, the five row filters). Prepend pythonReadPng() to
// a script; `read_png(path)` answers (width, height, rows), each row the
// RGBA bytes of one line.
#include <string>

#include "support/test_support.hpp"

namespace vorlin::test {

// A script preamble that imports the reader from the tests' support folder
// (and struct and zlib, which scripts after it use as the reader does).
inline std::string pythonReadPng() {
  return "import struct, sys, zlib\nsys.path.insert(0, " + std::string("'") + testDir() +
         "/support')\nfrom png_read import read_png\n";
}

}  // namespace vorlin::test
