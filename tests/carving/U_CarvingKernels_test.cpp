// Every instruction-set form of the carving row routines against the plain
// form, on random rows and on the extremes: one instance per level, skipped
// (and saying so) where the processor lacks the level.

#include "U_CarvingKernels.h"
#include "U_CarvingGrids.h"
#include "U_CarvingKernels_p.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

using namespace qor;

namespace {

class CarvingKernelForms : public testing::TestWithParam<TCarvingIsa> {
 protected:
  void SetUp() override {
    if (GetParam() == TCarvingIsa::Avx2 && BestCarvingIsa() != TCarvingIsa::Avx2)
      GTEST_SKIP() << "skipped: this processor has no AVX2";
  }
  // The form under test, in a list so that each test reads as before.
  std::vector<const TCarvingKernels *> Forms() const {
    return {GetParam() == TCarvingIsa::Avx2 ? &Avx2CarvingKernels : &ScalarCarvingKernels};
  }
};

INSTANTIATE_TEST_SUITE_P(Isa, CarvingKernelForms,
                         testing::Values(TCarvingIsa::Scalar, TCarvingIsa::Avx2),
                         [](const testing::TestParamInfo<TCarvingIsa> &Info) {
                           return std::string(CarvingIsaName(Info.param));
                         });

// The table in use starts as the plain one and is upgraded once, to the
// best level, unless a level was chosen before.
TEST(CarvingKernels, TableIsUpgradedOnce) {
  InitCarvingKernels();
  EXPECT_EQ(CarvingIsa(), BestCarvingIsa());
  ASSERT_TRUE(SetCarvingIsa(TCarvingIsa::Scalar));
  InitCarvingKernels();
  EXPECT_EQ(CarvingIsa(), TCarvingIsa::Scalar);
  EXPECT_EQ(ActiveCarvingKernels.CostRow, ScalarCarvingKernels.CostRow);
  ASSERT_TRUE(SetCarvingIsa(BestCarvingIsa()));
}

}  // namespace

TEST(CarvingKernels, IntegerRootsAreExact) {
  // The roots change only at k^2 (truncated) and k^2 + k + 1 (rounded):
  // check both sides of every such boundary over the whole range of
  // Gx^2 + Gy^2 (at most 2 x 4080^2).
  auto Check = [](std::int32_t N) {
    const long double R = std::sqrt((long double)N);
    ASSERT_EQ(SqrtTrunc(N), int(std::floor(R))) << N;
    ASSERT_EQ(SqrtRound(N), int(std::nearbyint(R))) << N;
  };
  for (std::int32_t K = 0; K <= 5771; ++K)
    for (std::int32_t N : {K * K - 1, K * K, K * K + K, K * K + K + 1})
      if (N >= 0) Check(N);
  EXPECT_EQ(SqrtTrunc(25), 5);  // Gx = 3, Gy = 4
  EXPECT_EQ(SqrtTrunc(8), 2);   // Gx = Gy = 2: truncated in the map...
  EXPECT_EQ(SqrtRound(8), 3);   // ...rounded in the local update
}

TEST_P(CarvingKernelForms, EnergyRowsMatchThePlainForm) {
  std::mt19937 Rng(7);
  const TEnergyOperator Ops[] = {TEnergyOperator::AbsDh, TEnergyOperator::AbsDv, TEnergyOperator::L2Trunc,
                                 TEnergyOperator::L2Round};
  for (int Trial = 0; Trial < 400; ++Trial) {
    const int W = 1 + int(Rng() % 90);
    std::vector<std::uint8_t> A(static_cast<std::size_t>(W)), B(static_cast<std::size_t>(W)), C(static_cast<std::size_t>(W));
    const int Pattern = Trial % 4;
    for (int X = 0; X < W; ++X) {
      // Random bytes, then the extremes: alternating 0 / 255 and a bright
      // upper row over a dark lower row give the largest derivatives.
      A[X] = Pattern == 0 ? Rng() & 255 : Pattern == 1 ? (X & 1) * 255 : Pattern == 2 ? 255 : Rng() & 1;
      B[X] = Pattern == 0 ? Rng() & 255 : Pattern == 1 ? ((X + 1) & 1) * 255 : Pattern == 2 ? (X < W / 2) * 255 : 0;
      C[X] = Pattern == 0 ? Rng() & 255 : Pattern == 1 ? (X & 1) * 255 : Pattern == 2 ? 0 : Rng() & 1;
    }
    for (TEnergyOperator Op : Ops) {
      std::vector<std::int16_t> Want(static_cast<std::size_t>(W), -1);
      int WantMin = EnergyStartMin, WantMax = EnergyStartMax;
      ScalarCarvingKernels.EnergyRow(A.data(), B.data(), C.data(), Want.data(), W, Op, &WantMin, &WantMax);
      for (const TCarvingKernels *K : Forms()) {
        std::vector<std::int16_t> Got(static_cast<std::size_t>(W), -1);
        int Min = EnergyStartMin, Max = EnergyStartMax;
        K->EnergyRow(A.data(), B.data(), C.data(), Got.data(), W, Op, &Min, &Max);
        ASSERT_EQ(Got, Want) << "width " << W << " op " << int(Op);
        ASSERT_EQ(Min, WantMin);
        ASSERT_EQ(Max, WantMax);
      }
    }
  }
}

TEST_P(CarvingKernelForms, CostRowsAndRangesMatchThePlainForm) {
  std::mt19937 Rng(11);
  for (int Trial = 0; Trial < 3000; ++Trial) {
    const int W = 1 + int(Rng() % 70);
    const bool Extreme = Trial % 5 == 0;
    std::vector<std::int32_t> Prev(static_cast<std::size_t>(W)), Old(static_cast<std::size_t>(W));
    std::vector<std::int16_t> E(static_cast<std::size_t>(W));
    for (int X = 0; X < W; ++X) {
      // Few distinct values make many equal neighbours; the extremes check
      // the signed minimum and the wrap-around add (the offset is added
      // modulo 2^32, so values just above the largest wrap to the most
      // negative).
      Prev[X] = Extreme ? std::int32_t(std::uint32_t(Rng() % 3 == 0 ? 0x7FFFFFF0 : -0x7FFFFFF0) +
                                       std::uint32_t(Rng() % 40))
                        : int(Rng() % 5) - 2;
      E[X] = std::int16_t(Extreme ? int(Rng() % 20001) - 10000 : int(Rng() % 3));
      Old[X] = int(Rng() % 4);
    }
    std::vector<std::int32_t> Want(static_cast<std::size_t>(W));
    ScalarCarvingKernels.CostRow(Prev.data(), E.data(), Want.data(), W);
    const int Lo = int(Rng() % unsigned(W)), Hi = Lo + int(Rng() % unsigned(W - Lo));
    std::vector<std::int32_t> WantRange = Old;
    int WantLo, WantHi;
    ScalarCarvingKernels.CostRange(Prev.data(), E.data(), WantRange.data(), W, Lo, Hi, &WantLo, &WantHi);
    for (int X = 0; X < W; ++X) ASSERT_EQ(WantRange[X], X >= Lo && X <= Hi ? Want[X] : Old[X]);
    for (const TCarvingKernels *K : Forms()) {
      std::vector<std::int32_t> Got(static_cast<std::size_t>(W));
      K->CostRow(Prev.data(), E.data(), Got.data(), W);
      ASSERT_EQ(Got, Want) << "width " << W;
      std::vector<std::int32_t> Range = Old;
      int ChangedLo, ChangedHi;
      K->CostRange(Prev.data(), E.data(), Range.data(), W, Lo, Hi, &ChangedLo, &ChangedHi);
      ASSERT_EQ(Range, WantRange) << "width " << W << " range " << Lo << ".." << Hi;
      ASSERT_EQ(ChangedLo, WantLo);
      ASSERT_EQ(ChangedHi, WantHi);
    }
  }
}

TEST_P(CarvingKernelForms, TakeCellFindsThePosition) {
  std::mt19937 Rng(5);
  for (int Trial = 0; Trial < 200; ++Trial) {
    const int W = 1 + int(Rng() % 1500);
    for (const TCarvingKernels *K : Forms()) {
      std::vector<std::uint64_t> Bits((std::size_t(W) + 63) / 64, ~std::uint64_t(0));
      if (W & 63) Bits.back() = (std::uint64_t(1) << (W & 63)) - 1;
      std::vector<std::int32_t> Groups((Bits.size() + 7) / 8);
      for (std::size_t G = 0; G < Groups.size(); ++G) Groups[G] = std::min(512, W - int(G) * 512);
      std::vector<int> Present(static_cast<std::size_t>(W));
      for (int I = 0; I < W; ++I) Present[I] = I;
      while (!Present.empty()) {
        const int Pos = int(Rng() % Present.size());
        ASSERT_EQ(K->TakeCell(Bits.data(), Groups.data(), Pos), Present[Pos]);
        Present.erase(Present.begin() + Pos);
      }
    }
  }
}
