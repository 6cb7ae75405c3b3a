/*
 * Holds the loading layer's shared state and the base loader's defaults. Loaders report through a
 * process-wide log sink and a per-thread failure reason. The base LoadMetaData reads file times
 * and size with statx and turns them into local date-time values through DaysFromCivil. An atomic,
 * clamped pixel limit is what FitsDecodeLimit and WithinDecodeLimit test a header's size against.
 * Most base operations answer lrFailed or lrNotHandled, so a derived loader overrides only what it
 * handles.
 */
#include "QORImageLoader.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <ctime>
#include <filesystem>

#include "QORMetaStream.h"
#include "U_FileLayer.h"

namespace qor {

int PreviewWidth = 1920;
int PreviewHeight = 1200;
bool LoaderTraceEnabled = false;

namespace {

// Atomic, so a sink set on one thread is seen by loaders running on others; while it is null every
// line is dropped.
std::atomic<TLoaderLogSink> LogSink{nullptr};

// Days from 1 January 1970 to the given civil date (proleptic Gregorian),
// by counting whole 400-year eras of 146097 days from 1 March 0000, so that
// the leap day falls at the end of each counted year.
std::int64_t DaysFromCivil(std::int64_t Y, unsigned M, unsigned D) {
  // January and February count as months 10 and 11 of the year before. Example 1970-01-01: Y =
  // 1969, Era = 4, YearOfEra = 369, DayOfYear = 306, DayOfEra = 134685 + 92 - 3 + 306 = 135080,
  // and 584388 + 135080 - 719468 = 0.
  Y -= M <= 2;
  // Rounds the era down for negative years, which plain integer division would round toward zero.
  const std::int64_t Era = (Y >= 0 ? Y : Y - 399) / 400;
  const unsigned YearOfEra = unsigned(Y - Era * 400);
  const unsigned DayOfYear = (153 * (M > 2 ? M - 3 : M + 9) + 2) / 5 + D - 1;
  const unsigned DayOfEra = YearOfEra * 365 + YearOfEra / 4 - YearOfEra / 100 + DayOfYear;
  return Era * 146097 + std::int64_t(DayOfEra) - 719468;
}

// 30 December 1899 is 25569 days before 1 January 1970.
constexpr std::int64_t DateTimeEpochOffset = 25569;

}  // namespace

std::string LoadModeName(TLoadMode Mode) {
  // Only the low seven bits choose the name, so a set top bit gives the same name.
  switch (std::uint8_t(Mode) & 0x7F) {
    case LM_FULLVIEW: return "LM_FULLVIEW";
    case LM_PREVIEW: return "LM_PREVIEW";
    case LM_THUMBNAIL: return "LM_THUMBNAIL";
    case LM_EXCLUSIVE_PREVIEW: return "LM_EXCLUSIVE_PREVIEW";
    case LM_EXCLUSIVE_THUMBNAIL: return "LM_EXCLUSIVE_THUMBNAIL";
    default: return "unknown";
  }
}

void SetLoaderLogSink(TLoaderLogSink Sink) { LogSink.store(Sink); }

void LoaderLog(int Level, const std::string &Text) {
  // The sink is loaded once, so a change made by another thread cannot land between the test and
  // the call.
  if (TLoaderLogSink Sink = LogSink.load()) Sink(Level, Text);
}

void LoaderTrace(const std::string &Text) {
  if (LoaderTraceEnabled) LoaderLog(7, Text);
}

std::string LoaderFileExt(const std::string &FileName) {
  const auto Dot = ExtensionStart(FileName);
  return Dot == std::string::npos ? std::string() : FileName.substr(Dot);
}

namespace {
// Per thread, so concurrent loads on different threads do not overwrite each other's reason.
thread_local std::string FailureReason;
}  // namespace

void ResetLoadFailure() { FailureReason.clear(); }

void NoteLoadFailure(const std::string &Reason) {
  // The first reason since the last reset wins; every later one is dropped.
  if (FailureReason.empty()) FailureReason = Reason;
}

const std::string &LoadFailureReason() { return FailureReason; }

bool LoaderFileExists(const std::string &FileName) {
  return TargetKind(FileName) == TTargetKind::Regular;
}

TDateTime LocalDateTimeFromUnix(std::int64_t Seconds, std::int64_t Nanoseconds) {
  const std::time_t T = std::time_t(Seconds);
  std::tm Local{};
  // A time that localtime_r cannot convert gives 0, which is 30 December 1899.
  if (!localtime_r(&T, &Local)) return 0;
  const std::int64_t Days =
      DaysFromCivil(std::int64_t(Local.tm_year) + 1900, unsigned(Local.tm_mon + 1),
                    unsigned(Local.tm_mday)) +
      DateTimeEpochOffset;
  const double DaySeconds = Local.tm_hour * 3600.0 + Local.tm_min * 60.0 + Local.tm_sec +
                            double(Nanoseconds) / 1e9;
  // Example: local noon on 1 January 1970 gives 25569 days plus 43200 / 86400, that is 25569.5.
  return double(Days) + DaySeconds / 86400.0;
}

TLoadResult TQORImageLoader::LoadMetaData(TQORMetaData &Meta, const std::string &FileName,
                                          TMetaDataType &Kinds) {
  if (!Kinds.Contains(mtSystem)) return lrFailed;
  struct statx St{};
  // When statx fails, Kinds keeps mtSystem, so the registry counts it as unread.
  if (statx(AT_FDCWD, FileName.c_str(), 0, STATX_BASIC_STATS | STATX_BTIME, &St) != 0)
    return lrFailed;
  auto Convert = [](const statx_timestamp &T) {
    return LocalDateTimeFromUnix(T.tv_sec, T.tv_nsec);
  };
  // Not every file system records a creation time; the earlier of the last
  // write and the last status change stands in for it then.
  statx_timestamp Created = St.stx_btime;
  if (!(St.stx_mask & STATX_BTIME)) {
    const bool WriteFirst = St.stx_mtime.tv_sec < St.stx_ctime.tv_sec ||
                            (St.stx_mtime.tv_sec == St.stx_ctime.tv_sec &&
                             St.stx_mtime.tv_nsec <= St.stx_ctime.tv_nsec);
    Created = WriteFirst ? St.stx_mtime : St.stx_ctime;
  }
  Meta.SystemData.DateCreated = Convert(Created);
  Meta.SystemData.DateAccessed = Convert(St.stx_atime);
  Meta.SystemData.DateModified = Convert(St.stx_mtime);
  Meta.SystemData.Size = std::int64_t(St.stx_size);
  // The registry sees that mtSystem was read only through this removal; the answer stays lrFailed
  // regardless.
  Kinds.Exclude(mtSystem);
  return lrFailed;
}

TLoadResult TQORImageLoader::SaveMetaData(const TQORMetaData &Meta, const std::string &FileName) {
  return WriteMetaDataStream(Meta, FileName) ? lrDone : lrFailed;
}

bool TQORImageLoader::CanLoad(const std::string &) { return false; }

bool TQORImageLoader::CanLoadMetaData(const std::string &FileName) { return CanLoad(FileName); }

TLoadResult TQORImageLoader::SaveToStream(const TBitmap32 &, const TSaveOptions &, std::ostream &) {
  return lrFailed;
}

TLoadResult TQORImageLoader::SaveToFile(const TBitmap32 &, const std::string &,
                                        const TSaveOptions &) {
  return lrFailed;
}

TLoadResult TQORImageLoader::ReadMetaData(TQORMetaData *Meta, const std::string &FileName,
                                          TMetaDataType &Kinds) {
  if (!Meta) return lrNotHandled;
  try {
    // The try also covers CanLoadMetaData, so a throwing override answers lrNotHandled as well.
    if (!CanLoadMetaData(FileName)) return lrNotHandled;
    return LoadMetaData(*Meta, FileName, Kinds);
  } catch (...) {
    return lrNotHandled;
  }
}

TLoadResult TQORImageLoader::LoadThumbnail(TBitmap32 &, const std::string &) { return lrFailed; }

TLoadResult TQORImageLoader::LoadImage(TBitmap32 *, const std::string &, TLoadMode) {
  return lrNotHandled;
}

TLoadResult TQORImageLoader::ReadPictureSize(const std::string &, int &, int &) {
  return lrNotHandled;
}

TLoadResult TQORImageLoader::LoadReserved(void *, void *, void *) { return lrNotHandled; }

namespace {
std::atomic<std::int64_t> PixelLimit{MaxLoadPixels};
}  // namespace

void SetDecodePixelLimit(std::int64_t Pixels) {
  // Example: 0 is stored as 1, and 2^30 as MaxLoadPixels (2^28).
  PixelLimit.store(std::clamp<std::int64_t>(Pixels, 1, MaxLoadPixels));
}

std::int64_t DecodePixelLimit() { return PixelLimit.load(); }

// A negative width or height fails, and a height of 0 passes any width. Example: with the limit
// 2^28 and a height of 16384, the bound is 16384, so a width of 16384 fits and 16385 does not.
bool FitsDecodeLimit(std::int64_t Width, std::int64_t Height) {
  // W x H <= L, tested as W <= floor(L / H), which no header's numbers can
  // overflow.
  return Width >= 0 && Height >= 0 && (Height == 0 || Width <= DecodePixelLimit() / Height);
}

bool WithinDecodeLimit(std::int64_t Width, std::int64_t Height) {
  if (FitsDecodeLimit(Width, Height)) return true;
  // Only the first reason noted since the reset survives, so an earlier loader's reason wins over
  // this one.
  NoteLoadFailure("the picture announces " + std::to_string(Width) + " x " +
                  std::to_string(Height) + " pixels, more than the limit of " +
                  std::to_string(DecodePixelLimit()));
  return false;
}

}  // namespace qor
