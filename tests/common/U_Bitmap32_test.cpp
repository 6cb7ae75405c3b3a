/*
 * Checks TBitmap32's layout and sizing: pixels sit as B, G, R, A bytes with rows from the top,
 * SetSize clears and empties on negative sizes, and ResetAlpha keeps colour.
 */
#include "U_Bitmap32.h"

#include <gtest/gtest.h>

#include <cstring>

using qor::TBitmap32;

TEST(TBitmap32, PixelsAreBgraBytesRowsFromTheTop) {
  TBitmap32 B(3, 2);
  B.Pixel(2, 1) = qor::Color32(0x11, 0x22, 0x33, 0x44);
  const auto *Bytes = reinterpret_cast<const std::uint8_t *>(B.Bits());
  // Row 1, column 2 of a 3-wide bitmap: (1 * 3 + 2) * 4 = byte 20.
  const std::size_t At = (1 * 3 + 2) * 4;
  EXPECT_EQ(Bytes[At + 0], 0x33);  // B
  EXPECT_EQ(Bytes[At + 1], 0x22);  // G
  EXPECT_EQ(Bytes[At + 2], 0x11);  // R
  EXPECT_EQ(Bytes[At + 3], 0x44);  // A
  EXPECT_EQ(B.Stride(), 12);
}

TEST(TBitmap32, SetSizeClearsAndRejectsNegativeSizes) {
  TBitmap32 B(2, 2);
  B.Clear(0xFFFFFFFFu);
  B.SetSize(1, 1);
  EXPECT_EQ(B.Pixel(0, 0), 0u);
  B.SetSize(-5, 4);
  EXPECT_TRUE(B.Empty());
  EXPECT_EQ(B.Width(), 0);
  EXPECT_EQ(B.Height(), 0);
}

TEST(TBitmap32, ResetAlphaKeepsColour) {
  TBitmap32 B(1, 1);
  B.Pixel(0, 0) = 0x00123456u;
  B.ResetAlpha();
  EXPECT_EQ(B.Pixel(0, 0), 0xFF123456u);
}
