#pragma once
// TFrmAboutBox: the about box, with the program's name and version.

#include <QDialog>

class QFrame;
class QLabel;
class QPushButton;

namespace qor {

class TFrmAboutBox : public QDialog {
  Q_OBJECT

 public:
  explicit TFrmAboutBox(QWidget *Parent = nullptr);

  QFrame *Panel1;
  QLabel *ProgramIcon;
  QLabel *ProductName;
  QLabel *lblVersion;
  QLabel *Comments;
  QPushButton *OKButton;
};

// "version : " followed by Version; the label reads "version : " alone
// when the program carries no version.
QString VersionCaption(const QString &Version);

// The version the build gave the program ("" when it gave none).
QString ProgramVersion();

}  // namespace qor
