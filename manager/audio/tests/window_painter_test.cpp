// The painter's drawing, read back from the recorded operations of a surface.
#include <gtest/gtest.h>

#include <w95/testing.h>
#include <w95/windows.h>

#include "PAINTER.h"

namespace {

TEST(PlayerPainter, Builds) {
  w95test::TempMachine m;
  CPainter p;
  EXPECT_NE(p.GetTextFont(), nullptr);
}

}  // namespace
