#include "U_QorPictureLowLevel.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

using namespace qor;

namespace {

// (a s + 128) div 256 + ((255 - a) d + 128) div 256, and the difference form
// with an arithmetic shift, written out as the family table states them.
int TwoTermRef(int S, int D, int A) { return (A * S + 128) / 256 + ((255 - A) * D + 128) / 256; }
int DifferenceRef(int S, int D, int A) { return D + ((A * (S - D) + 128) >> 8); }

std::vector<std::uint8_t> RandomBytes(std::mt19937 &Rng, int N, bool Extremes) {
  std::vector<std::uint8_t> V(std::size_t(N) + 1);
  for (auto &B : V) {
    const unsigned R = Rng();
    // A third of the samples at 0 or 255, where the families branch.
    B = Extremes && R % 3 == 0 ? ((R >> 8) & 1 ? 255 : 0) : std::uint8_t(R >> 16);
  }
  return V;
}

}  // namespace

TEST(QorPictureLowLevel, BlendFormulasAtTheirBranches) {
  struct TCase {
    int S, D, A;
  };
  const TCase Cases[] = {{200, 100, 0}, {200, 100, 255}, {200, 100, 128}, {255, 0, 1},
                         {0, 255, 254}, {13, 250, 77},   {255, 255, 200}};
  for (const TCase &C : Cases) {
    const std::string Where = std::to_string(C.S) + "," + std::to_string(C.D) + "," + std::to_string(C.A);
    // 32-bit pixel alpha: the source's alpha byte is a.
    std::uint8_t S[4] = {std::uint8_t(C.S), std::uint8_t(C.S), std::uint8_t(C.S), std::uint8_t(C.A)};
    std::uint8_t D[4] = {std::uint8_t(C.D), std::uint8_t(C.D), std::uint8_t(C.D), std::uint8_t(C.D)};
    BlendPixelAlpha32.Active()(S, D, 1);
    const int Want = C.A == 0 ? C.D : C.A == 255 ? C.S : TwoTermRef(C.S, C.D, C.A);
    EXPECT_EQ(D[0], Want) << Where;
    EXPECT_EQ(D[3], C.A == 0 ? C.D : C.A == 255 ? C.A : TwoTermRef(C.A, C.D, C.A)) << Where;

    std::uint8_t B = std::uint8_t(C.D);
    const std::uint8_t Sb = std::uint8_t(C.S), Ab = std::uint8_t(C.A);
    BlendAlphaRowBytes.Active()(&Sb, &B, 1, &Ab);
    EXPECT_EQ(B, C.A == 0 ? C.D : C.A == 255 ? C.S : DifferenceRef(C.S, C.D, C.A)) << Where;

    B = std::uint8_t(C.D);
    BlendConstAlphaBytes.Active()(&Sb, &B, 1, Ab);
    EXPECT_EQ(B, C.A == 0 ? C.D : C.A == 255 ? C.S : TwoTermRef(C.S, C.D, C.A)) << Where;

    std::uint8_t D32[4] = {std::uint8_t(C.D), 0, 0, 0};
    BlendConstAlpha32.Active()(S, D32, 1, Ab);  // M = 0 blends too
    EXPECT_EQ(D32[0], C.A == 255 ? C.S : TwoTermRef(C.S, C.D, C.A)) << Where;
  }
  // Times M: c = M (a + 1) div 256 for pixels, c = M (a + 1) for bytes.
  std::uint8_t S[4] = {200, 200, 200, 255}, D[4] = {100, 100, 100, 100};
  BlendPixelAlphaM32.Active()(S, D, 1, 128);  // c = 128
  EXPECT_EQ(D[0], TwoTermRef(200, 100, 128));
  std::uint8_t S2[4] = {200, 200, 200, 255}, D2[4] = {100, 100, 100, 100};
  BlendPixelAlphaM32.Active()(S2, D2, 1, 255);  // c = 255 copies
  EXPECT_EQ(D2[0], 200);
  const std::uint8_t Sb = 200, A0 = 0, A255 = 255, A1 = 1;
  std::uint8_t B = 100;
  BlendAlphaRowMBytes.Active()(&Sb, &B, 1, 255, &A255);  // c = 65280 copies
  EXPECT_EQ(B, 200);
  B = 100;
  BlendAlphaRowMBytes.Active()(&Sb, &B, 1, 255, &A0);  // alpha 0 keeps
  EXPECT_EQ(B, 100);
  BlendAlphaRowMBytes.Active()(&Sb, &B, 1, 100, &A1);  // c = 200 < 256 keeps
  EXPECT_EQ(B, 100);
  BlendAlphaRowMBytes.Active()(&Sb, &B, 1, 128, &A255);  // c = 32768, weight 128
  EXPECT_EQ(B, DifferenceRef(200, 100, 128));
}

TEST(QorPictureLowLevel, AlphaSubsamplingTable) {
  // Two rows of eight, 16 apart, and four more rows for the 4 x 4 case.
  std::vector<std::uint8_t> Alpha(16 * 4);
  for (int I = 0; I < int(Alpha.size()); ++I) Alpha[I] = std::uint8_t(I * 37 + 11);
  auto At = [&](int X, int Y) { return int(Alpha[Y * 16 + X]); };
  struct TCase {
    int H, V;
    int Out0;
  };
  const TCase Cases[] = {
      {0, 0, At(0, 0)},
      {0, 1, (At(0, 0) + At(0, 1)) / 2},
      {1, 0, (At(0, 0) + At(1, 0)) / 2},
      {1, 1, (At(0, 0) + At(1, 0) + At(0, 1) + At(1, 1)) / 4},
      {2, 0, (At(0, 0) + At(1, 0) + At(2, 0) + At(3, 0)) / 4},
  };
  for (const TCase &C : Cases) {
    std::uint8_t Out[2];
    SubsampleAlpha.Active()(Alpha.data(), Out, 2, C.V, C.H, 16);
    EXPECT_EQ(Out[0], C.Out0) << C.H << "," << C.V;
  }
  int Sum = 0;
  for (int Y = 0; Y < 4; ++Y)
    for (int X = 4; X < 8; ++X) Sum += At(X, Y);
  std::uint8_t Out[2];
  SubsampleAlpha.Active()(Alpha.data(), Out, 2, 2, 2, 16);
  EXPECT_EQ(Out[1], Sum / 16);
  try {
    SubsampleAlpha.Active()(Alpha.data(), Out, 2, 1, 2, 16);
    FAIL() << "no assertion";
  } catch (const EAssertionFailed &E) {
    EXPECT_EQ(std::string(E.what()).rfind("unsupported subsample (common/U_QorPictureLowLevel, line ", 0), 0u)
        << E.what();
  }
}

// Every slot up to the machine's level gives the bytes of slot 1 (the plain
// form) on random rows of every length from 0 to 67, at offsets that break
// any alignment.
TEST(QorPictureLowLevel, EveryLevelMatchesThePlainForm) {
  std::mt19937 Rng(14);
  const int Pairs[][2] = {{0, 0}, {0, 1}, {1, 0}, {1, 1}, {2, 0}, {2, 2}};
  for (int Level = 2; Level <= CpuLevel(); ++Level) {
    for (int N = 0; N <= 67; ++N) {
      const int Off = N % 3;
      const std::uint8_t M = std::uint8_t(Rng());
      for (const std::uint8_t Mv : {M, std::uint8_t(0), std::uint8_t(255)}) {
        auto S = RandomBytes(Rng, 4 * N + 3, true), D0 = RandomBytes(Rng, 4 * N + 3, true);
        auto A = RandomBytes(Rng, N + 3, true);
        auto Run = [&](auto Use) {
          auto Plain = D0, Simd = D0;
          Use(1, Plain.data() + Off);
          Use(Level, Simd.data() + Off);
          return Plain == Simd;
        };
        const std::uint8_t *Sp = S.data() + Off, *Ap = A.data() + Off;
        EXPECT_TRUE(Run([&](int L, std::uint8_t *D) { BlendPixelAlpha32[L](Sp, D, N); })) << Level << " " << N;
        EXPECT_TRUE(Run([&](int L, std::uint8_t *D) { BlendConstAlpha32[L](Sp, D, N, Mv); })) << Level << " " << N;
        EXPECT_TRUE(Run([&](int L, std::uint8_t *D) { BlendPixelAlphaM32[L](Sp, D, N, Mv); })) << Level << " " << N;
        EXPECT_TRUE(Run([&](int L, std::uint8_t *D) { BlendConstAlphaBytes[L](Sp, D, N, Mv); })) << Level << " " << N;
        EXPECT_TRUE(Run([&](int L, std::uint8_t *D) { BlendAlphaRowBytes[L](Sp, D, N, Ap); })) << Level << " " << N;
        EXPECT_TRUE(Run([&](int L, std::uint8_t *D) { BlendAlphaRowMBytes[L](Sp, D, N, Mv, Ap); }))
            << Level << " " << N;
      }
      // Subsampling: N outputs from four rows of 4 N + 3 samples.
      const int Stride = 4 * N + 3;
      auto Alpha = RandomBytes(Rng, 4 * Stride, true);
      for (const auto &P : Pairs) {
        std::vector<std::uint8_t> Plain(std::size_t(N) + 1, 7), Simd(std::size_t(N) + 1, 7);
        SubsampleAlpha[1](Alpha.data(), Plain.data(), N, P[1], P[0], Stride);
        SubsampleAlpha[Level](Alpha.data(), Simd.data(), N, P[1], P[0], Stride);
        EXPECT_EQ(Plain, Simd) << Level << " " << N << " " << P[0] << P[1];
      }
    }
  }
}

TEST(QorPictureLowLevel, AlphaTableLanes) {
  for (int I = 0; I < 256; ++I)
    for (int L = 0; L < 4; ++L) ASSERT_EQ(AlphaTable[I].Lanes[L], I);
  // The top levels hold the widest form the machine has; the active slot is
  // the one of the machine's level.
  EXPECT_EQ(BlendPixelAlpha32.Active(), BlendPixelAlpha32[CpuLevel()]);
  EXPECT_NE(BlendPixelAlpha32[cpuSSE2], BlendPixelAlpha32[cpuSSE]);
  if (CpuHasAvx2()) {
    EXPECT_NE(BlendPixelAlpha32[cpuSSE42], BlendPixelAlpha32[cpuSSE2]);
  }
}
