// The desktop entry: desktop-file-validate accepts it, it starts the window
// with the chosen file, and its MimeType lists exactly the picture types of
// the shared MIME database whose file names the program's loaders take, so
// that file managers offer "Open with" for every picture the window opens
// and for no type it never opens.

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>

#include "QORIJL2Loader.h"
#include "QORStdLoader.h"

namespace qor {
namespace {

const std::string EntryPath = QOR_SOURCE_DIR "/packaging/qor-seamcarving.desktop";
const char *const MimeGlobs = "/usr/share/mime/globs2";

// The keys of the [Desktop Entry] group.
std::map<std::string, std::string> EntryKeys() {
  std::map<std::string, std::string> Keys;
  std::ifstream In(EntryPath);
  EXPECT_TRUE(In) << "cannot read " << EntryPath;
  for (std::string Line; std::getline(In, Line);) {
    const std::size_t Equals = Line.find('=');
    if (Equals != std::string::npos) Keys[Line.substr(0, Equals)] = Line.substr(Equals + 1);
  }
  return Keys;
}

std::set<std::string> Split(const std::string &Text, char Separator) {
  std::set<std::string> Parts;
  std::istringstream In(Text);
  for (std::string Part; std::getline(In, Part, Separator);)
    if (!Part.empty()) Parts.insert(Part);
  return Parts;
}

bool LoadersTake(const std::string &FileName) {
  return TQORIJL2Loader().CanLoad(FileName) || TQORStdLoader().CanLoad(FileName);
}

TEST(DesktopEntry, DesktopFileValidateAcceptsIt) {
  const std::string Command = "desktop-file-validate '" + EntryPath + "' 2>&1";
  FILE *Pipe = popen(Command.c_str(), "r");
  ASSERT_NE(Pipe, nullptr);
  std::string Output;
  char Buffer[256];
  while (std::fgets(Buffer, sizeof Buffer, Pipe)) Output += Buffer;
  const int Status = pclose(Pipe);
  ASSERT_TRUE(WIFEXITED(Status));
  EXPECT_EQ(WEXITSTATUS(Status), 0) << Output;
  EXPECT_EQ(Output, "");
}

TEST(DesktopEntry, StartsTheWindowWithTheChosenFile) {
  const auto Keys = EntryKeys();
  EXPECT_EQ(Keys.at("Exec"), "qor-seamcarving %f");
  EXPECT_EQ(Keys.at("Icon"), "qor-seamcarving");
  EXPECT_EQ(Keys.at("Type"), "Application");
}

TEST(DesktopEntry, MimeTypesAreThePicturesTheLoadersTake) {
  // globs2 lines: weight:type:pattern[:flags]. Every "*.ext" pattern of an
  // image type counts, in the lower case the database uses.
  std::ifstream In(MimeGlobs);
  ASSERT_TRUE(In) << "cannot read " << MimeGlobs << " (package shared-mime-info)";
  std::set<std::string> Taken, Offered;
  for (std::string Line; std::getline(In, Line);) {
    if (Line.empty() || Line[0] == '#') continue;
    std::istringstream Fields(Line);
    std::string Weight, Type, Pattern;
    std::getline(Fields, Weight, ':');
    std::getline(Fields, Type, ':');
    std::getline(Fields, Pattern, ':');
    if (Type.rfind("image/", 0) != 0 || Pattern.rfind("*.", 0) != 0 ||
        Pattern.find_first_of("*?[", 1) != std::string::npos)
      continue;
    if (LoadersTake("picture" + Pattern.substr(1))) Taken.insert(Type);
  }
  ASSERT_TRUE(Taken.count("image/jpeg")) << "no JPEG pattern in " << MimeGlobs;
  const auto Keys = EntryKeys();
  Offered = Split(Keys.at("MimeType"), ';');
  EXPECT_EQ(Offered, Taken);
}

}  // namespace
}  // namespace qor
