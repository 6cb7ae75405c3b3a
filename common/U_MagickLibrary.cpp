#include "U_MagickLibrary.h"

#include <dlfcn.h>

#include <algorithm>
#include <mutex>

#include "QORImageLoader.h"

namespace qor {

namespace {

struct TLoaded {
  TMagickLibrary Calls;
  bool Ready = false;
  std::string Why;
};

// Every entry point, or the name of the first one missing.
bool Resolve(void *Handle, TMagickLibrary &Calls, std::string &Missing) {
#define QOR_MAGICK_RESOLVE(Name)                                               \
  Calls.Name = reinterpret_cast<decltype(Calls.Name)>(dlsym(Handle, #Name)); \
  if (!Calls.Name) {                                                         \
    Missing = #Name;                                                         \
    return false;                                                            \
  }
  QOR_MAGICK_FUNCTIONS(QOR_MAGICK_RESOLVE)
#undef QOR_MAGICK_RESOLVE
  return true;
}

// The library is set up once per process. Its resource limits bound what a
// hostile header can make it allocate: pictures above the loaders' pixel
// limit are refused, pixel caches beyond the memory and map limits fail
// instead of growing, and one thread keeps it from competing with the
// program's own workers. Limits already lower in the system's policy
// (MAGICK_MEMORY_LIMIT and the like) stay lower.
void SetUp(const TMagickLibrary &M) {
  using namespace MagickCore;
  M.MagickCoreGenesis(nullptr, MagickFalse);
  M.SetMagickResourceLimit(WidthResource, 32768);
  M.SetMagickResourceLimit(HeightResource, 32768);
  M.SetMagickResourceLimit(AreaResource, MagickSizeType(MaxLoadPixels));
  const auto AtMost = [&](ResourceType Type, MagickSizeType Limit) {
    M.SetMagickResourceLimit(Type, std::min(Limit, M.GetMagickResourceLimit(Type)));
  };
  AtMost(MemoryResource, MagickSizeType(512) << 20);
  AtMost(MapResource, MagickSizeType(1) << 30);
  AtMost(DiskResource, MagickSizeType(2) << 30);
  M.SetMagickResourceLimit(ListLengthResource, 1024);
  M.SetMagickResourceLimit(ThreadResource, 1);
}

TLoaded Load() {
  TLoaded Result;
  // Loaded for the program's lifetime: its coders are modules that bind to
  // it, and pictures it made may outlive any one caller.
  void *Handle = dlopen(QOR_MAGICKCORE_SONAME, RTLD_NOW | RTLD_GLOBAL);
  if (!Handle) {
    const char *Error = dlerror();
    Result.Why = std::string("cannot load ImageMagick (") + (Error ? Error : QOR_MAGICKCORE_SONAME) + ")";
    return Result;
  }
  std::string Missing;
  if (!Resolve(Handle, Result.Calls, Missing)) {
    Result.Why = "ImageMagick (" QOR_MAGICKCORE_SONAME ") lacks " + Missing;
    return Result;
  }
  SetUp(Result.Calls);
  Result.Ready = true;
  return Result;
}

}  // namespace

const TMagickLibrary *MagickLibrary(std::string *Why) {
  static std::once_flag Once;
  static TLoaded Loaded;
  std::call_once(Once, [] { Loaded = Load(); });
  if (Loaded.Ready) return &Loaded.Calls;
  if (Why) *Why = Loaded.Why;
  return nullptr;
}

}  // namespace qor
