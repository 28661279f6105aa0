// Independent checks for the engine tests: the openssl command line, the
// lz4 tool and python3, run with argument lists from the test's temp folder.
#pragma once

#include <string>
#include <vector>

#include "run_program.h"
#include "test_tools.h"

namespace enginetest {

// Runs a program found on PATH (through /usr/bin/env, no shell).
testsupport::RunResult Tool(std::vector<std::string> args, const std::string& stdin_data = "");

// AES-256-CBC without padding by `openssl enc`; key and IV as raw bytes.
// Fails the current test (and returns "") when openssl fails.
std::string OpensslAes(const testsupport::TempDir& dir, const std::string& data, const std::string& key,
                       const std::string& iv, bool encrypt);

std::string Sha256(const std::string& bytes);  // by python3's hashlib
std::string RandomBytes(size_t n, unsigned seed);

// Names in a folder other than "." and "..", sorted.
std::vector<std::string> ListDir(const std::string& path);

// Copies the openssl-made fixture key of `bits` and `exponent` (one key per
// pair) in `form` (see keyfile_fixture.py) into `dir` as `name`.
std::string FixtureKeyIn(const testsupport::TempDir& dir, const std::string& name, int bits, const std::string& form,
                         unsigned long exponent = 65537);

// engine/tests/payload_check.py with its arguments; the output of a
// successful "decode" is its summary line.
testsupport::RunResult PayloadCheck(const std::vector<std::string>& args);

}  // namespace enginetest
