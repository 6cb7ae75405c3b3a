#include "U_CommandLine.h"

#include <filesystem>
#include <system_error>

namespace qor {

namespace {

// Removes leading and trailing blanks and control characters (codes 0 to
// 32). Bytes of multi-byte UTF-8 characters are 128 or more and stay.
std::string Trimmed(const std::string &S) {
  auto Blank = [](char C) { return static_cast<unsigned char>(C) <= 32; };
  std::size_t First = 0, Last = S.size();
  while (First < Last && Blank(S[First])) ++First;
  while (Last > First && Blank(S[Last - 1])) --Last;
  return S.substr(First, Last - First);
}

// On this platform "/" starts every absolute path. Stripping it from a path
// that names an existing file would turn it into a relative path that names
// nothing, so such an item keeps its slash.
bool IsExistingAbsolutePath(const std::string &Item) {
  if (Item.empty() || Item[0] != '/') return false;
  std::error_code Error;
  return std::filesystem::exists(std::filesystem::path(Item), Error);
}

}  // namespace

TCmdLine::TCmdLine(std::vector<std::string> Arguments)
    : FArguments(std::move(Arguments)) {
  Parse();
}

TCmdLine::TCmdLine(int Argc, const char *const *Argv) {
  for (int I = 1; I < Argc && Argv != nullptr; ++I)
    if (Argv[I] != nullptr) FArguments.emplace_back(Argv[I]);
  Parse();
}

void TCmdLine::Parse() {
  // The items are built in a new list in one pass each: deleting and
  // inserting in place would cost time in the square of the argument count
  // (minutes for the tens of thousands of arguments a process may have).
  std::vector<std::string> Items;
  Items.reserve(FArguments.size());

  // Split pass: blank items go, name=value becomes two items. Only the
  // first "=" splits and the value is not looked at again, so a=b=c gives
  // a and b=c. An item that starts with "=" is no pair and stays whole.
  for (const std::string &Argument : FArguments) {
    const std::string T = Trimmed(Argument);
    if (T.empty()) continue;
    const std::size_t Equals = T.find('=');
    if (Equals != std::string::npos && Equals > 0) {
      Items.push_back(T.substr(0, Equals));
      Items.push_back(T.substr(Equals + 1));
    } else {
      Items.push_back(Argument);
    }
  }

  // Strip pass: every item trimmed, and one leading switch character
  // removed.
  for (std::string &Item : Items) {
    std::string T = Trimmed(Item);
    if (!T.empty() && SwitchChars.find(T[0]) != std::string::npos &&
        !IsExistingAbsolutePath(T))
      T.erase(0, 1);
    Item = std::move(T);
  }
  FItems = std::move(Items);
}

}  // namespace qor
