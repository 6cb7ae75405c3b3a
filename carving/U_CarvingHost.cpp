/*
 * Turns each TCarvingView value into its enumerator's name as a static string.
 */
#include "U_CarvingHost.h"

namespace qor {

const char *CarvingViewName(TCarvingView View) {
  switch (View) {
    case TCarvingView::ImageRes: return "ImageRes";
    case TCarvingView::ImageStretch: return "ImageStretch";
    case TCarvingView::ImageConv: return "ImageConv";
    case TCarvingView::ImageLines: return "ImageLines";
    case TCarvingView::ImageOffset: return "ImageOffset";
    case TCarvingView::ImageEnergy: return "ImageEnergy";
  }
  // Only a value outside the six listed views reaches here, and it gets an empty name.
  return "";
}

}  // namespace qor
