/*
 * Defines the seven dispatch arrays of the row routines, their plain forms and the weight table of
 * the SIMD forms, and fills the arrays during this unit's static initialization.
 * InitPictureLowLevel takes each family from the plain, SSE2 and AVX2 form tables through one
 * member pointer, so all three TRowForms tables must list their routines in the same member order.
 * The plain forms here also finish the SIMD forms: those hand over the pixels or bytes left after
 * their last whole vector.
 */
#include "U_QorPictureLowLevel.h"

#include "U_QorPictureLowLevel_p.h"

#include <cstring>

namespace qor {

TDispatchArray<TBlendRow32> BlendPixelAlpha32;
TDispatchArray<TBlendRow32M> BlendConstAlpha32;
TDispatchArray<TBlendRow32M> BlendPixelAlphaM32;
TDispatchArray<TBlendBytesM> BlendConstAlphaBytes;
TDispatchArray<TBlendBytesAlpha> BlendAlphaRowBytes;
TDispatchArray<TBlendBytesAlphaM> BlendAlphaRowMBytes;
TDispatchArray<TSubsampleAlpha> SubsampleAlpha;

namespace {

constexpr const char *UnitPath = "common/U_QorPictureLowLevel";

struct TAlphaTableBuilder {
  TAlphaEntry Entries[256];
  constexpr TAlphaTableBuilder() : Entries() {
    for (int I = 0; I < 256; ++I)
      for (int L = 0; L < 4; ++L) Entries[I].Lanes[L] = std::uint16_t(I);
  }
};

}  // namespace

constexpr TAlphaTableBuilder AlphaTableData;
const TAlphaEntry (&AlphaTable)[256] = AlphaTableData.Entries;

namespace lowlevel {
namespace {

void PixelAlpha32(const std::uint8_t *S, std::uint8_t *D, int Count) {
  for (int I = 0; I < Count; ++I, S += 4, D += 4) {
    const unsigned A = S[3];
    // Alpha 0 leaves the pixel untouched; the two-term formula at a = 0 would still turn d = 255
    // into 254.
    if (A == 0) continue;
    if (A == 255) {
      std::memcpy(D, S, 4);
      continue;
    }
    for (int C = 0; C < 4; ++C) D[C] = TwoTerm(S[C], D[C], A);
  }
}

void ConstAlpha32(const std::uint8_t *S, std::uint8_t *D, int Count, std::uint8_t M) {
  if (Count <= 0) return;
  if (M == 255) {
    std::memcpy(D, S, std::size_t(Count) * 4);
    return;
  }
  // M = 0 is not skipped here: each byte becomes (255 d + 128) >> 8, so 255 turns into 254.
  for (int I = 0; I < Count * 4; ++I) D[I] = TwoTerm(S[I], D[I], M);
}

void PixelAlphaM32(const std::uint8_t *S, std::uint8_t *D, int Count, std::uint8_t M) {
  for (int I = 0; I < Count; ++I, S += 4, D += 4) {
    if (S[3] == 0) continue;
    // c folds M into the pixel's alpha: M = 128 and a = 255 give 128 * 256 >> 8 = 128. Only M =
    // 255 with a = 255 reaches 255 and copies.
    const unsigned C = (unsigned(M) * (S[3] + 1u)) >> 8;
    if (C == 255) {
      std::memcpy(D, S, 4);
      continue;
    }
    for (int K = 0; K < 4; ++K) D[K] = TwoTerm(S[K], D[K], C);
  }
}

void ConstAlphaBytes(const std::uint8_t *S, std::uint8_t *D, int Count, std::uint8_t M) {
  if (M == 0 || Count <= 0) return;
  if (M == 255) {
    std::memcpy(D, S, std::size_t(Count));
    return;
  }
  for (int I = 0; I < Count; ++I) D[I] = TwoTerm(S[I], D[I], M);
}

void AlphaRowBytes(const std::uint8_t *S, std::uint8_t *D, int Count, const std::uint8_t *Alpha) {
  for (int I = 0; I < Count; ++I) {
    const unsigned A = Alpha[I];
    if (A == 255)
      D[I] = S[I];
    else if (A != 0)
      D[I] = Difference(S[I], D[I], A);
  }
}

void AlphaRowMBytes(const std::uint8_t *S, std::uint8_t *D, int Count, std::uint8_t M, const std::uint8_t *Alpha) {
  for (int I = 0; I < Count; ++I) {
    const unsigned C = unsigned(M) * (Alpha[I] + 1u);
    // C < 256 is a weight of 0 after the shift. C >= 65280 needs M = 255 and Alpha 255. Example: M
    // = 128 and Alpha 127 give C = 16384 and weight 64.
    if (Alpha[I] == 0 || C < 256) continue;
    if (C >= 65280)
      D[I] = S[I];
    else
      D[I] = Difference(S[I], D[I], C >> 8);
  }
}

void Subsample(const std::uint8_t *Alpha, std::uint8_t *Out, int Count, int VShift, int HShift, int Stride) {
  const bool Supported = (HShift == 0 && (VShift == 0 || VShift == 1)) ||
                         (HShift == 1 && (VShift == 0 || VShift == 1)) ||
                         (HShift == 2 && (VShift == 0 || VShift == 2));
  if (!Supported) AssertionFailure("unsupported subsample", UnitPath, __LINE__);
  const int W = 1 << HShift, H = 1 << VShift;
  const int Shift = HShift + VShift;
  for (int I = 0; I < Count; ++I) {
    unsigned Sum = 0;
    const std::uint8_t *Block = Alpha + std::ptrdiff_t(I) * W;
    for (int Y = 0; Y < H; ++Y, Block += Stride)
      for (int X = 0; X < W; ++X) Sum += Block[X];
    Out[I] = std::uint8_t(Sum >> Shift);
  }
}

}  // namespace

const TRowForms ScalarForms = {PixelAlpha32,  ConstAlpha32,   PixelAlphaM32, ConstAlphaBytes,
                               AlphaRowBytes, AlphaRowMBytes, Subsample};

}  // namespace lowlevel

void InitPictureLowLevel() {
  using lowlevel::TRowForms;
  // Member points into TRowForms, so one lambda takes the same family from all three form tables.
  auto FillFamily = [](auto &Array, auto Member) {
    Array.FillForms(lowlevel::ScalarForms.*Member, lowlevel::Sse2Forms.*Member, lowlevel::Avx2Forms.*Member);
  };
  FillFamily(BlendPixelAlpha32, &TRowForms::PixelAlpha32);
  FillFamily(BlendConstAlpha32, &TRowForms::ConstAlpha32);
  FillFamily(BlendPixelAlphaM32, &TRowForms::PixelAlphaM32);
  FillFamily(BlendConstAlphaBytes, &TRowForms::ConstAlphaBytes);
  FillFamily(BlendAlphaRowBytes, &TRowForms::AlphaRowBytes);
  FillFamily(BlendAlphaRowMBytes, &TRowForms::AlphaRowMBytes);
  FillFamily(SubsampleAlpha, &TRowForms::Subsample);
}

namespace {
// The comma expression runs InitPictureLowLevel while this unit's statics are initialized.
const bool Started = (InitPictureLowLevel(), true);
}  // namespace

}  // namespace qor
