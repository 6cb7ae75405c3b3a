#pragma once
// Instruction-set level of the carving engine's row routines.
//
// The engine picks the fastest form the processor supports when the program
// starts. Every form produces exactly the bytes of the plain C++ form, so
// the level only changes the speed; tests and benchmarks switch it to
// compare the forms.

namespace qor {

enum class TCarvingIsa { Scalar, Avx2 };

// Chooses the best level this processor supports, once per process, unless
// SetCarvingIsa chose one before. Until then the plain forms serve. Every
// workspace calls it when it is made.
void InitCarvingKernels();
// The level in use (after InitCarvingKernels).
TCarvingIsa CarvingIsa();
// The best level this processor supports.
TCarvingIsa BestCarvingIsa();
// Switches to Isa; false (and no change) when the processor lacks it.
bool SetCarvingIsa(TCarvingIsa Isa);
// "scalar" or "avx2".
const char *CarvingIsaName(TCarvingIsa Isa);

}  // namespace qor
