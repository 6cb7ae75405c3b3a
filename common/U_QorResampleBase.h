#pragma once
// The kernel base class and the weight-table builder of the resampler.
//
// A kernel gives the weight of a source sample at a signed distance X (in
// source pixels) from the position an output sample maps to, and the radius
// beyond which that weight is zero. The table builder evaluates it once per
// tap while it builds a table, never in the pixel loops, so kernels are
// written for clarity, in single precision.
//
// Weights are integers with 6 fraction bits: the weights of one output sum
// to exactly 64. A table holds, per output, up to Taps (source offset,
// weight) pairs. Outputs are stored in groups of GroupSize consecutive
// outputs whose taps are interleaved, so that a SIMD row routine fetches
// tap k of several outputs at once:
//
//   block = [header of group 0] ... [header of group G-1]
//           [data of group 0] ... [data of group G-1]
//   header = { values in the data area (2 * Taps * GroupSize), GroupSize,
//              TapsUsed, bytes from this header to its data area }
//   data   = for each tap k: GroupSize offsets, then GroupSize weights
//
// The last header word is a distance rather than an address so that a
// header stays four 32-bit words on every platform and a row routine needs
// nothing but the header to reach its taps.

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace qor {

// Lines of the form name=value (the stand-in of the toolkit's string list).
using TStrings = std::vector<std::string>;

// The value of the first line whose name part (up to the first '=') equals
// Name, ignoring ASCII case; "" when there is none.
std::string StringsValue(const TStrings &Lines, const std::string &Name);

// One published property of a persistent object. Every published property
// of the kernels is a single-precision float, so the table knows that one
// kind; its accessors go through the object's own getter and setter.
class TQorPersistent;
struct TPublishedProperty {
  const char *Name;
  float (*Get)(const TQorPersistent &Instance);
  void (*Set)(TQorPersistent &Instance, float Value);
};

// An object whose published properties can be written to and read from
// name=value lines.
class TQorPersistent {
 public:
  virtual ~TQorPersistent() = default;
  // The class name, used to build the prefix of a property line.
  virtual const char *ClassName() const = 0;
  // The published properties, in declaration order (parents first).
  virtual std::vector<TPublishedProperty> PublishedProperties() const { return {}; }
};

// Text of a float property: up to 15 significant digits of its exact value
// in the shortest general form ("-0.5", "3", "1.33000004291534").
std::string PropertyFloatToText(float Value);

class TQorKernelBase : public TQorPersistent {
 public:
  TQorKernelBase() = default;
  TQorKernelBase(const TQorKernelBase &) = delete;
  TQorKernelBase &operator=(const TQorKernelBase &) = delete;

  // MaxTaps := Value, or 0 when Value is 0 or less.
  virtual void SetMaxTaps(std::int32_t Value);
  // True for kernels whose values leave 0..1 (negative lobes or overshoot).
  virtual bool RangeCheck() const { return false; }
  // Radius, in source pixels, beyond which the kernel is 0.
  virtual float GetWidth() const = 0;
  virtual void GetName(std::string &Name) const = 0;
  // Adds Prefix + name + "=" + text for every published property of
  // Instance.
  virtual void SaveToStrings(const std::string &Prefix, const TQorPersistent &Instance,
                             TStrings &Lines) const;
  // Sets every published property of Instance that has a non-empty line
  // Prefix + name; a value that does not parse leaves the property alone.
  virtual void LoadFromStrings(const std::string &Prefix, TQorPersistent &Instance,
                               const TStrings &Lines) const;
  virtual float Filter(float X) const = 0;

  // Counter ticks spent building weight tables from this kernel.
  std::int64_t BuildTime = 0;
  // Held by the table builder for a whole build, so builds from several
  // threads follow each other.
  std::mutex Lock;
  // Tap limit per output sample; 0 means none.
  std::int32_t MaxTaps = 0;
};

// The generic forms of SaveToStrings and LoadFromStrings, for any
// persistent object.
void SavePropertiesToStrings(const std::string &Prefix, const TQorPersistent &Instance,
                             TStrings &Lines);
void LoadPropertiesFromStrings(const std::string &Prefix, TQorPersistent &Instance,
                               const TStrings &Lines);

// The four words at the start of each group.
struct TWeightGroupHeader {
  std::int32_t ValueCount;  // 2 * taps * GroupSize
  std::int32_t GroupSize;
  std::int32_t TapsUsed;    // the largest tap count of the group's outputs
  std::int32_t DataOffset;  // bytes from this header to the group's data

  const std::int32_t *Data() const {
    return reinterpret_cast<const std::int32_t *>(reinterpret_cast<const char *>(this) + DataOffset);
  }
  std::int32_t *Data() {
    return reinterpret_cast<std::int32_t *>(reinterpret_cast<char *>(this) + DataOffset);
  }
};
static_assert(sizeof(TWeightGroupHeader) == 16);

struct TWeightTable {
  std::int32_t GroupCount = 0;   // outputs / GroupSize, rounded up
  std::int32_t GroupSize = 0;
  std::int32_t Taps = 0;         // tap slots per output
  std::int32_t TapsXGroup = 0;   // Taps * GroupSize
  std::int32_t ByteSize = 0;     // GroupCount * (TapsXGroup * 8 + 16)
  std::uint8_t Reserved[16] = {};
  std::uint8_t *Memory = nullptr;

  TWeightGroupHeader *Header(int Group) const {
    return reinterpret_cast<TWeightGroupHeader *>(Memory) + Group;
  }
};

// Makes a table for Count outputs of Taps slots each. Count 0 (or less)
// empties the table and answers true. GroupSize below 1 counts as 1. With
// Zeroed the block is cleared (the builder always asks for that). Frees
// the previous block first. Memory exhaustion throws std::bad_alloc; a
// table too large for 32-bit sizes answers false and stays empty.
[[nodiscard]] bool AllocWeights(TWeightTable &Table, std::int32_t Count, std::int32_t Taps,
                                bool Zeroed, std::int32_t GroupSize);
// Frees the block and zeroes the counts.
void FreeWeights(TWeightTable &Table);

// Builds the table of the outputs SliceStart .. SliceEnd-1 of the
// destination axis DstStart .. DstEnd-1 from the source axis SrcStart ..
// SrcEnd-1. Offsets are source indices times Stride; weights have Bits
// fraction bits. Answers false, with an empty table, when the source, the
// destination or the slice is empty.
[[nodiscard]] bool BuildWeights(std::int32_t SrcStart, std::int32_t SrcEnd, std::int32_t DstStart,
                                std::int32_t Bits, TWeightTable &Table, std::int32_t GroupSize,
                                std::int32_t Stride, TQorKernelBase &Kernel, std::int32_t SliceEnd,
                                std::int32_t SliceStart, std::int32_t DstEnd);

// Offset and weight of tap K of output N of a table (for tests and
// diagnostics; the row routines read the block directly).
struct TTap {
  std::int32_t Offset;
  std::int32_t Weight;
};
TTap TableTap(const TWeightTable &Table, int N, int K);
// The taps of output N, TapsUsed of its group of them.
std::vector<TTap> TableTaps(const TWeightTable &Table, int N);

}  // namespace qor
