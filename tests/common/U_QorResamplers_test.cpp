// Kernels, their properties and the weight tables built from them.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <numeric>

#include "U_QorResampleBase.h"
#include "U_QorResamplers.h"

namespace qor {
namespace {

// Class is the kernel's index for CreateKernel, and a Tolerance of 0 demands an exact value.
struct TKernelCase {
  int Class;
  float X;
  float Expected;
  float Tolerance;
};

class KernelValues : public ::testing::TestWithParam<TKernelCase> {};

// Creates the kernel by index and evaluates Filter at one point.
TEST_P(KernelValues, AsDefined) {
  const TKernelCase &C = GetParam();
  auto K = CreateKernel(C.Class);
  ASSERT_TRUE(K);
  EXPECT_NEAR(K->Filter(C.X), C.Expected, C.Tolerance) << K->ClassName() << " at " << C.X;
}

const float Sinc1Window = 0.0f;  // sinc(1) is 0, so any window times it is 0
INSTANTIATE_TEST_SUITE_P(
    Table, KernelValues,
    ::testing::Values(
        TKernelCase{0, 0.5f, 1, 0}, TKernelCase{0, -0.5f, 1, 0}, TKernelCase{0, 0.5001f, 0, 0},
        TKernelCase{1, 0.5f, 1, 0}, TKernelCase{1, 0.6f, 0, 0},
        TKernelCase{2, -1, 0, 0}, TKernelCase{2, 1, 0, 0}, TKernelCase{2, 0.25f, 0.75f, 0},
        TKernelCase{3, 0.5f, 0.5f, 0},
        TKernelCase{4, 0, 1, 0}, TKernelCase{4, 0.5f, 0.5f, 1e-7f}, TKernelCase{4, 1, 0, 0},
        TKernelCase{5, 0, 2.0f / 3, 1e-7f}, TKernelCase{5, 1, 1.0f / 6, 1e-7f}, TKernelCase{5, 2, 0, 0},
        TKernelCase{6, 0, 16.0f / 18, 1e-6f}, TKernelCase{6, 1, 1.0f / 18, 1e-6f}, TKernelCase{6, 2, 0, 0},
        TKernelCase{7, 0, 1, 0}, TKernelCase{7, 1, 0, 0}, TKernelCase{7, 0.5f, 0.5625f, 1e-7f},
        TKernelCase{7, 1.5f, -0.0625f, 1e-7f}, TKernelCase{7, 2, 0, 0},
        TKernelCase{8, 0, 1, 1e-7f}, TKernelCase{8, 1, 0, 1e-7f}, TKernelCase{8, -1, 0, 1e-7f},
        TKernelCase{8, 2, 0, 0}, TKernelCase{8, -2.5f, 0, 0},
        TKernelCase{9, 0, 1, 0}, TKernelCase{9, 1, 0, 1e-6f}, TKernelCase{9, 2, 0, 1e-6f}, TKernelCase{9, 3, 0, 0},
        TKernelCase{9, 0.5f, 0.6079271f, 1e-6f},
        TKernelCase{10, 0, 1, 0}, TKernelCase{10, 1, Sinc1Window, 1e-6f},
        TKernelCase{11, 0, 1, 1e-6f}, TKernelCase{11, 3, 0, 0},
        TKernelCase{12, 0, 1, 0}, TKernelCase{12, 3.5f, 0, 0},
        TKernelCase{13, 0, 1, 1e-6f}, TKernelCase{13, 1.5f, -0.2122066f * 0.54f, 1e-6f},
        TKernelCase{14, 0, 1, 0}, TKernelCase{14, 1, 0, 1e-6f}));

// The row for each class gives its registered class name, its display name, its default width,
// whether it range checks, and its default MaxTaps. Only the two fast kernels limit their taps, to
// 1 and 2.
TEST(Kernels, NamesWidthsAndRangeCheck) {
  struct TRow {
    const char *Class;
    const char *Name;
    float Width;
    bool RangeCheck;
    int MaxTaps;
  };
  const TRow Rows[KernelClassCount] = {
      {"TQorBoxKernel", "Box", 1, false, 0},
      {"TQorFastBoxKernel", "Point", 1, false, 1},
      {"TQorLinearKernel", "Bilinear", 1, false, 0},
      {"TQorFastLinearKernel", "Fast bilinear", 1, false, 2},
      {"TQorCosineKernel", "Cosine", 1, false, 0},
      {"TQorSplineKernel", "B Spline", 2, true, 0},
      {"TQorMitchellKernel", "Mitchell", 2, true, 0},
      {"TQorCubicKernel", "Bicubic Coeff = -0.5", 2, true, 0},
      {"TQorHermiteKernel", "Hermite, Biais 0.0, Tension 0.0", 2, true, 0},
      {"TQorLanczosKernel", "Lanczos", 3, true, 0},
      {"TQorGaussianKernel", "Gaussian", 3, true, 0},
      {"TQorBlackmanKernel", "Blackman", 3, true, 0},
      {"TQorHannKernel", "Hann", 3, true, 0},
      {"TQorHammingKernel", "Hamming", 3, true, 0},
      {"TQORSinshKernel", "Sinh", 3, true, 0},
  };
  for (int i = 0; i < KernelClassCount; ++i) {
    auto K = CreateKernel(i);
    std::string Name;
    K->GetName(Name);
    EXPECT_STREQ(K->ClassName(), Rows[i].Class);
    EXPECT_STREQ(KernelClassName(i), Rows[i].Class);
    EXPECT_EQ(Name, Rows[i].Name) << i;
    EXPECT_EQ(K->GetWidth(), Rows[i].Width) << i;
    EXPECT_EQ(K->RangeCheck(), Rows[i].RangeCheck) << i;
    EXPECT_EQ(K->MaxTaps, Rows[i].MaxTaps) << i;
    // No tables have been built yet, so the build time starts at 0.
    EXPECT_EQ(K->BuildTime, 0);
  }
  // An index outside 0..14 yields no kernel.
  EXPECT_EQ(CreateKernel(15), nullptr);
  EXPECT_EQ(CreateKernel(-1), nullptr);
}

// SetMaxTaps stores values of 1 and up; anything below 1 becomes 0.
TEST(Kernels, MaxTapsBelowOneMeansNone) {
  TQorBoxKernel K;
  K.SetMaxTaps(5);
  EXPECT_EQ(K.MaxTaps, 5);
  K.SetMaxTaps(-3);
  EXPECT_EQ(K.MaxTaps, 0);
}

// The Lanczos width is capped at 4, and a width of 0 is stored and makes Filter return 0. A width
// of 6 loaded into the Sinh kernel stays 6.
TEST(Kernels, WindowedSincWidthIsCutAtFour) {
  TQorLanczosKernel K;
  K.SetWidth(6);
  EXPECT_EQ(K.GetWidth(), 4.0f);
  K.SetWidth(0);  // accepted as given: every value is then 0
  EXPECT_EQ(K.Filter(0), 0.0f);
  TQORSinshKernel S;
  S.LoadFromStrings("TQORSinshKernel.", S, {"TQORSinshKernel.Width=6"});
  EXPECT_EQ(S.GetWidth(), 6.0f);  // the hyperbolic sine keeps any width
}

// Filter(0) is exactly 1, and values close to 0 on either side stay within 1e-4 of 1.
TEST(Kernels, SinshIsContinuousAtZero) {
  TQORSinshKernel K;
  EXPECT_EQ(K.Filter(0), 1.0f);
  EXPECT_NEAR(K.Filter(1e-4f), 1.0f, 1e-4f);
  EXPECT_NEAR(K.Filter(-1e-4f), 1.0f, 1e-4f);
}

// Each property is saved as prefix, name, "=" and value. Sigma 1.33f is written at double
// precision, as 1.33000004291534.
TEST(KernelProperties, SaveAndLoadByName) {
  TQorGaussianKernel G;
  TStrings Lines;
  G.SaveToStrings("TQorGaussianKernel.", G, Lines);
  EXPECT_EQ(Lines, (TStrings{"TQorGaussianKernel.Width=3", "TQorGaussianKernel.Sigma=1.33000004291534"}));

  TQorCubicKernel C;
  C.LoadFromStrings("TQorCubicKernel.", C, {"other=1", "tqorcubickernel.coeff=-1", "TQorCubicKernel.Coeff=5"});
  // Lines are matched case-insensitively, and the first match wins, so the later "=5" line is
  // ignored.
  EXPECT_EQ(C.Coeff, -1.0f);  // the first line of the name counts, in any case
  C.LoadFromStrings("TQorCubicKernel.", C, {"TQorCubicKernel.Coeff=abc"});
  EXPECT_EQ(C.Coeff, -1.0f);  // text that does not parse changes nothing
  C.LoadFromStrings("TQorCubicKernel.", C, {"TQorCubicKernel.Coeff="});
  EXPECT_EQ(C.Coeff, -1.0f);
  TQorLanczosKernel L;
  L.LoadFromStrings("TQorLanczosKernel.", L, {"TQorLanczosKernel.Width=9"});
  // A width of 9 loaded from text is still capped at 4.
  EXPECT_EQ(L.GetWidth(), 4.0f);
  TQorHermiteKernel H;
  // Text with spaces around the number, " 0.25 ", is accepted, and the name then prints Tension as
  // 0.2.
  H.LoadFromStrings("TQorHermiteKernel.", H, {"TQorHermiteKernel.Bias=0.5", "TQorHermiteKernel.Tension= 0.25 "});
  std::string Name;
  H.GetName(Name);
  EXPECT_EQ(Name, "Hermite, Biais 0.5, Tension 0.2");
  TStrings None;
  TQorBoxKernel B;
  // The Box kernel saves no lines.
  B.SaveToStrings("TQorBoxKernel.", B, None);
  EXPECT_TRUE(None.empty());
}

// Weight tables.

int WeightSum(const TWeightTable &T, int N) {
  // The sum of the tap weights for output N; a complete output sums to 64.
  int Sum = 0;
  for (const TTap &Tap : TableTaps(T, N)) Sum += Tap.Weight;
  return Sum;
}

// The source range holds only sample 5, and its offset is 5 * 4 = 20. Every one of the 7 outputs
// therefore gets that single sample with the full weight of 64.
TEST(Weights, LoneSourceSampleGivesOneFullTap) {
  TQorLanczosKernel K;
  TWeightTable T;
  ASSERT_TRUE(BuildWeights(5, 6, 0, 6, T, 2, 4, K, 7, 0, 7));
  for (int n = 0; n < 7; ++n) {
    auto Taps = TableTaps(T, n);
    ASSERT_EQ(Taps.size(), 1u);
    EXPECT_EQ(Taps[0].Offset, 20);
    EXPECT_EQ(Taps[0].Weight, 64);
  }
  FreeWeights(T);
}

// Halving with Box averages each pair of samples, 32 + 32 = 64. Of the 5 tap slots, 2 are used.
TEST(Weights, BoxFourToTwoGivesTwoHalves) {
  TQorBoxKernel K;
  TWeightTable T;
  ASSERT_TRUE(BuildWeights(0, 4, 0, 6, T, 1, 1, K, 2, 0, 2));
  EXPECT_EQ(T.Taps, 5);  // ceil(2 * radius 2) + 1 slots, of which two are used
  for (int n = 0; n < 2; ++n) {
    auto Taps = TableTaps(T, n);
    ASSERT_EQ(Taps.size(), 2u) << n;
    EXPECT_EQ(Taps[0].Offset, 2 * n);
    EXPECT_EQ(Taps[1].Offset, 2 * n + 1);
    EXPECT_EQ(Taps[0].Weight, 32);
    EXPECT_EQ(Taps[1].Weight, 32);
  }
  FreeWeights(T);
}

// Every output of every kernel sums to exactly 64, including the 3 -> 2 Linear case. Every tap
// offset stays inside [0, Src).
TEST(Weights, EveryOutputSumsToTheWhole) {
  // Linear 3 -> 2 (the middle-tap correction) and every kernel at a few
  // reductions and enlargements, with group sizes 1, 2 and 8.
  for (int Class = 0; Class < KernelClassCount; ++Class) {
    for (auto [Src, Dst] : {std::pair{3, 2}, {10, 3}, {7, 7}, {5, 13}, {100, 37}, {2, 9}}) {
      for (int G : {1, 2, 8}) {
        auto K = CreateKernel(Class);
        TWeightTable T;
        // Group sizes 1, 2 and 8 change how taps are stored in the block, but never which taps an
        // output gets.
        ASSERT_TRUE(BuildWeights(0, Src, 0, 6, T, G, 1, *K, Dst, 0, Dst));
        for (int n = 0; n < Dst; ++n) {
          EXPECT_EQ(WeightSum(T, n), 64) << K->ClassName() << " " << Src << "->" << Dst << " out " << n;
          for (const TTap &Tap : TableTaps(T, n)) {
            EXPECT_GE(Tap.Offset, 0);
            EXPECT_LT(Tap.Offset, Src);
          }
        }
        FreeWeights(T);
      }
    }
  }
}

// The step of 3 makes offsets multiples of 3. A difference of exactly 3 between neighbouring taps
// shows that no offset repeats after the edge taps merge. The last output reaches the last sample,
// 19 * 3 = 57.
TEST(Weights, EdgeTapsRepeatTheEdgeAndMerge) {
  TQorLanczosKernel K;
  TWeightTable T;
  ASSERT_TRUE(BuildWeights(0, 20, 0, 6, T, 1, 3, K, 10, 0, 10));
  auto First = TableTaps(T, 0);
  // Source samples left of 0 fold into the tap of sample 0: offsets never
  // repeat and the first is the edge.
  EXPECT_EQ(First[0].Offset, 0);
  for (size_t k = 1; k < First.size(); ++k) EXPECT_EQ(First[k].Offset, First[k - 1].Offset + 3);
  auto Last = TableTaps(T, 9);
  EXPECT_EQ(Last.back().Offset, 19 * 3);
  FreeWeights(T);
}

// With 10 -> 3, the centres are (n + 0.5) * 10 / 3 - 0.5, which gives 1.1666.., 4.5 and 7.8333...
// The Point kernel keeps only the nearest sample, with a weight of 64.
TEST(Weights, FastKernelsLimitTheTaps) {
  TQorFastBoxKernel Point;
  TWeightTable T;
  ASSERT_TRUE(BuildWeights(0, 10, 0, 6, T, 1, 1, Point, 3, 0, 3));
  EXPECT_EQ(T.Taps, 1);
  // Centres 1.1666.., 4.5, 7.8333..: the nearest samples, a half going up.
  const int Nearest[3] = {1, 5, 8};
  for (int n = 0; n < 3; ++n) {
    auto Taps = TableTaps(T, n);
    ASSERT_EQ(Taps.size(), 1u);
    EXPECT_EQ(Taps[0].Offset, Nearest[n]);
    EXPECT_EQ(Taps[0].Weight, 64);
  }
  TQorFastLinearKernel Fast;
  // Fast bilinear keeps 2 tap slots both when reducing and when enlarging, and still sums to 64 in
  // each output.
  ASSERT_TRUE(BuildWeights(0, 10, 0, 6, T, 1, 1, Fast, 4, 0, 4));
  EXPECT_EQ(T.Taps, 2);
  ASSERT_TRUE(BuildWeights(0, 4, 0, 6, T, 1, 1, Fast, 10, 0, 10));
  EXPECT_EQ(T.Taps, 2);
  for (int n = 0; n < 10; ++n) EXPECT_EQ(WeightSum(T, n), 64);
  FreeWeights(T);
}

// With the arguments 20, 10, 30 the table holds 10 groups. Each one equals the matching output
// from 10 to 19 of the whole 30-output table, tap for tap.
TEST(Weights, SliceBuildsOnlyItsOutputs) {
  TQorLanczosKernel K;
  TWeightTable Whole, Slice;
  ASSERT_TRUE(BuildWeights(0, 50, 0, 6, Whole, 1, 7, K, 30, 0, 30));
  ASSERT_TRUE(BuildWeights(0, 50, 0, 6, Slice, 1, 7, K, 20, 10, 30));
  EXPECT_EQ(Slice.GroupCount, 10);
  for (int n = 0; n < 10; ++n) {
    auto A = TableTaps(Whole, n + 10), B = TableTaps(Slice, n);
    ASSERT_EQ(A.size(), B.size());
    for (size_t k = 0; k < A.size(); ++k) {
      EXPECT_EQ(A[k].Offset, B[k].Offset);
      EXPECT_EQ(A[k].Weight, B[k].Weight);
    }
  }
  FreeWeights(Whole);
  FreeWeights(Slice);
}

// An empty source, a zero destination, or an empty slice (3 to 3) all return false and leave the
// table without memory or groups.
TEST(Weights, EmptyAxesGiveEmptyTables) {
  TQorBoxKernel K;
  TWeightTable T;
  EXPECT_FALSE(BuildWeights(0, 0, 0, 6, T, 1, 1, K, 5, 0, 5));
  EXPECT_FALSE(BuildWeights(0, 5, 0, 6, T, 1, 1, K, 0, 0, 0));
  EXPECT_FALSE(BuildWeights(0, 5, 0, 6, T, 1, 1, K, 3, 3, 5));
  EXPECT_EQ(T.Memory, nullptr);
  EXPECT_EQ(T.GroupCount, 0);
}

// 5 outputs in groups of 2 give 3 groups, and 3 taps times 2 gives 6 slots per group. The data
// pointers show the three 16-byte headers first, at 0..47, followed by 48 bytes of data for each
// group.
TEST(Weights, LayoutOfTheBlock) {
  TWeightTable T;
  ASSERT_TRUE(AllocWeights(T, 5, 3, true, 2));
  EXPECT_EQ(T.GroupCount, 3);
  EXPECT_EQ(T.TapsXGroup, 6);
  EXPECT_EQ(T.ByteSize, 3 * (6 * 8 + 16));
  for (int g = 0; g < 3; ++g) {
    EXPECT_EQ(T.Header(g)->ValueCount, 12);
    EXPECT_EQ(T.Header(g)->GroupSize, 2);
    EXPECT_EQ(T.Header(g)->TapsUsed, 0);
    EXPECT_EQ(reinterpret_cast<const std::uint8_t *>(T.Header(g)->Data()), T.Memory + 48 + g * 48);
  }
  // Zero outputs still succeed but allocate nothing, and a group size of 0 is treated as 1.
  ASSERT_TRUE(AllocWeights(T, 0, 3, true, 2));
  EXPECT_EQ(T.Memory, nullptr);
  ASSERT_TRUE(AllocWeights(T, 3, 2, true, 0));
  EXPECT_EQ(T.GroupSize, 1);
  FreeWeights(T);
  EXPECT_EQ(T.ByteSize, 0);
}

// Building a large table records a build time on the kernel.
TEST(Weights, BuildTimeGrows) {
  TQorLanczosKernel K;
  TWeightTable T;
  ASSERT_TRUE(BuildWeights(0, 4000, 0, 6, T, 2, 4, K, 800, 0, 800));
  EXPECT_GT(K.BuildTime, 0);
  FreeWeights(T);
}

// A negative Sigma produces extreme window values, but every stored weight still stays within
// -256..256.
TEST(Weights, ExtremeParametersStayWithinTheRowRoutinesRange) {
  TQorGaussianKernel K;
  K.Sigma = -0.01f;  // an exploding window
  TWeightTable T;
  ASSERT_TRUE(BuildWeights(0, 40, 0, 6, T, 1, 1, K, 7, 0, 7));
  for (int n = 0; n < 7; ++n)
    for (const TTap &Tap : TableTaps(T, n)) {
      EXPECT_LE(Tap.Weight, 256);
      EXPECT_GE(Tap.Weight, -256);
    }
  FreeWeights(T);
}

}  // namespace
}  // namespace qor

// The resampling job on picture buffers.

namespace qor {
namespace {

// An aligned picture with every plane filled from a linear congruential generator seeded by Seed.
// Pictures with the same seed start with the same bytes.
struct TOwnedPicture {
  TPictureBuffer B;
  TOwnedPicture(int W, int H, TPixFmt F, unsigned Seed) {
    EXPECT_TRUE(AllocPicture(B, W, H, F, true));
    std::uint32_t X = Seed * 2654435761u + 1;
    for (int p = 0; p < 4; ++p) {
      if (!B.Planes[p]) continue;
      // Chroma planes have fewer rows, rounded up. For example, 13 rows with a vertical shift of 1
      // give 7.
      const int Rows = (p == 1 || p == 2) ? (H + (1 << PixelFormatInfo(F).ChromaShiftV) - 1) >> PixelFormatInfo(F).ChromaShiftV : H;
      for (int i = 0; i < Rows * B.Strides[p]; ++i) B.Planes[p][i] = std::uint8_t((X = X * 1103515245u + 12345u) >> 24);
    }
  }
  ~TOwnedPicture() { FreePicture(B); }
};

// Runs one job from the whole source rectangle to the whole destination rectangle, writing only
// Slice. Returns false if PrepareJob fails or the run clears Ready, and always releases the job.
bool RunOne(const TPictureBuffer &S, TPictureBuffer &D, TRect32 Slice, TQorKernelBase &K) {
  TResampleJob Job;
  const TRect32 SR{0, 0, S.Width, S.Height}, DR{0, 0, D.Width, D.Height};
  bool Ready = PrepareJob(Job, SR, DR, Slice, &K);
  if (Ready) {
    Job.Run(Job, S, D);
    Ready = Job.Ready;
  }
  ReleaseJob(Job);
  return Ready;
}

// Every plane of a full-range 4:4:4 picture is resampled as the matching
// channel of a 32-bit picture is: the same tables, the same arithmetic.
TEST(ResampleJob, PlanarPlanesMatchPackedChannels) {
  // The planar source is copied into channels 0..2 of the packed source, and the packed alpha
  // stays random. Each resampled plane must then match its channel byte for byte.
  TQorLanczosKernel K;
  TOwnedPicture Planar(61, 47, PFMT_YUVJ444P, 1);
  TOwnedPicture Packed(61, 47, PFMT_BGRA32, 2);
  for (int y = 0; y < 47; ++y)
    for (int x = 0; x < 61; ++x)
      for (int c = 0; c < 3; ++c) Packed.B.Planes[0][y * Packed.B.Strides[0] + 4 * x + c] = *PixelPtr(Planar.B, c, x, y);
  TOwnedPicture PlanarOut(29, 80, PFMT_YUVJ444P, 3), PackedOut(29, 80, PFMT_BGRA32, 4);
  ASSERT_TRUE(RunOne(Planar.B, PlanarOut.B, {0, 0, 29, 80}, K));
  ASSERT_TRUE(RunOne(Packed.B, PackedOut.B, {0, 0, 29, 80}, K));
  for (int y = 0; y < 80; ++y)
    for (int x = 0; x < 29; ++x)
      for (int c = 0; c < 3; ++c)
        ASSERT_EQ(*PixelPtr(PlanarOut.B, c, x, y), PackedOut.B.Planes[0][y * PackedOut.B.Strides[0] + 4 * x + c])
            << x << "," << y << " plane " << c;
}

// Mode 1 (and mode 2 without an alpha plane) blends every resampled row
// over the destination with the constant opacity.
TEST(ResampleJob, ConstantOpacityBlendsEveryPlane) {
  // Under starts with the same bytes as Blended (seed 22), so it holds the destination before
  // blending. The expected value uses 155 = 255 - 100 as the destination weight.
  TQorLanczosKernel K;
  for (int Mode : {1, 2}) {
    TOwnedPicture S(30, 20, PFMT_YUVJ420P, 20), Plain(17, 13, PFMT_YUVJ420P, 21), Blended(17, 13, PFMT_YUVJ420P, 22),
        Under(17, 13, PFMT_YUVJ420P, 22);
    ASSERT_TRUE(RunOne(S.B, Plain.B, {0, 0, 17, 13}, K));
    S.B.AlphaMode = Mode;
    S.B.MasterAlpha = 100;
    ASSERT_TRUE(RunOne(S.B, Blended.B, {0, 0, 17, 13}, K));
    for (int p = 0; p < 3; ++p)
      for (int y = 0; y < 13; y += p ? 2 : 1)
        for (int x = 0; x < 17; x += p ? 2 : 1) {
          const int s = *PixelPtr(Plain.B, p, x, y), d = *PixelPtr(Under.B, p, x, y);
          ASSERT_EQ(*PixelPtr(Blended.B, p, x, y), (100 * s + 128) / 256 + (155 * d + 128) / 256)
              << "mode " << Mode << " plane " << p << " at " << x << "," << y;
        }
  }
}

// An all-255 source shows the video-range clamp: luma tops out at 235 and chroma at 239.
TEST(ResampleJob, VideoRangeClampsLumaAndChroma) {
  TQorBoxKernel K;
  TOwnedPicture S(8, 8, PFMT_YUV420P, 5), D(4, 4, PFMT_YUV420P, 6);
  for (int p = 0; p < 3; ++p) std::memset(S.B.Planes[p], 255, size_t(S.B.Strides[p]) * (p ? 4 : 8));
  ASSERT_TRUE(RunOne(S.B, D.B, {0, 0, 4, 4}, K));
  EXPECT_EQ(*PixelPtr(D.B, 0, 3, 3), 235);
  EXPECT_EQ(*PixelPtr(D.B, 1, 1, 1), 239);
  EXPECT_EQ(*PixelPtr(D.B, 2, 0, 0), 239);
}

// Part and Before share seed 8. Rows 10..19 must match the full resample, and all other rows must
// keep their starting bytes.
TEST(ResampleJob, SliceWritesOnlyItsRows) {
  TQorLanczosKernel K;
  TOwnedPicture S(40, 30, PFMT_BGRA32, 7), Whole(50, 35, PFMT_BGRA32, 8), Part(50, 35, PFMT_BGRA32, 8);
  ASSERT_TRUE(RunOne(S.B, Whole.B, {0, 0, 50, 35}, K));
  TOwnedPicture Before(50, 35, PFMT_BGRA32, 8);
  ASSERT_TRUE(RunOne(S.B, Part.B, {0, 10, 50, 20}, K));
  const int Stride = Part.B.Strides[0];
  for (int y = 0; y < 35; ++y) {
    const std::uint8_t *Expected = (y >= 10 && y < 20 ? Whole.B : Before.B).Planes[0] + y * Stride;
    ASSERT_EQ(std::memcmp(Part.B.Planes[0] + y * Stride, Expected, 50 * 4), 0) << y;
  }
}

// Each unsupported combination raises its assertion text. A job whose PrepareJob failed because no
// kernel was given still raises when it is run.
TEST(ResampleJob, AssertionFailures) {
  TQorLanczosKernel K;
  TOwnedPicture Bgra(8, 8, PFMT_BGRA32, 9), Yuv(4, 4, PFMT_YUV444P, 10), Gray(8, 8, PFMT_GRAY8, 11),
      Gray2(4, 4, PFMT_GRAY8, 12);
  try {
    RunOne(Bgra.B, Yuv.B, {0, 0, 4, 4}, K);
    ADD_FAILURE() << "no assertion";
  } catch (const EAssertionFailed &E) {
    EXPECT_STREQ(E.what(),
                 "Rescale AND pixel format conversion in a single operation not implemented yet "
                 "(common/U_QorResamplers, line 1137)");
  }
  try {
    RunOne(Gray.B, Gray2.B, {0, 0, 4, 4}, K);
    ADD_FAILURE() << "no assertion";
  } catch (const EAssertionFailed &E) {
    EXPECT_STREQ(E.what(), "rescale under this format not yet implemented (common/U_QorResamplers, line 1389)");
  }
  TResampleJob Job;
  EXPECT_FALSE(PrepareJob(Job, {0, 0, 8, 8}, {0, 0, 4, 4}, {0, 0, 4, 4}, nullptr));
  try {
    Job.Run(Job, Bgra.B, Gray2.B);
    ADD_FAILURE() << "no assertion";
  } catch (const EAssertionFailed &) {
  }
  TOwnedPicture Small(4, 4, PFMT_BGRA32, 13);
  try {
    Job.Run(Job, Bgra.B, Small.B);
    ADD_FAILURE() << "no assertion";
  } catch (const EAssertionFailed &E) {
    EXPECT_STREQ(E.what(), "no Y kernels (common/U_QorResamplers, line 1138)");
  }
  ReleaseJob(Job);
}

// With equal sizes and no kernel, PrepareJob succeeds and the run copies each plane. At 13 x 9,
// the chroma planes hold 5 rows of 7 samples.
TEST(ResampleJob, EqualSizesCopyWithoutTheKernel) {
  TOwnedPicture S(13, 9, PFMT_YUV420P, 14), D(13, 9, PFMT_YUV420P, 15);
  TResampleJob Job;
  ASSERT_TRUE(PrepareJob(Job, {0, 0, 13, 9}, {0, 0, 13, 9}, {0, 0, 13, 9}, nullptr));
  Job.Run(Job, S.B, D.B);
  for (int p = 0; p < 3; ++p)
    for (int y = 0; y < (p ? 5 : 9); ++y)
      ASSERT_EQ(std::memcmp(PixelPtr(S.B, p, 0, y << (p ? 1 : 0)), PixelPtr(D.B, p, 0, y << (p ? 1 : 0)), p ? 7 : 13), 0);
  ReleaseJob(Job);
}

// The source rectangle is one column wider than the picture. PrepareJob still succeeds, but the
// run clears Ready and leaves the destination untouched.
TEST(ResampleJob, RectanglesOutsideThePicturesWriteNothing) {
  TQorLanczosKernel K;
  TOwnedPicture S(8, 8, PFMT_BGRA32, 16), D(4, 4, PFMT_BGRA32, 17), Before(4, 4, PFMT_BGRA32, 17);
  TResampleJob Job;
  ASSERT_TRUE(PrepareJob(Job, {0, 0, 9, 8}, {0, 0, 4, 4}, {0, 0, 4, 4}, &K));
  Job.Run(Job, S.B, D.B);
  EXPECT_FALSE(Job.Ready);
  ReleaseJob(Job);
  EXPECT_EQ(std::memcmp(D.B.Planes[0], Before.B.Planes[0], size_t(D.B.Strides[0]) * 4), 0);
}

}  // namespace
}  // namespace qor
