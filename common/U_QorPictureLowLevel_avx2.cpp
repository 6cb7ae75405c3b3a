// AVX2 forms of the row routines of U_QorPictureLowLevel (32-byte vectors).

#include "U_QorPictureLowLevel_p.h"

#include <cstdint>

namespace qor {
namespace {
constexpr int VectorBytes = 32;
#include "U_QorPictureLowLevel_simd_p.h"
}  // namespace

const lowlevel::TRowForms lowlevel::Avx2Forms = Forms;

}  // namespace qor
