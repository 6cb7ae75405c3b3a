#pragma once
// ImageMagick's C library, loaded the first time a file needs it instead of
// with the program: the library and the twenty it brings along cost every
// run a few milliseconds of start-up, and most runs read and write only
// JPEG, PNG and bitmaps, which never reach it.
//
// Its types and constants come from its headers as usual; its functions are
// called through the table below.

#include <Magick++/Include.h>

#include <string>

namespace qor {

#define QOR_MAGICK_FUNCTIONS(X)                                                                \
  X(MagickCoreGenesis) X(SetMagickResourceLimit) X(GetMagickResourceLimit) X(AcquireImageInfo) \
  X(DestroyImageInfo) X(AcquireExceptionInfo) X(DestroyExceptionInfo) X(DestroyImage)          \
  X(DestroyImageList) X(CopyMagickString) X(CloneString) X(PingBlob) X(BlobToImage)            \
  X(TransformImageColorspace) X(ExportImagePixels) X(GetImageProperty) X(CoalesceImages)       \
  X(ConstituteImage) X(SetImageOpacity) X(SetImageType) X(ImageToBlob)                         \
  X(RelinquishMagickMemory)

struct TMagickLibrary {
#define QOR_MAGICK_POINTER(Name) decltype(&MagickCore::Name) Name = nullptr;
  QOR_MAGICK_FUNCTIONS(QOR_MAGICK_POINTER)
#undef QOR_MAGICK_POINTER
};

// The library, loaded and initialised (with the resource limits of the
// loaders) on the first call from any thread; null when it cannot be
// loaded, with Why (when given) saying why.
const TMagickLibrary *MagickLibrary(std::string *Why = nullptr);

}  // namespace qor
