/*
 * Execute() packs the dialog's settings into a request, turning the "caption|patterns" filter into
 * toolkit entries with QtNameFilters. It hands the request to the installed answerer or to
 * RunDialog, which runs a modal QFileDialog and returns the first selected file with its filter
 * index counted from 1. The open dialog uses the toolkit's non-native dialog with a picture
 * preview added to its grid. In the save dialog, the default suffix and the extension of a typed
 * name follow the filter pair the user picks.
 */
#include "U_PictureDialog.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QImageReader>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QWidget>

namespace qor {

namespace {

TPictureDialogAnswerer &Answerer() {
  static TPictureDialogAnswerer Instance;
  return Instance;
}

// The open dialog's picture preview: the picture under the cursor, shrunk
// to fit a square box, as the file stores it (no EXIF turn, like the
// loaders). The reader shrinks JPEG files while decoding and refuses
// pictures beyond its allocation limit, so a huge file cannot stall the
// dialog for long.
class TPicturePreview : public QLabel {
 public:
  // The side of the square preview. Pictures are shrunk to fit Box - 4 each way, which leaves a
  // 2-pixel margin.
  static constexpr int Box = 200;

  explicit TPicturePreview(QWidget *Parent) : QLabel(Parent) {
    setObjectName(QStringLiteral("Preview"));
    setFixedSize(Box, Box);
    setAlignment(Qt::AlignCenter);
    setFrameShape(QFrame::StyledPanel);
  }

  void ShowFile(const QString &Path) {
    QImageReader Reader(Path);
    Reader.setAutoTransform(false);
    const QSize Size = Reader.size();
    // Only a picture larger than that is shrunk, keeping its aspect: 1000×500 becomes 196×98.
    // expandedTo keeps each side at least 1 pixel.
    if (Size.isValid() && (Size.width() > Box - 4 || Size.height() > Box - 4))
      Reader.setScaledSize(Size.scaled(Box - 4, Box - 4, Qt::KeepAspectRatio).expandedTo({1, 1}));
    const QImage Image = Reader.read();
    // A path that does not read as a picture clears the preview.
    if (Image.isNull())
      clear();
    else
      setPixmap(QPixmap::fromImage(Image));
  }
};

std::optional<TPictureDialogAnswer> RunDialog(const TPictureDialogRequest &Request) {
  QFileDialog Dialog(Request.Owner, Request.Title);
  // Set before the filters: the list then shows the captions alone.
  Dialog.setOption(QFileDialog::HideNameFilterDetails, true);
  if (Request.Kind == TPictureDialogKind::pdOpen) {
    Dialog.setAcceptMode(QFileDialog::AcceptOpen);
    Dialog.setFileMode(QFileDialog::ExistingFile);
    // The toolkit's own dialog, which has room for the preview.
    Dialog.setOption(QFileDialog::DontUseNativeDialog, true);
    // The preview is added only when the layout is a grid. It goes in one new column spanning
    // every existing row.
    if (auto *Grid = qobject_cast<QGridLayout *>(Dialog.layout())) {
      auto *Preview = new TPicturePreview(&Dialog);
      Grid->addWidget(Preview, 0, Grid->columnCount(), Grid->rowCount(), 1, Qt::AlignTop);
      QObject::connect(&Dialog, &QFileDialog::currentChanged, Preview,
                       [Preview](const QString &Path) { Preview->ShowFile(Path); });
    }
  } else {
    Dialog.setAcceptMode(QFileDialog::AcceptSave);
    Dialog.setFileMode(QFileDialog::AnyFile);
  }
  Dialog.setDefaultSuffix(Request.DefaultExt);
  Dialog.setNameFilters(Request.NameFilters);
  int Index = Request.FilterIndex;
  // An index outside 1..count leaves the toolkit's default filter selected.
  if (Index >= 1 && Index <= Request.NameFilters.size())
    Dialog.selectNameFilter(Request.NameFilters[Index - 1]);
  if (!Request.InitialDir.isEmpty()) Dialog.setDirectory(Request.InitialDir);
  // With an InitialDir, only the name part of FileName is selected in that folder; without one,
  // FileName is passed whole.
  if (!Request.FileName.isEmpty())
    Dialog.selectFile(Request.InitialDir.isEmpty() ? Request.FileName
                                                   : QFileInfo(Request.FileName).fileName());
  if (Request.Kind == TPictureDialogKind::pdSave) {
    // The chosen pair decides the format: a name typed without an
    // extension takes the pair's, and the name shown changes its extension
    // when another pair is picked.
    auto Follow = [&Dialog, &Request, &Index](const QString &Chosen) {
      // A filter missing from the list gives -1 + 1 = 0, for which FilterExtension returns empty.
      const int New = int(Request.NameFilters.indexOf(Chosen)) + 1;
      // Index still holds the previously selected pair here, and it is updated just below.
      const QString Old = FilterExtension(Request.Filter, Index);
      const QString Extension = FilterExtension(Request.Filter, New);
      Index = New;
      if (Request.DefaultExt.isEmpty()) Dialog.setDefaultSuffix(Extension);
      auto *Edit = Dialog.findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
      // Nothing is renamed without the name field, or when either pair lacks a "*.ext" pattern.
      if (Edit == nullptr || Old.isEmpty() || Extension.isEmpty()) return;
      const QString Suffix = QLatin1Char('.') + Old;
      QString Name = Edit->text();
      // Only a name ending in the old extension, in any case, changes: going from "jpg" to "png"
      // turns "photo.JPG" into "photo.png", while "photo.bmp" stays.
      if (!Name.endsWith(Suffix, Qt::CaseInsensitive)) return;
      Name.chop(Suffix.size());
      Edit->setText(Name + QLatin1Char('.') + Extension);
    };
    // The suffix starts as the initially selected pair's extension.
    if (Request.DefaultExt.isEmpty())
      Dialog.setDefaultSuffix(FilterExtension(Request.Filter, Index));
    QObject::connect(&Dialog, &QFileDialog::filterSelected, &Dialog, Follow);
  }
  if (Dialog.exec() != QDialog::Accepted) return std::nullopt;
  const QStringList Files = Dialog.selectedFiles();
  if (Files.isEmpty() || Files.first().isEmpty()) return std::nullopt;
  // A selected filter that is not in the list gives index 0, which Execute treats as keeping
  // FilterIndex.
  return TPictureDialogAnswer(Files.first(),
                              int(Request.NameFilters.indexOf(Dialog.selectedNameFilter())) + 1);
}

}  // namespace

TPictureDialogAnswerer SetPictureDialogAnswerer(TPictureDialogAnswerer NewAnswerer) {
  TPictureDialogAnswerer Old = std::move(Answerer());
  Answerer() = std::move(NewAnswerer);
  return Old;
}

QStringList QtNameFilters(const QString &Filter) {
  QStringList Result;
  // An empty filter gives no entries. Otherwise "JPEG|*.jpg;*.jpeg|All" gives "JPEG (*.jpg
  // *.jpeg)" and "All (*)".
  if (Filter.isEmpty()) return Result;
  const QStringList Parts = Filter.split(QLatin1Char('|'));
  for (qsizetype I = 0; I < Parts.size(); I += 2) {
    QString Patterns = I + 1 < Parts.size() ? Parts[I + 1] : QStringLiteral("*");
    Patterns.replace(QLatin1Char(';'), QLatin1Char(' '));
    Patterns = Patterns.simplified();
    if (Patterns.isEmpty()) Patterns = QStringLiteral("*");
    Result.append(Parts[I] + QStringLiteral(" (") + Patterns + QLatin1Char(')'));
  }
  return Result;
}

QString FilterExtension(const QString &Filter, int Index) {
  const QStringList Parts = Filter.split(QLatin1Char('|'));
  // Pair Index's patterns are at part 2·Index − 1, so Index 2 reads part 3.
  const qsizetype At = 2 * qsizetype(Index) - 1;
  if (Index < 1 || At >= Parts.size()) return QString();
  const QString First = Parts[At].section(QLatin1Char(';'), 0, 0).trimmed();
  // Only a first pattern "*.ext" whose ext is all letters and digits counts, so "*.*" and
  // "*.tar.gz" give empty.
  if (!First.startsWith(QStringLiteral("*."))) return QString();
  const QString Extension = First.mid(2);
  for (const QChar C : Extension)
    if (!C.isLetterOrNumber()) return QString();
  return Extension;
}

TPictureDialog::TPictureDialog(TPictureDialogKind Kind, QWidget *Owner)
    : QObject(Owner), FKind(Kind), FOwner(Owner) {}

bool TPictureDialog::Execute() {
  TPictureDialogRequest Request;
  Request.Owner = FOwner;
  Request.Kind = FKind;
  Request.Title = Title;
  Request.DefaultExt = DefaultExt;
  Request.Filter = Filter;
  Request.NameFilters = QtNameFilters(Filter);
  Request.FilterIndex = FilterIndex;
  Request.InitialDir = InitialDir;
  Request.FileName = FileName;
  const std::optional<TPictureDialogAnswer> Chosen =
      Answerer() ? Answerer()(Request) : RunDialog(Request);
  // A cancel or an empty name leaves FileName and FilterIndex as they were.
  if (!Chosen || Chosen->FileName.isEmpty()) return false;
  FileName = Chosen->FileName;
  // An answer index of 0 keeps the previous pair.
  if (Chosen->FilterIndex >= 1) FilterIndex = Chosen->FilterIndex;
  return true;
}

}  // namespace qor
