#pragma once
// Instruction-set level of the carving engine's row routines.
//
// The engine picks the fastest form the processor supports when the program
// starts. Every form produces exactly the bytes of the plain C++ form, so
// the level only changes the speed; tests and benchmarks switch it to
// compare the forms.

namespace qor {

enum class TCarvingIsa { Scalar, Avx2 };

// The level in use.
TCarvingIsa CarvingIsa();
// The best level this processor supports.
TCarvingIsa BestCarvingIsa();
// Switches to Isa; false (and no change) when the processor lacks it.
bool SetCarvingIsa(TCarvingIsa Isa);
// "scalar" or "avx2".
const char *CarvingIsaName(TCarvingIsa Isa);

}  // namespace qor
