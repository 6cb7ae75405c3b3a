#include "U_PictureDialog.h"

#include <QFileDialog>
#include <QGridLayout>
#include <QImageReader>
#include <QLabel>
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
    if (Size.isValid() && (Size.width() > Box - 4 || Size.height() > Box - 4))
      Reader.setScaledSize(Size.scaled(Box - 4, Box - 4, Qt::KeepAspectRatio).expandedTo({1, 1}));
    const QImage Image = Reader.read();
    if (Image.isNull())
      clear();
    else
      setPixmap(QPixmap::fromImage(Image));
  }
};

std::optional<QString> RunDialog(const TPictureDialogRequest &Request) {
  QFileDialog Dialog(Request.Owner, Request.Title);
  // Set before the filters: the list then shows the captions alone.
  Dialog.setOption(QFileDialog::HideNameFilterDetails, true);
  if (Request.Kind == TPictureDialogKind::pdOpen) {
    Dialog.setAcceptMode(QFileDialog::AcceptOpen);
    Dialog.setFileMode(QFileDialog::ExistingFile);
    // The toolkit's own dialog, which has room for the preview.
    Dialog.setOption(QFileDialog::DontUseNativeDialog, true);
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
  if (Request.FilterIndex >= 1 && Request.FilterIndex <= Request.NameFilters.size())
    Dialog.selectNameFilter(Request.NameFilters[Request.FilterIndex - 1]);
  if (!Request.FileName.isEmpty()) Dialog.selectFile(Request.FileName);
  if (Dialog.exec() != QDialog::Accepted) return std::nullopt;
  const QStringList Files = Dialog.selectedFiles();
  if (Files.isEmpty() || Files.first().isEmpty()) return std::nullopt;
  return Files.first();
}

}  // namespace

TPictureDialogAnswerer SetPictureDialogAnswerer(TPictureDialogAnswerer NewAnswerer) {
  TPictureDialogAnswerer Old = std::move(Answerer());
  Answerer() = std::move(NewAnswerer);
  return Old;
}

QStringList QtNameFilters(const QString &Filter) {
  QStringList Result;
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
  Request.FileName = FileName;
  const std::optional<QString> Chosen = Answerer() ? Answerer()(Request) : RunDialog(Request);
  if (!Chosen || Chosen->isEmpty()) return false;
  FileName = *Chosen;
  return true;
}

}  // namespace qor
