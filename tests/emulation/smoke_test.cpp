/*
 * Calls a lone RTS through callRoutine and expects it to return.
 */
#include <gtest/gtest.h>
#include "emulation/cpu6502.h"
TEST(Smoke, Runs) { corvane::C64Machine m; m.ram[0x1000]=0x60; EXPECT_TRUE(corvane::callRoutine(m,0x1000)); }
