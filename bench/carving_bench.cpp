// Seam-carving benchmark: our engine against liblqr on real photographs.
//
//   carving_bench            runs every job, each in a fresh process, and
//                            prints the report (times, ratios, peak memory)
//   carving_bench --job J    runs one job and prints "ms=<times...> hwm_kb=<n>"
//
// Jobs on a 1024 x 768 photograph: remove 256 columns, remove 192 lines, add
// 256 columns (candidate search included). Our side times the workspace
// operation alone (the picture is decoded and the workspace reset before the
// clock starts); liblqr's side times lqr_carver_new + init + resize on a
// copy of the decoded RGB buffer, default energy, no rigidity. A 2000 x 1500
// photograph (a 4000 x 3000 JPEG decoded at scale 1/2) narrowed by 500
// columns is timed the same way, and each job's peak resident memory is the
// whole process's high-water mark (decode, carve, result) after a fresh
// exec.

#include "PhotoTestSupport.h"
#include "U_CarvingKernels.h"
#include "U_CarvingWorkspace.h"

#include <lqr.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

using namespace qor;

namespace {

// The photograph Name of tests/data/photos at 1/Denominator; a missing or
// undecodable one ends the job with a line naming it.
TBitmap32 Decode(const std::string &Name, int Denominator) {
  TBitmap32 Picture;
  try {
    if (test::DecodeJpegPhoto(test::CorpusPhoto(Name), Denominator, Picture)) return Picture;
    std::fprintf(stderr, "cannot decode %s\n", test::CorpusPhoto(Name).c_str());
  } catch (const test::EMissingTestPicture &E) {
    std::fprintf(stderr, "%s\n", E.what());
  }
  std::exit(2);
}

// The picture as liblqr takes it: R, G, B bytes per pixel.
std::vector<unsigned char> RgbBytes(const TBitmap32 &Picture) {
  std::vector<unsigned char> Bytes;
  Bytes.reserve(std::size_t(Picture.Width()) * Picture.Height() * 3);
  for (int Y = 0; Y < Picture.Height(); ++Y)
    for (int X = 0; X < Picture.Width(); ++X) {
      const TColor32 C = Picture.Pixel(X, Y);
      Bytes.push_back(static_cast<unsigned char>(C >> 16));
      Bytes.push_back(static_cast<unsigned char>(C >> 8));
      Bytes.push_back(static_cast<unsigned char>(C));
    }
  return Bytes;
}

long HighWaterKb() {
  std::ifstream Status("/proc/self/status");
  std::string Line;
  while (std::getline(Status, Line))
    if (Line.rfind("VmHWM:", 0) == 0) return std::atol(Line.c_str() + 6);
  return -1;
}

double Ms(std::chrono::steady_clock::time_point A, std::chrono::steady_clock::time_point B) {
  return std::chrono::duration<double, std::milli>(B - A).count();
}

// Processor time of this process in milliseconds: the jobs are single
// threaded, so on an idle machine this is their wall time, and on a busy
// one it leaves out the time other programs take.
double CpuMs() {
  timespec T;
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &T);
  return double(T.tv_sec) * 1e3 + double(T.tv_nsec) / 1e6;
}

// One job: Side "ours" or "lqr"; Op 0 remove columns, 1 remove lines, 2 add
// columns; Amount seams.
std::vector<double> RunJob(const std::string &Side, int Op, int Amount, TBitmap32 Picture, int Reps) {
  std::vector<double> Times;
  if (Side == "ours") {
    TSilentCarvingHost Host;
    TCarvingWorkspace Workspace(Host);
    for (int R = 0; R < Reps; ++R) {
      Workspace.ResetWorkspace(Picture);
      const double T0 = CpuMs();
      if (Op == 0) Workspace.RemoveColumns(Amount);
      if (Op == 1) Workspace.RemoveLines(Amount);
      if (Op == 2) Workspace.AddColumns(Amount);
      Times.push_back(CpuMs() - T0);
    }
    return Times;
  }
  // liblqr's side keeps only its own copy of the picture.
  const int PW = Picture.Width(), PH = Picture.Height();
  const std::vector<unsigned char> Bytes = RgbBytes(Picture);
  Picture = TBitmap32();
  for (int R = 0; R < Reps; ++R) {
    auto *Buffer = static_cast<guchar *>(g_malloc(Bytes.size()));
    std::memcpy(Buffer, Bytes.data(), Bytes.size());
    const double T0 = CpuMs();
    LqrCarver *Carver = lqr_carver_new(Buffer, PW, PH, 3);
    lqr_carver_init(Carver, 1, 0.0f);
    const int W = Op == 0 ? PW - Amount : Op == 2 ? PW + Amount : PW;
    const int H = Op == 1 ? PH - Amount : PH;
    lqr_carver_resize(Carver, W, H);
    Times.push_back(CpuMs() - T0);
    lqr_carver_destroy(Carver);
  }
  return Times;
}

int JobMain(const std::string &Job) {
  // Job names: <side>-<op>-<size>, e.g. ours-cols-1024.
  const std::string Side = Job.substr(0, Job.find('-'));
  const bool Big = Job.find("2000") != std::string::npos;
  TBitmap32 Picture = Big ? Decode("IMG_20200827_231612.jpg", 2)
                           : Decode("IMG-20191006-WA0002.jpg", 1);
  const int Width = Picture.Width(), Height = Picture.Height();
  int Op = 0, Amount = Big ? 500 : 256;
  if (Job.find("-lines") != std::string::npos) Op = 1, Amount = 192;
  if (Job.find("-add") != std::string::npos) Op = 2;
  const int Reps = Big ? 3 : 7;
  const std::vector<double> Times = RunJob(Side, Op, Amount, std::move(Picture), Reps);
  std::printf("size=%dx%d ms=", Width, Height);
  for (double T : Times) std::printf("%.3f,", T);
  std::printf(" hwm_kb=%ld\n", HighWaterKb());
  return 0;
}

struct TResult {
  double Median = 0, Best = 0;
  long HwmKb = 0;
};

TResult RunChild(const char *Self, const std::string &Job) {
  int Pipe[2];
  if (pipe(Pipe) != 0) std::exit(3);
  const pid_t Pid = fork();
  if (Pid == 0) {
    dup2(Pipe[1], 1);
    close(Pipe[0]);
    execl(Self, Self, "--job", Job.c_str(), static_cast<char *>(nullptr));
    _exit(127);
  }
  close(Pipe[1]);
  std::string Out;
  char Buf[512];
  ssize_t N;
  while ((N = read(Pipe[0], Buf, sizeof Buf)) > 0) Out.append(Buf, std::size_t(N));
  close(Pipe[0]);
  int Status = 0;
  waitpid(Pid, &Status, 0);
  TResult R;
  std::vector<double> Times;
  const std::size_t M = Out.find("ms=");
  std::stringstream Ss(Out.substr(M + 3, Out.find(' ', M) - M - 3));
  std::string Item;
  while (std::getline(Ss, Item, ','))
    if (!Item.empty()) Times.push_back(std::atof(Item.c_str()));
  std::sort(Times.begin(), Times.end());
  if (!Times.empty()) {
    R.Best = Times.front();
    R.Median = Times[Times.size() / 2];
  }
  R.HwmKb = std::atol(Out.c_str() + Out.find("hwm_kb=") + 7);
  return R;
}

// Sustained read bandwidth of this machine (GB/s): sums a 512 MB array.
double ReadBandwidth() {
  const std::size_t N = std::size_t(64) << 20;
  std::vector<std::uint64_t> A(N, 1);
  std::uint64_t Sum = 0;
  double Best = 0;
  for (int R = 0; R < 3; ++R) {
    const auto T0 = std::chrono::steady_clock::now();
    for (std::size_t I = 0; I < N; I += 4) Sum += A[I] + A[I + 1] + A[I + 2] + A[I + 3];
    const double S = Ms(T0, std::chrono::steady_clock::now()) / 1000;
    Best = std::max(Best, double(N * 8) / S / 1e9);
  }
  if (Sum == 42) std::printf(" ");
  return Best;
}

// Bytes one full cost pass per seam must read at least: the energy map,
// 2 bytes per cell, over the picture as it shrinks.
double FloorMs(int W, int H, int Seams, double GBps) {
  double Cells = 0;
  for (int K = 0; K < Seams; ++K) Cells += double(W - K) * H;
  return Cells * 2 / (GBps * 1e9) * 1000;
}

}  // namespace

int main(int argc, char **argv) {
  if (argc == 3 && std::string(argv[1]) == "--job") return JobMain(argv[2]);

  std::printf("Seam carving benchmark (our engine: %s row routines; liblqr default energy, no rigidity)\n",
              CarvingIsaName(CarvingIsa()));
  const double Bw = ReadBandwidth();
  std::printf("Measured read bandwidth: %.1f GB/s\n\n", Bw);

  struct TLine {
    const char *Label, *Ours, *Lqr;
    int W, H, Seams;
  };
  const TLine Lines[] = {
      {"1024x768  remove 256 columns", "ours-cols-1024", "lqr-cols-1024", 1024, 768, 256},
      {"1024x768  remove 192 lines", "ours-lines-1024", "lqr-lines-1024", 768, 1024, 192},
      {"1024x768  add 256 columns", "ours-add-1024", "lqr-add-1024", 1024, 768, 256},
      {"2000x1500 remove 500 columns", "ours-cols-2000", "lqr-cols-2000", 2000, 1500, 500},
  };
  std::printf("%-29s %17s %17s %7s %9s %9s %9s\n", "job", "ours ms", "liblqr ms", "ratio", "floor ms", "ours MB",
              "liblqr MB");
  std::printf("%-29s %17s %17s %7s\n", "", "(median / best)", "(median / best)", "(med.)");
  for (const TLine &L : Lines) {
    const TResult O = RunChild(argv[0], L.Ours);
    const TResult Q = RunChild(argv[0], L.Lqr);
    std::printf("%-29s %8.1f / %6.1f %8.1f / %6.1f %6.1fx %9.1f %9.1f %9.1f\n", L.Label, O.Median, O.Best, Q.Median,
                Q.Best, Q.Median / O.Median, FloorMs(L.W, L.H, L.Seams, Bw), O.HwmKb / 1024.0, Q.HwmKb / 1024.0);
  }
  std::printf(
      "\nTimes are processor time of the operation alone (decoding and set-up excluded), over 7 runs\n"
      "(3 for 2000x1500); ratio = liblqr / ours. floor = one full cost pass per seam that reads the\n"
      "2-byte energy map once at the measured bandwidth (sum over seams of width x height x 2 bytes);\n"
      "our search updates only the band of changed costs, so it can beat that floor.\n"
      "MB = peak resident memory of the whole job process (decode, carve, result).\n");
  return 0;
}
