#include "QORImageLoaderFactory.h"

#include "QORIJL2Loader.h"
#include "QORStdLoader.h"
#include "U_FileLayer.h"

namespace qor {

namespace {

// Whether FileName names a regular file (or a link to one); otherwise the
// reason is noted, in the words of a load: a folder, a pipe or a device
// is no picture file, and a name that cannot be followed says why.
bool PictureFileThere(const std::string &FileName) {
  std::string Why;
  const TTargetKind Kind = TargetKind(FileName, &Why);
  switch (Kind) {
    case TTargetKind::Regular: return true;
    case TTargetKind::Missing: NoteLoadFailure("no such file"); break;
    case TTargetKind::Other: NoteLoadFailure(Why); break;
    default: NoteLoadFailure(std::string("is ") + TargetKindName(Kind) + ", not a picture file");
  }
  return false;
}

// The reason of a picture that no loader delivered, where the loaders
// gave none.
void NoteNoPicture(bool AnyLoader, TLoadResult Last) {
  NoteLoadFailure(!AnyLoader              ? "no loader is registered"
                  : Last == lrNotHandled ? "no loader takes this file by its extension"
                                         : "the loader that took the file failed");
}

}  // namespace

void TQORImageLoaderFactory::RegisterLoader(std::unique_ptr<TQORImageLoader> Loader,
                                            bool AsDefault) {
  if (!Loader) return;
  FLoaders.push_back(std::move(Loader));
  if (AsDefault) FDefault = FLoaders.back().get();
}

bool TQORImageLoaderFactory::CanLoadFile(const std::string &FileName) const {
  if (!LoaderFileExists(FileName)) return false;
  for (const auto &Loader : FLoaders) {
    try {
      if (Loader->CanLoad(FileName)) return true;
    } catch (...) {
    }
  }
  return false;
}

// One loader's turn for the picture: lrNotHandled unless it takes the file;
// an exception inside the decode leaves lrNotHandled too. An exception from
// CanLoad itself reaches the caller, which counts it as a failure.
TLoadResult TQORImageLoaderFactory::LoadPicture(TQORImageLoader &Loader, TBitmap32 &Bitmap,
                                                const std::string &FileName,
                                                TLoadMode Mode) const {
  if (!Loader.CanLoad(FileName)) return lrNotHandled;
  try {
    return Mode == LM_EXCLUSIVE_THUMBNAIL ? Loader.LoadThumbnail(Bitmap, FileName)
                                          : Loader.LoadImage(&Bitmap, FileName, Mode);
  } catch (const std::exception &E) {
    NoteLoadFailure(E.what());
    return lrNotHandled;
  } catch (...) {
    return lrNotHandled;
  }
}

TLoadResult TQORImageLoaderFactory::LoadFile(TBitmap32 *Bitmap, TQORMetaData *Meta,
                                             const std::string &FileName, TMetaDataType Kinds,
                                             TLoadMode Mode) const {
  ResetLoadFailure();
  if (!PictureFileThere(FileName)) return lrFileNotFound;
  TLoadResult Picture = lrFailed;
  TLoadResult MetaResult = lrFailed;
  TMetaDataType Remaining = Kinds;
  if (Meta) {
    Meta->MetaDataType = TMetaDataType();
    Meta->Reset();
  }
  for (const auto &Loader : FLoaders) {
    if (Bitmap && Picture != lrDone) {
      try {
        Picture = LoadPicture(*Loader, *Bitmap, FileName, Mode);
      } catch (const std::exception &E) {
        NoteLoadFailure(E.what());
        Picture = lrFailed;
      } catch (...) {
        Picture = lrFailed;
      }
    }
    if (Meta && MetaResult != lrDone && !Kinds.Empty()) {
      try {
        MetaResult = Loader->ReadMetaData(Meta, FileName, Remaining);
      } catch (...) {
        MetaResult = lrFailed;
      }
    }
  }
  if (Meta) Meta->MetaDataType = Kinds - Remaining;
  MetaResult = Remaining.Empty() ? lrDone : lrPartial;
  if (Bitmap) {
    // The loaders say why they failed; these stand when none did.
    if (Picture != lrDone) {
      NoteNoPicture(!FLoaders.empty(), Picture);
      Bitmap->Delete();
    }
    return Picture;
  }
  return Meta ? MetaResult : lrFailed;
}

TLoadResult TQORImageLoaderFactory::ReadPictureSize(const std::string &FileName, int &Width,
                                                    int &Height) const {
  ResetLoadFailure();
  Width = Height = 0;
  if (!PictureFileThere(FileName)) return lrFileNotFound;
  TLoadResult Result = lrFailed;
  for (const auto &Loader : FLoaders) {
    if (Result == lrDone) break;
    try {
      Result = Loader->CanLoad(FileName) ? Loader->ReadPictureSize(FileName, Width, Height)
                                         : lrNotHandled;
    } catch (const std::exception &E) {
      NoteLoadFailure(E.what());
      Result = lrFailed;
    } catch (...) {
      Result = lrFailed;
    }
  }
  if (Result != lrDone) {
    NoteNoPicture(!FLoaders.empty(), Result);
    Width = Height = 0;
  }
  return Result;
}

TQORImageLoaderFactory &ImageLoaderFactory() {
  // The loading layer starts with its first use: the preview area is set
  // and the registry created empty.
  struct TLoadingLayer {
    TLoadingLayer() {
      PreviewWidth = 1920;
      PreviewHeight = 1200;
    }
    TQORImageLoaderFactory Factory;
  };
  static TLoadingLayer Layer;
  return Layer.Factory;
}

void RegisterLoader(std::unique_ptr<TQORImageLoader> Loader, bool AsDefault) {
  ImageLoaderFactory().RegisterLoader(std::move(Loader), AsDefault);
}

bool CanLoadFile(const std::string &FileName) {
  return ImageLoaderFactory().CanLoadFile(FileName);
}

TLoadResult LoadFile(TBitmap32 *Bitmap, TQORMetaData *Meta, const std::string &FileName,
                     TMetaDataType Kinds, TLoadMode Mode) {
  return ImageLoaderFactory().LoadFile(Bitmap, Meta, FileName, Kinds, Mode);
}

TLoadResult ReadPictureSize(const std::string &FileName, int &Width, int &Height) {
  return ImageLoaderFactory().ReadPictureSize(FileName, Width, Height);
}

void RegisterProgramLoaders() {
  // A function-local static is initialised exactly once, even when two
  // threads arrive together.
  static const bool Registered = [] {
    RegisterLoader(std::make_unique<TQORIJL2Loader>(), false);
    RegisterLoader(std::make_unique<TQORStdLoader>(), false);
    return true;
  }();
  (void)Registered;
}

}  // namespace qor
