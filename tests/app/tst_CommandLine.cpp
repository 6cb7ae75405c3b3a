// TCmdLine: the process arguments and the items they give.
#include <QStringList>
#include <QTest>

#include "U_CommandLine.h"

using qor::TCmdLine;

namespace {

// Turns a Qt list into the std::string vector the TCmdLine constructor takes; toStdString encodes
// as UTF-8, so the non-ASCII row reaches the parser as UTF-8 bytes.
std::vector<std::string> ToStd(const QStringList &List) {
  std::vector<std::string> Result;
  for (const QString &S : List) Result.push_back(S.toStdString());
  return Result;
}

// Turns Items() back into a QStringList so QCOMPARE can match it against the expected column and
// print both lists when they differ.
QStringList ToQt(const std::vector<std::string> &List) {
  QStringList Result;
  for (const std::string &S : List) Result << QString::fromStdString(S);
  return Result;
}

}  // namespace

class TestCommandLine : public QObject {
  Q_OBJECT

 private slots:
  void items_data();
  void items();
  void argvSkipsTheProgramPath();
  void manyArguments();
};

void TestCommandLine::items_data() {
  QTest::addColumn<QStringList>("Arguments");
  QTest::addColumn<QStringList>("Items");

  // The value has 300 characters, 254 'v' followed by 46 'w', so an item cut short or shifted
  // anywhere after character 254 no longer compares equal.
  const QString Long = QString(300, QLatin1Char('v')).replace(254, 46, QString(46, 'w'));
  QTest::newRow("none") << QStringList() << QStringList();
  QTest::newRow("switch and pair") << QStringList{"-in=C:\\pic.jpg"}
                                   << QStringList{"in", "C:\\pic.jpg"};
  QTest::newRow("slash switch") << QStringList{"/pic.jpg"} << QStringList{"pic.jpg"};
  QTest::newRow("leading equals is no pair") << QStringList{"=x"} << QStringList{"x"};
  QTest::newRow("empty value") << QStringList{"name="} << QStringList{"name", ""};
  QTest::newRow("only the first equals splits") << QStringList{"a=b=c"} << QStringList{"a", "b=c"};
  QTest::newRow("blank argument dropped") << QStringList{" "} << QStringList();
  QTest::newRow("path holding equals splits") << QStringList{"C:\\a=b\\p.jpg"}
                                              << QStringList{"C:\\a", "b\\p.jpg"};
  // A long value stays whole and the name stays the name.
  QTest::newRow("300 characters after equals") << QStringList{"a=" + Long}
                                               << QStringList{"a", Long};

  QTest::newRow("order kept, each stripped") << QStringList{"pic.jpg", "-x", "/y"}
                                             << QStringList{"pic.jpg", "x", "y"};
  QTest::newRow("blanks around trimmed") << QStringList{"  \tpic.jpg \n"}
                                         << QStringList{"pic.jpg"};
  QTest::newRow("blanks around the pair") << QStringList{" a = b "} << QStringList{"a", "b"};
  // Only one leading switch character is removed, so the second dash stays part of the item.
  QTest::newRow("one switch character only") << QStringList{"--x"} << QStringList{"-x"};
  QTest::newRow("control characters only") << QStringList{"\t", "\r\n"} << QStringList();
  QTest::newRow("duplicates kept") << QStringList{"a", "a"} << QStringList{"a", "a"};
  QTest::newRow("non-ASCII name") << QStringList{QString::fromUtf8("-été.jpg")}
                                  << QStringList{QString::fromUtf8("été.jpg")};
  // The leading '/' survives only when the argument names an existing file; README.md under
  // QOR_SOURCE_DIR, a path set at build time, is such a file, while the next row's path names
  // nothing and is stripped like any switch.
  QTest::newRow("absolute path of an existing file keeps its slash")
      << QStringList{QStringLiteral(QOR_SOURCE_DIR "/README.md")}
      << QStringList{QStringLiteral(QOR_SOURCE_DIR "/README.md")};
  QTest::newRow("absolute path of nothing loses its slash")
      << QStringList{"/no/such/folder/pic.jpg"} << QStringList{"no/such/folder/pic.jpg"};
}

// Each row is checked three ways: the items, Count() against their number, and the items after a
// second Parse(), which must neither add to nor alter the first result.
void TestCommandLine::items() {
  QFETCH(QStringList, Arguments);
  QFETCH(QStringList, Items);
  TCmdLine CmdLine(ToStd(Arguments));
  QCOMPARE(ToQt(CmdLine.Items()), Items);
  QCOMPARE(CmdLine.Count(), std::size_t(Items.size()));
  // Parsing again starts from the arguments, not from the items.
  CmdLine.Parse();
  QCOMPARE(ToQt(CmdLine.Items()), Items);
}

// The argc/argv constructor drops Argv[0], the program path, so an argc of 1 gives no items and
// the path is never parsed as a switch.
void TestCommandLine::argvSkipsTheProgramPath() {
  const char *Argv[] = {"/usr/bin/qor-seamcarving", "-file=pic.jpg", "/x"};
  TCmdLine CmdLine(3, Argv);
  QCOMPARE(ToQt(CmdLine.Items()), (QStringList{"file", "pic.jpg", "x"}));
  QCOMPARE(CmdLine[0], std::string("file"));
  QCOMPARE(TCmdLine(1, Argv).Count(), std::size_t(0));
}

// Hundreds of thousands of arguments (the system lets a process have that
// many) are parsed in one pass: blanks dropped and pairs split, in order.
void TestCommandLine::manyArguments() {
  std::vector<std::string> Arguments;
  for (int I = 0; I < 100000; ++I) {
    Arguments.push_back("-k" + std::to_string(I) + "=v");
    Arguments.push_back(" ");
    Arguments.push_back("/x");
  }
  const TCmdLine CmdLine(Arguments);
  QCOMPARE(CmdLine.Count(), std::size_t(300000));
  QCOMPARE(CmdLine[0], std::string("k0"));
  QCOMPARE(CmdLine[1], std::string("v"));
  QCOMPARE(CmdLine[2], std::string("x"));
  QCOMPARE(CmdLine[299997], std::string("k99999"));
  QCOMPARE(CmdLine[299999], std::string("x"));
}

QTEST_APPLESS_MAIN(TestCommandLine)
#include "tst_CommandLine.moc"
