// The row routines: every form the machine runs gives the scalar bytes,
// and the scalar form does what the arithmetic says at its edges.

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "U_QorResamplers.h"
#include "U_QorResamplersLowLevel.h"
#include "U_QorResamplersLowLevel_p.h"

namespace qor {
namespace {

// The SIMD forms this machine can run. SSE2 is always included and AVX2 only when the processor
// has it; the scalar form is left out because it is the reference.
std::vector<const TResampleRowForms *> FormsHere() {
  std::vector<const TResampleRowForms *> Forms{&Sse2ResampleRows};
  if (CpuHasAvx2()) Forms.push_back(&Avx2ResampleRows);
  return Forms;
}

// A vertical table of one output row with the given (offset, weight) taps.
struct THandTable {
  // Filled as AllocWeights lays it out. In each group, tap k has GroupSize offsets followed by
  // GroupSize weights.
  TWeightTable Table;
  // Output n goes into group n / GroupSize at column n % GroupSize. For example, with GroupSize 2,
  // tap 1 of output 3 has its offset at Data()[5] and its weight at Data()[7] of group 1.
  THandTable(std::vector<TTap> Taps, int Outputs = 1, int GroupSize = 1) {
    EXPECT_TRUE(AllocWeights(Table, Outputs, int(Taps.size()), true, GroupSize));
    for (int n = 0; n < Outputs; ++n) {
      TWeightGroupHeader *H = Table.Header(n / GroupSize);
      for (size_t k = 0; k < Taps.size(); ++k) {
        H->Data()[2 * k * GroupSize + n % GroupSize] = Taps[k].Offset;
        H->Data()[2 * k * GroupSize + GroupSize + n % GroupSize] = Taps[k].Weight;
      }
      H->TapsUsed = int(Taps.size());
    }
  }
  // Frees the table on every exit from the test, including an ASSERT that returns early.
  ~THandTable() { FreeWeights(Table); }
};

// A single tap of weight 64, the full weight, reproduces each source byte as an int16 sample. This
// holds for every form, and AVX2 is skipped on machines without it.
TEST(RowRoutines, OneFullTapCopiesTheRow) {
  std::vector<std::uint8_t> Source(64);
  for (int i = 0; i < 64; ++i) Source[size_t(i)] = std::uint8_t(i * 4 + 1);
  THandTable T({{0, 64}});
  for (const TResampleRowForms *F : std::vector<const TResampleRowForms *>{&ScalarResampleRows, &Sse2ResampleRows,
                                                                           &Avx2ResampleRows}) {
    if (F == &Avx2ResampleRows && !CpuHasAvx2()) continue;
    std::vector<std::int16_t> Out(64, -1);
    F->VerticalSamples(Source.data(), Out.data(), 64, T.Table.Header(0));
    for (int i = 0; i < 64; ++i) EXPECT_EQ(Out[size_t(i)], Source[size_t(i)]);
  }
}

// The argument order is Max before Min: 235, then 16.
TEST(RowRoutines, HorizontalClampsToMinAndMax) {
  // Output 0: 64 * -10 -> -10 -> Min; output 1: 64 * 300 -> 300 -> Max;
  // output 2: 240 with Min 16, Max 235 -> 235; output 3: 100 stays.
  const std::int16_t In[4] = {-10, 300, 240, 100};
  THandTable T0({{0, 64}}), T1({{1, 64}}), T2({{2, 64}}), T3({{3, 64}});
  std::uint8_t Out[4] = {7, 7, 7, 7};
  for (int n = 0; n < 4; ++n) {
    const TWeightTable &T = n == 0 ? T0.Table : n == 1 ? T1.Table : n == 2 ? T2.Table : T3.Table;
    // Each one-tap table reads input n and writes one output sample, so each clamp case is tested
    // on its own.
    ScalarResampleRows.HorizontalPlanar(In, Out + n, 1, 235, 16, T.Memory);
  }
  EXPECT_EQ(Out[0], 16);
  EXPECT_EQ(Out[1], 235);
  EXPECT_EQ(Out[2], 235);
  EXPECT_EQ(Out[3], 100);
  // CopyClampSamples applies the same Min and Max clamp without any weighting.
  std::uint8_t Copy[4];
  ScalarResampleRows.CopyClampSamples(In, Copy, 4, 235, 16);
  EXPECT_EQ(Copy[0], 16);
  EXPECT_EQ(Copy[1], 235);
  EXPECT_EQ(Copy[2], 235);
  EXPECT_EQ(Copy[3], 100);
}

// A count of 0 must leave both buffers untouched at every dispatch level from 0 up to the
// machine's level.
TEST(RowRoutines, CountZeroWritesNothing) {
  THandTable T({{0, 64}});
  std::uint8_t Source[16] = {9};
  std::int16_t Inter[16] = {5, 5, 5, 5};
  std::uint8_t Out[16] = {3, 3, 3, 3};
  for (int l = 0; l <= CpuLevel(); ++l) {
    if (l == 1) continue;  // never selected
    Vertical32Rows[l](Source, Inter, 0, T.Table.Header(0));
    Horizontal32Rows[l](Inter, Out, 0, 255, 0, T.Table.Memory);
    CopyClamp32Rows[l](Inter, Out, 0, 255, 0);
    HorizontalPlanarRows[l](Inter, Out, 0, 255, 0, T.Table.Memory);
    Horizontal24Rows[l](Inter, Out, 0, 255, 0, T.Table.Memory);
  }
  EXPECT_EQ(Inter[0], 5);
  EXPECT_EQ(Out[0], 3);
}

TEST(RowRoutines, NegativeLobesAreNotClampedInTheIntermediate) {
  // 32 + 255 * -16 + 0 * 80 = -4048, shifted right by 6 (a floor): -64.
  std::uint8_t Row[4] = {255, 255, 0, 0};
  // The weights -16 and 80 add up to 64. The -64 result shows the int16 intermediate keeps a
  // negative overshoot.
  THandTable T({{0, -16}, {2, 80}});
  std::int16_t Out[1];
  ScalarResampleRows.VerticalSamples(Row, Out, 1, T.Table.Header(0));
  EXPECT_EQ(Out[0], -64);
}

// Random picture sizes, output sizes and kernels, in planar (1), 24-bit (3) and 32-bit (4)
// layouts. Each SIMD form is checked against the scalar bytes in both passes and in the clamped
// copy.
TEST(RowRoutines, EveryFormGivesTheScalarBytes) {
  std::mt19937 Random(15);
  for (int Round = 0; Round < 40; ++Round) {
    const int Width = 1 + int(Random() % 97), Height = 1 + int(Random() % 41);
    const int DstW = 1 + int(Random() % 90), DstH = 1 + int(Random() % 50);
    auto K = CreateKernel(int(Random() % KernelClassCount));
    std::vector<std::uint8_t> Picture(size_t(Width) * 4 * Height + 64);
    for (auto &B : Picture) B = std::uint8_t(Random());
    // Extreme bytes in runs, where overshoot is largest.
    for (size_t i = 0; i < Picture.size(); i += 7) Picture[i] = (i / 7) % 2 ? 255 : 0;
    for (int Spp : {1, 3, 4}) {
      const int G = Spp == 1 ? 8 : 2;
      TWeightTable V, H;
      // The vertical table multiplies source positions by Width * Spp, so its offsets are byte
      // offsets of rows from the start of Picture. The horizontal table multiplies by Spp, so its
      // offsets are sample offsets within a row.
      ASSERT_TRUE(BuildWeights(0, Height, 0, 6, V, 1, Width * Spp, *K, DstH, 0, DstH));
      ASSERT_TRUE(BuildWeights(0, Width, 0, 6, H, G, Spp, *K, DstW, 0, DstW));
      const int N = Width * Spp;
      for (int r = 0; r < DstH; ++r) {
        std::vector<std::int16_t> Ref(size_t(Width) * 4 + 16), Got(size_t(Width) * 4 + 16);
        ScalarResampleRows.VerticalSamples(Picture.data(), Ref.data(), N, V.Header(r));
        std::vector<std::uint8_t> RefOut(size_t(DstW) * 4), RefCopy(static_cast<size_t>(N));
        THorizontalRowProc Scalar = Spp == 1 ? ScalarResampleRows.HorizontalPlanar
                                    : Spp == 3 ? ScalarResampleRows.Horizontal24
                                               : ScalarResampleRows.Horizontal32;
        Scalar(Ref.data(), RefOut.data(), DstW, 255, 0, H.Memory);
        ScalarResampleRows.CopyClampSamples(Ref.data(), RefCopy.data(), N, 235, 16);
        for (const TResampleRowForms *F : FormsHere()) {
          F->VerticalSamples(Picture.data(), Got.data(), N, V.Header(r));
          // Only the first N samples are compared. The buffers are padded past N, and the bytes
          // there are not part of the result.
          ASSERT_EQ(std::vector<std::int16_t>(Ref.begin(), Ref.begin() + N),
                    std::vector<std::int16_t>(Got.begin(), Got.begin() + N))
              << K->ClassName() << " spp " << Spp << " row " << r;
          std::vector<std::uint8_t> Out(size_t(DstW) * 4), Copy(static_cast<size_t>(N));
          THorizontalRowProc Form = Spp == 1 ? F->HorizontalPlanar : Spp == 3 ? F->Horizontal24 : F->Horizontal32;
          // The SIMD horizontal forms get the scalar intermediate Ref, so a vertical mismatch
          // cannot hide a horizontal one.
          Form(Ref.data(), Out.data(), DstW, 255, 0, H.Memory);
          ASSERT_EQ(RefOut, Out) << K->ClassName() << " spp " << Spp;
          F->CopyClampSamples(Ref.data(), Copy.data(), N, 235, 16);
          ASSERT_EQ(RefCopy, Copy);
        }
        // The AVX2 pass of 4-byte pixels from the weights laid out per job.
        if (Spp == 4 && CpuHasAvx2()) {
          std::vector<std::uint8_t> Prepared, Out(size_t(DstW) * 4);
          PrepareHorizontal32Avx2(H.Memory, DstW, Prepared);
          // A destination width below 2 gives no prepared weights, and the prepared pass is
          // skipped.
          ASSERT_EQ(Prepared.empty(), DstW < 2);
          if (!Prepared.empty()) {
            Horizontal32PreparedAvx2(Ref.data(), Out.data(), DstW, 255, 0, Prepared.data(), H.Memory);
            ASSERT_EQ(RefOut, Out) << K->ClassName() << " prepared";
          }
        }
      }
      FreeWeights(V);
      FreeWeights(H);
    }
  }
}

TEST(RowRoutines, HeavyWeightsTakeTheWidePath) {
  // Absolute weights adding up to more than 128 overflow 16-bit lanes; the
  // SIMD forms must still give the scalar result.
  std::vector<std::uint8_t> Rows(3 * 64, 255);
  for (int i = 0; i < 64; ++i) Rows[size_t(64 + i)] = 0;
  THandTable T({{0, 200}, {64, -200}, {128, 64}});
  std::vector<std::int16_t> Ref(64), Got(64);
  ScalarResampleRows.VerticalSamples(Rows.data(), Ref.data(), 64, T.Table.Header(0));
  // The zero row cancels the -200 tap: (32 + 51000 + 16320) >> 6 = 1052. The absolute weights add
  // up to 464, far above the full weight of 64.
  EXPECT_EQ(Ref[0], (32 + 200 * 255 + 64 * 255) >> 6);
  for (const TResampleRowForms *F : FormsHere()) {
    F->VerticalSamples(Rows.data(), Got.data(), 64, T.Table.Header(0));
    EXPECT_EQ(Ref, Got);
  }
}

TEST(RowRoutines, DispatchAndClampTable) {
  const int Level = CpuLevel();
  // The dispatch levels run from 2 to 12.
  EXPECT_GE(Level, 2);
  EXPECT_LE(Level, 12);
  EXPECT_EQ(Vertical32Rows.Active(), Vertical32Rows[Level]);
  EXPECT_EQ(Horizontal32Rows.Active(), Horizontal32Rows[Level]);
  // Every level up to the processor's runs here (the test above covers
  // their forms), and the AVX2 forms sit only where the processor has them.
  EXPECT_EQ(Horizontal32Rows[cpuSSE2], Sse2ResampleRows.Horizontal32);
  // The cpuSSE42 slot holds the AVX2 form exactly when the processor has AVX2.
  EXPECT_EQ(Horizontal32Rows[cpuSSE42] == Avx2ResampleRows.Horizontal32, CpuHasAvx2());
  EXPECT_EQ(Horizontal32Rows[cpuNone], ScalarResampleRows.Horizontal32);
  // Worked values of the group sizes the weight tables are built with.
  EXPECT_EQ(PackedGroupSize(2), 1);
  EXPECT_EQ(PackedGroupSize(7), 2);
  EXPECT_EQ(PlanarGroupSize(2), 1);
  EXPECT_EQ(PlanarGroupSize(5), 4);
  EXPECT_EQ(PlanarGroupSize(12), 8);
  // Each entry of the clamp table, from -256 to 256, holds its own index in all four lanes.
  for (int v : {-256, -1, 0, 64, 256})
    for (int l = 0; l < 4; ++l) EXPECT_EQ(ClampTable()[v][l], v);
}

}  // namespace
}  // namespace qor
