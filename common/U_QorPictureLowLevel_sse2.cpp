// SSE2 forms of the row routines of U_QorPictureLowLevel (16-byte vectors).

#include "U_QorPictureLowLevel_p.h"

#include <cstdint>

namespace qor {
namespace {
constexpr int VectorBytes = 16;
#include "U_QorPictureLowLevel_simd_p.h"
}  // namespace

const lowlevel::TRowForms lowlevel::Sse2Forms = Forms;

}  // namespace qor
