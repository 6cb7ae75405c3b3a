#pragma once
// TPictureDialog: the open- and save-picture dialogs of the main window. A
// dialog keeps its settings between runs (title, default extension, filter,
// the last file name) and runs through Execute(), which is the one way the
// program asks the user for a file: tests answer the dialogs with a
// scripted answerer instead of a person.

#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>
#include <utility>

class QWidget;

namespace qor {

enum class TPictureDialogKind { pdOpen, pdSave };

struct TPictureDialogRequest {
  QWidget *Owner = nullptr;
  TPictureDialogKind Kind = TPictureDialogKind::pdOpen;
  QString Title;
  QString DefaultExt;
  // The filter as the program holds it ("caption|patterns|caption|..."),
  // and the same in the toolkit's syntax (QtNameFilters).
  QString Filter;
  QStringList NameFilters;
  // The pair selected at first, from 1.
  int FilterIndex = 1;
  // The folder the dialog starts in; the toolkit's choice when empty.
  QString InitialDir;
  // The name the dialog starts with, if any: a bare name is shown in
  // InitialDir.
  QString FileName;
};

// What the user confirmed: the file name and the filter pair selected then
// (from 1; 0 when the answer does not say, which keeps the pair as it was).
struct TPictureDialogAnswer {
  TPictureDialogAnswer(QString Name, int Index = 0) : FileName(std::move(Name)), FilterIndex(Index) {}
  QString FileName;
  int FilterIndex;
};

// Answers the user's choice, or nothing for a cancelled dialog.
using TPictureDialogAnswerer =
    std::function<std::optional<TPictureDialogAnswer>(const TPictureDialogRequest &Request)>;

// Replaces the dialogs with Answerer (for tests) and returns the answerer
// it replaces; an empty answerer brings back the real dialogs.
TPictureDialogAnswerer SetPictureDialogAnswerer(TPictureDialogAnswerer Answerer);

// A filter of caption and pattern pairs separated by "|", patterns joined
// by ";", in the toolkit's syntax: one entry per pair, the caption kept as
// written and followed by its patterns, blank-separated in parentheses.
// The dialogs hide that trailing part, so the user sees the captions alone.
// A caption without patterns (an odd count of parts) matches every file.
QStringList QtNameFilters(const QString &Filter);

// The extension of the first pattern of the filter's pair Index (from 1),
// without its dot ("jpg" for "*.jpg;*.jpeg"); empty when that pair has no
// pattern of the form "*.ext".
QString FilterExtension(const QString &Filter, int Index);

class TPictureDialog : public QObject {
  Q_OBJECT

 public:
  // Owner is the window the dialog is modal to; it also owns the dialog.
  TPictureDialog(TPictureDialogKind Kind, QWidget *Owner);

  TPictureDialogKind Kind() const { return FKind; }

  QString Title;
  QString DefaultExt;  // added to a typed name that has no extension; none when empty
  QString Filter;      // "caption|patterns|..."
  int FilterIndex = 1;  // the pair selected at first; after Execute, the one chosen
  QString InitialDir;  // the folder the dialog starts in
  QString FileName;    // the name it starts with; after Execute, the name chosen

  // Runs the dialog, modal to its owner. True when the user confirmed a
  // file, whose name is then in FileName and the filter pair selected then
  // in FilterIndex; false (both unchanged) when the dialog was cancelled.
  // The open dialog shows a preview of the picture under the cursor; in the
  // save dialog, picking another pair gives the typed name that pair's
  // extension.
  bool Execute();

 private:
  TPictureDialogKind FKind;
  QWidget *FOwner;
};

}  // namespace qor
