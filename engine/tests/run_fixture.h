// The files the whole-command tests of runs start from: a protection key in
// force, 1024-bit user and root keys, a key package of them, a raw BL2 with
// its unsigned package and an unsigned bootloader image of bootmk3.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "boot_fixtures.h"

namespace enginetest {

using Args = std::vector<std::string>;

class RunFixture : public ::testing::Test {
 protected:
  RunFixture()
      : protection_(NedKey(OpensslKey::Get(2048), dir_, "protection")),
        scope_(protection_.ned),
        user_(NedKey(OpensslKey::Get(1024), dir_, "user")),
        root_(NedKey(OpensslKey::Get(1024, 3), dir_, "root")),
        pkg_(SignedPackage(dir_, "p", user_, user_, root_, RandomBytes(32, 4))) {
    testsupport::WriteFile(file("bl2.raw"), RandomBytes(0xE000, 5));
    EXPECT_EQ(Engine({"--bl2sig", "--input", file("bl2.raw"), "--output", file("bl2.pkg")}).status, 0);
    EXPECT_EQ(Engine({"--bootmk3", "--bl2", file("bl2.pkg"), "--bl33", Parts::Get().file("bl33"), "--output",
                      file("u.img")})
                  .status,
              0);
  }

  std::string file(const std::string& n) const { return dir_.file(n); }

  testsupport::TempDir dir_;
  TestKey protection_;
  ProtectionKeyScope scope_;
  TestKey user_, root_;
  TestPackage pkg_;
};

}  // namespace enginetest
