#pragma once
// The loader registry: an ordered list of loaders that owns them, and the
// plain test and plain load that ask them in registration order. The
// registry never looks at a file's content; each loader decides by the
// name whether it takes the file, and the first loader that delivers a
// picture wins.
//
// The program uses the process-wide registry through the free functions at
// the end (created empty, with the preview area 1920 x 1200, when first
// used); tests may build registries of their own.

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "QORImageLoader.h"

namespace qor {

class TQORImageLoaderFactory {
 public:
  TQORImageLoaderFactory() = default;
  TQORImageLoaderFactory(const TQORImageLoaderFactory &) = delete;
  TQORImageLoaderFactory &operator=(const TQORImageLoaderFactory &) = delete;

  // Appends Loader (the registry owns it from now on); AsDefault also
  // remembers it as the default loader. Duplicates are kept.
  void RegisterLoader(std::unique_ptr<TQORImageLoader> Loader, bool AsDefault = false);

  // False when no file of that name exists (a folder does not count);
  // otherwise whether any registered loader's CanLoad takes it.
  [[nodiscard]] bool CanLoadFile(const std::string &FileName) const;

  // Loads FileName into Bitmap and/or reads the metadata Kinds into Meta
  // (either may be null). Every loader is visited in registration order:
  // while no picture was delivered it is asked for the picture (LoadThumbnail
  // for LM_EXCLUSIVE_THUMBNAIL, LoadImage otherwise, only when its CanLoad
  // takes the file), and while the metadata is incomplete for the kinds
  // still unread. Meta is reset first and its MetaDataType ends as the kinds
  // actually read.
  //
  // Answers lrFileNotFound (nothing touched) when the file does not exist.
  // With a bitmap: lrDone when a picture was delivered, otherwise the last
  // loader's answer (lrFailed when no loader is registered) and the bitmap
  // is emptied to 0 x 0. Without a bitmap but with a container: lrDone when
  // every requested kind was read, otherwise lrPartial. With neither:
  // lrFailed.
  [[nodiscard]] TLoadResult LoadFile(TBitmap32 *Bitmap, TQORMetaData *Meta,
                                     const std::string &FileName, TMetaDataType Kinds,
                                     TLoadMode Mode) const;

  // The width and height of the picture that LoadFile would deliver at full
  // view, read from the file's header without decoding its pixels: the
  // loaders that take the file by its name are asked in turn, as for a
  // load, until one answers lrDone. The answers are those of LoadFile:
  // lrFileNotFound, or the last loader's answer, with the reason noted
  // (LoadFailureReason) and Width and Height 0 on any failure. A file whose
  // header is sound but whose pixel data is damaged still answers lrDone.
  [[nodiscard]] TLoadResult ReadPictureSize(const std::string &FileName, int &Width,
                                            int &Height) const;

  std::size_t Count() const { return FLoaders.size(); }
  TQORImageLoader *Loader(std::size_t Index) const { return FLoaders.at(Index).get(); }
  TQORImageLoader *DefaultLoader() const { return FDefault; }

 private:
  TLoadResult LoadPicture(TQORImageLoader &Loader, TBitmap32 &Bitmap,
                          const std::string &FileName, TLoadMode Mode) const;

  std::vector<std::unique_ptr<TQORImageLoader>> FLoaders;
  TQORImageLoader *FDefault = nullptr;
};

// The process-wide registry.
TQORImageLoaderFactory &ImageLoaderFactory();

void RegisterLoader(std::unique_ptr<TQORImageLoader> Loader, bool AsDefault = false);
[[nodiscard]] bool CanLoadFile(const std::string &FileName);
[[nodiscard]] TLoadResult LoadFile(TBitmap32 *Bitmap, TQORMetaData *Meta,
                                   const std::string &FileName, TMetaDataType Kinds,
                                   TLoadMode Mode);
[[nodiscard]] TLoadResult ReadPictureSize(const std::string &FileName, int &Width, int &Height);

// Registers the programs' loaders with the process-wide registry: the JPEG
// loader first, so it reads the files both could read, then the standard
// loader; neither becomes the default loader. Only the first call in a
// process registers; later calls do nothing.
void RegisterProgramLoaders();

}  // namespace qor
