/*
 * Runs the engine binary with no arguments and expects exit status zero.
 */
#include <gtest/gtest.h>

#include "run_program.h"

TEST(EngineSmoke, ProgramRunsWithoutArguments) {
  auto r = testsupport::RunProgram({ENGINE_BIN});
  EXPECT_EQ(r.status, 0) << r.output;
}
