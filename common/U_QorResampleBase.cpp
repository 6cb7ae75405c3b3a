/*
 * Converts float published properties to name=value lines and back, and builds the fixed-point
 * weight tables that map each output sample of a resize to source offsets and weights.
 * AllocWeights lays out one block of group headers and group data. BuildWeights sizes that block
 * from the kernel's width and the scale. It then fills each output's lane with taps that are
 * rounded, merged at the clamped edges and corrected to sum to one whole. TableTap and TableTaps
 * read a built table back by output index.
 */
#include "U_QorResampleBase.h"

#include "QorQueryPerformanceCounter.h"
#include "U_FileLayer.h"

#include <algorithm>
#include <array>
#include <bit>
#include <bitset>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>

namespace qor {

namespace {

// Text to float as the property loader reads it: optional spaces around a
// decimal number with an optional sign and exponent; anything else leaves
// Default.
float TextToFloat(const std::string &Text, float Default) {
  size_t b = Text.find_first_not_of(" \t");
  size_t e = Text.find_last_not_of(" \t");
  if (b == std::string::npos) return Default;
  const char *First = Text.data() + b;
  const char *Last = Text.data() + e + 1;
  // std::from_chars rejects a leading '+', so one is skipped here: " +1.5e2 " reads as 150.
  if (*First == '+') ++First;
  double Value = 0;
  auto [End, Error] = std::from_chars(First, Last, Value, std::chars_format::general);
  // The whole trimmed text must parse, so "1.5x" keeps Default. Infinities, NaN and values beyond
  // the float range keep it too.
  if (Error != std::errc() || End != Last) return Default;
  if (!std::isfinite(Value) || std::fabs(Value) > std::numeric_limits<float>::max()) return Default;
  return static_cast<float>(Value);
}

}  // namespace

std::string StringsValue(const TStrings &Lines, const std::string &Name) {
  for (const std::string &Line : Lines) {
    size_t Eq = Line.find('=');
    if (Eq == std::string::npos) continue;
    // The name is the text before the first '=', compared ASCII case-insensitively and untrimmed;
    // the first match wins. No match and an empty value both give an empty string.
    if (AsciiLower(Line.substr(0, Eq)) == AsciiLower(Name)) return Line.substr(Eq + 1);
  }
  return {};
}

std::string PropertyFloatToText(float Value) {
  // The float widened to double is exact; 15 significant digits in the
  // general form is the toolkit's float-to-text conversion.
  char Text[40];
  std::snprintf(Text, sizeof Text, "%.15G", static_cast<double>(Value));
  return Text;
}

void SavePropertiesToStrings(const std::string &Prefix, const TQorPersistent &Instance,
                             TStrings &Lines) {
  for (const TPublishedProperty &Property : Instance.PublishedProperties()) {
    std::string Text = PropertyFloatToText(Property.Get(Instance));
    if (!Text.empty()) Lines.push_back(Prefix + Property.Name + "=" + Text);
  }
}

void LoadPropertiesFromStrings(const std::string &Prefix, TQorPersistent &Instance,
                               const TStrings &Lines) {
  for (const TPublishedProperty &Property : Instance.PublishedProperties()) {
    std::string Value = StringsValue(Lines, Prefix + Property.Name);
    // An absent or empty value leaves the property alone. Text that does not parse writes the
    // property's current value back.
    if (Value.empty()) continue;
    Property.Set(Instance, TextToFloat(Value, Property.Get(Instance)));
  }
}

// Negative values become 0, which BuildWeights reads as no cap on the taps.
void TQorKernelBase::SetMaxTaps(std::int32_t Value) { MaxTaps = Value > 0 ? Value : 0; }

void TQorKernelBase::SaveToStrings(const std::string &Prefix, const TQorPersistent &Instance,
                                   TStrings &Lines) const {
  SavePropertiesToStrings(Prefix, Instance, Lines);
}

void TQorKernelBase::LoadFromStrings(const std::string &Prefix, TQorPersistent &Instance,
                                     const TStrings &Lines) const {
  LoadPropertiesFromStrings(Prefix, Instance, Lines);
}

bool AllocWeights(TWeightTable &Table, std::int32_t Count, std::int32_t Taps, bool Zeroed,
                  std::int32_t GroupSize) {
  // The old block is always freed first, so Count <= 0 (true) and an oversized block (false) both
  // leave an empty table.
  FreeWeights(Table);
  if (Count <= 0) return true;
  if (GroupSize < 1) GroupSize = 1;
  if (Taps < 0) Taps = 0;
  const std::int64_t Groups = (std::int64_t(Count) + GroupSize - 1) / GroupSize;
  const std::int64_t TapsXGroup = std::int64_t(Taps) * GroupSize;
  const std::int64_t GroupBytes = TapsXGroup * 8;
  // Per group: a 16-byte header plus, per tap and lane, a 4-byte offset and a 4-byte weight. Count
  // 10, GroupSize 4 and Taps 3 give 3 groups, GroupBytes 96 and Bytes 336.
  const std::int64_t Bytes = Groups * (GroupBytes + 16);
  if (Bytes > std::numeric_limits<std::int32_t>::max()) return false;
  auto *Memory = static_cast<std::uint8_t *>(Zeroed ? std::calloc(size_t(Bytes) + 1, 1)
                                                    : std::malloc(size_t(Bytes) + 1));
  if (!Memory) throw std::bad_alloc();
  Table.Memory = Memory;
  Table.GroupCount = std::int32_t(Groups);
  Table.GroupSize = GroupSize;
  Table.Taps = Taps;
  Table.TapsXGroup = std::int32_t(TapsXGroup);
  Table.ByteSize = std::int32_t(Bytes);
  for (std::int64_t g = 0; g < Groups; ++g) {
    TWeightGroupHeader *Header = Table.Header(int(g));
    Header->ValueCount = std::int32_t(2 * TapsXGroup);
    Header->GroupSize = GroupSize;
    Header->TapsUsed = 0;
    // From header g to data area g: the remaining headers, then g areas.
    Header->DataOffset = std::int32_t((Groups - g) * 16 + g * GroupBytes);
  }
  return true;
}

void FreeWeights(TWeightTable &Table) {
  std::free(Table.Memory);
  Table = TWeightTable();
}

// In a group, tap K is a run of GroupSize offsets followed by GroupSize weights; Lane selects
// output N's entry in both.
TTap TableTap(const TWeightTable &Table, int N, int K) {
  const TWeightGroupHeader *Header = Table.Header(N / Table.GroupSize);
  const int Lane = N % Table.GroupSize;
  const std::int32_t *Data = Header->Data() + 2 * K * Table.GroupSize;
  return {Data[Lane], Data[Table.GroupSize + Lane]};
}

std::vector<TTap> TableTaps(const TWeightTable &Table, int N) {
  std::vector<TTap> Taps;
  // TapsUsed is the group's largest count. In a zeroed table, outputs with fewer taps read
  // trailing taps of offset 0 and weight 0.
  const int Used = Table.Header(N / Table.GroupSize)->TapsUsed;
  for (int k = 0; k < Used; ++k) Taps.push_back(TableTap(Table, N, k));
  return Taps;
}

bool BuildWeights(std::int32_t SrcStart, std::int32_t SrcEnd, std::int32_t DstStart,
                  std::int32_t Bits, TWeightTable &Table, std::int32_t GroupSize,
                  std::int32_t Stride, TQorKernelBase &Kernel, std::int32_t SliceEnd,
                  std::int32_t SliceStart, std::int32_t DstEnd) {
  // The kernel's lock serializes builds that share the kernel. TAddTime adds the elapsed counter
  // to BuildTime on every return, and when an exception leaves.
  std::lock_guard<std::mutex> Guard(Kernel.Lock);
  const std::int64_t Started = PerformanceCounterNow();
  struct TAddTime {
    TQorKernelBase &Kernel;
    std::int64_t Started;
    ~TAddTime() { Kernel.BuildTime += PerformanceCounterNow() - Started; }
  } AddTime{Kernel, Started};

  const std::int32_t SrcLen = SrcEnd - SrcStart;
  const std::int32_t DstLen = DstEnd - DstStart;
  const std::int32_t Count = SliceEnd - SliceStart;
  const std::int32_t One = 1 << Bits;
  if (SrcLen <= 0 || DstLen <= 0 || Count <= 0) {
    FreeWeights(Table);
    return false;
  }
  if (GroupSize < 1) GroupSize = 1;

  // A lone source sample: every output is that sample.
  if (SrcLen == 1) {
    if (!AllocWeights(Table, Count, 1, true, GroupSize)) return false;
    for (int n = 0; n < Count; ++n) {
      TWeightGroupHeader *Header = Table.Header(n / GroupSize);
      std::int32_t *Data = Header->Data();
      Data[n % GroupSize] = SrcStart * Stride;
      Data[GroupSize + n % GroupSize] = One;
      Header->TapsUsed = 1;
    }
    return true;
  }

  // Halving 800 to 400 gives Scale 0.5 and Inv 2; with a kernel width of 2, Radius becomes 4 and
  // the taps ceil(8) + 1 = 9.
  const float Scale = float(double(DstLen) / double(SrcLen));
  const float Inv = float(1.0 / double(Scale));
  // The kernel's radius in source pixels: stretched by the reduction
  // factor when reducing, and narrowed alike when enlarging.
  float Radius = float(double(Kernel.GetWidth()) * double(Inv));
  const bool Reducing = Scale < 1.0f;
  std::int32_t Taps;
  if (Reducing) {
    Taps = std::int32_t(std::ceil(2.0 * double(Radius))) + 1;
    if (Kernel.MaxTaps > 0 && Kernel.MaxTaps < Taps) {
      Taps = Kernel.MaxTaps;
      // A cap derives the radius from the taps: MaxTaps 6 gives Radius 2. MaxTaps 1 gives Radius
      // -0.5 and an inverted window, which the check on Last below widens to one sample.
      Radius = float(double(Taps) / 2.0 - 1.0);
    }
  } else {
    Taps = std::int32_t(std::ceil(2.0 * double(Radius))) + 2;
    if (Kernel.MaxTaps > 0) {
      const std::int32_t Limit = std::max(Kernel.MaxTaps, 2);
      if (Taps > Limit) {
        Taps = Limit;
        Radius = float(double(Taps) / 2.0 - 1.0);
      }
    }
  }
  if (!AllocWeights(Table, Count, Taps, true, GroupSize)) return false;

  // Whole ratios (halving, doubling, 4000 to 800) put every output at the
  // same distances from its samples, so the kernel meets the same arguments
  // over and over: its values are kept by argument, exactly as it gave them.
  struct TSlot {
    std::uint32_t Key;
    float Value;
  };
  constexpr int SlotBits = 9;
  std::array<TSlot, 1 << SlotBits> Slots;
  std::bitset<1 << SlotBits> Filled;
  auto Filter = [&](float Arg) {
    const std::uint32_t Key = std::bit_cast<std::uint32_t>(Arg);
    // The float's bits are hashed multiplicatively into 512 slots. A colliding argument overwrites
    // its slot, and Filled keeps unwritten slots from matching.
    const std::uint32_t At = (Key * 2654435761u) >> (32 - SlotBits);
    TSlot &Slot = Slots[At];
    if (Filled[At] && Slot.Key == Key) return Slot.Value;
    Slot = TSlot{Key, Kernel.Filter(Arg)};
    Filled[At] = true;
    return Slot.Value;
  };

  for (int n = 0; n < Count; ++n) {
    const std::int32_t J = n + SliceStart - DstStart;
    // Output J's centre in source sample coordinates: with Inv 2 and SrcStart 0, output 0 lies at
    // 0.5 (candidates -4 to 5 at Radius 4) and output 1 at 2.5.
    const float Centre = float((double(J) + 0.5) * double(Inv) + (double(SrcStart) - 0.5));
    const std::int64_t First = std::int64_t(std::floor(double(Centre) - double(Radius)));
    std::int64_t Last = std::int64_t(std::ceil(double(Centre) + double(Radius)));
    if (Reducing && Last < First) Last = First;

    TWeightGroupHeader *Header = Table.Header(n / GroupSize);
    std::int32_t *Data = Header->Data();
    const int Lane = n % GroupSize;
    auto OffsetAt = [&](int k) -> std::int32_t & { return Data[2 * k * GroupSize + Lane]; };
    auto WeightAt = [&](int k) -> std::int32_t & { return Data[2 * k * GroupSize + GroupSize + Lane]; };

    int Used = 0;
    // Sum starts at -One, so after the loop it holds the deviation of the weights' total from One.
    std::int32_t Sum = -One;
    for (std::int64_t I = First; I <= Last; ++I) {
      double Product;
      if (Reducing) {
        const float Arg = float((double(Centre) - double(I)) * double(Scale));
        // When reducing, the argument is scaled into the kernel's units and the weight by Scale,
        // so the weights still total about One.
        Product = double(One) * double(Filter(Arg)) * double(Scale);
      } else {
        const float Arg = float(double(Centre) - double(I));
        Product = double(One) * double(Filter(Arg));
      }
      // The default rounding mode rounds halves to even. The row routines
      // take weights within -256 .. 256 (four times the whole); only
      // extreme kernel parameters reach beyond, and are cut there.
      if (!std::isfinite(Product)) Product = 0;
      const std::int32_t W = std::int32_t(std::nearbyint(std::clamp(Product, -256.0, 256.0)));
      if (W == 0) continue;
      const std::int32_t Offset =
          std::int32_t(std::clamp<std::int64_t>(I, SrcStart, SrcEnd - 1)) * Stride;
      if (Used > 0 && OffsetAt(Used - 1) == Offset) {
        std::int32_t &Merged = WeightAt(Used - 1);
        const std::int32_t Before = Merged;
        Merged = std::clamp(Merged + W, -256, 256);
        // Sum follows the clamped change rather than W, so it stays the true total minus One.
        Sum += Merged - Before;
        continue;
      } else {
        // A kernel that is not yet zero at its own width (the hyperbolic
        // sine) can reach one sample more than the slots hold; that far
        // sample is left out and the correction below makes up its weight.
        if (Used == Taps) continue;
        OffsetAt(Used) = Offset;
        WeightAt(Used) = W;
        ++Used;
      }
      Sum += W;
    }
    // If every weight rounded to 0, the sample at floor(Centre), clamped to the source, gets the
    // whole weight.
    if (Used == 0) {
      const std::int64_t Nearest =
          std::clamp<std::int64_t>(std::int64_t(std::floor(double(Centre))), SrcStart, SrcEnd - 1);
      OffsetAt(0) = std::int32_t(Nearest) * Stride;
      WeightAt(0) = One;
      Used = 1;
    } else if (Sum != 0) {
      // The deviation goes to the middle tap. With One = 64, weights 15, 32 and 15 leave Sum at
      // -2, and the middle tap becomes 34.
      std::int32_t &Middle = WeightAt((Used - 1) / 2);
      Middle = std::clamp(Middle - Sum, -256, 256);
    }
    Header->TapsUsed = std::max(Header->TapsUsed, Used);
  }
  return true;
}

}  // namespace qor
