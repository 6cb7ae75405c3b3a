#pragma once
// TCmdLine: the process arguments as a list of cleaned items. An argument
// name=value becomes the two items name and value, and one leading switch
// character is stripped, so -file, /file and file all give the item file.
// Free of Qt: the program hands it the arguments it was started with.

#include <cstddef>
#include <string>
#include <vector>

namespace qor {

class TCmdLine {
 public:
  // Arguments are the process arguments without the program's own path
  // (argv[1] onwards), as the shell split them. Parses them at once.
  explicit TCmdLine(std::vector<std::string> Arguments = {});
  TCmdLine(int Argc, const char *const *Argv);

  // Rebuilds the list from the arguments given at construction.
  void Parse();

  std::size_t Count() const { return FItems.size(); }
  // Item Index; Index must be below Count().
  const std::string &operator[](std::size_t Index) const { return FItems[Index]; }
  const std::vector<std::string> &Items() const { return FItems; }

  // Characters of which one is stripped from the front of every item.
  std::string SwitchChars = "-/=";

 private:
  std::vector<std::string> FArguments;
  std::vector<std::string> FItems;
};

}  // namespace qor
