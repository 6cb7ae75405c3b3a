/*
 * MessageBox() fills a request from its arguments, with an empty caption becoming the application
 * title, and hands it to the answerer installed by SetMessageBoxAnswerer if one is set. Otherwise
 * ShowBox builds a modal QMessageBox, runs it and maps the clicked standard button back to a
 * TModalResult. The answerer is a function-local static shared by both entry points.
 */
#include "U_MessageBox.h"

#include <QMessageBox>
#include <QPushButton>

#include "U_Application.h"

namespace qor {

namespace {

// Built on first call and empty until SetMessageBoxAnswerer installs a function.
TMessageBoxAnswerer &Answerer() {
  static TMessageBoxAnswerer Instance;
  return Instance;
}

TModalResult ShowBox(const TMessageBoxRequest &Request) {
  QMessageBox Box(Request.Parent);
  Box.setWindowTitle(Request.Caption);
  QString Text = Request.Text;
  // Every carriage return becomes a newline, so "A\rB" shows on two lines.
  Text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
  Box.setText(Text);
  switch (Request.Icon) {
    case TMsgIcon::Warning: Box.setIcon(QMessageBox::Warning); break;
    case TMsgIcon::Error: Box.setIcon(QMessageBox::Critical); break;
    case TMsgIcon::Information: Box.setIcon(QMessageBox::Information); break;
    case TMsgIcon::Confirmation: Box.setIcon(QMessageBox::Question); break;
  }
  QMessageBox::StandardButtons Buttons = QMessageBox::NoButton;
  switch (Request.Buttons) {
    case TMsgButtons::mbNone: break;
    case TMsgButtons::mbYesNoCancel:
      Buttons = QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel;
      break;
    case TMsgButtons::mbYesNo: Buttons = QMessageBox::Yes | QMessageBox::No; break;
    case TMsgButtons::mbAbortIgnore: Buttons = QMessageBox::Abort | QMessageBox::Ignore; break;
    case TMsgButtons::mbOK: Buttons = QMessageBox::Ok; break;
  }
  // For mbNone no button set is passed, and the box keeps the toolkit's own.
  if (Buttons != QMessageBox::NoButton) Box.setStandardButtons(Buttons);
  Box.exec();
  QAbstractButton *Clicked = Box.clickedButton();
  // A box closed without any button clicked answers mrNone.
  if (Clicked == nullptr) return TModalResult::mrNone;
  switch (Box.standardButton(Clicked)) {
    case QMessageBox::Ok: return TModalResult::mrOk;
    case QMessageBox::Cancel: return TModalResult::mrCancel;
    case QMessageBox::Abort: return TModalResult::mrAbort;
    case QMessageBox::Ignore: return TModalResult::mrIgnore;
    case QMessageBox::Yes: return TModalResult::mrYes;
    case QMessageBox::No: return TModalResult::mrNo;
    default: return TModalResult::mrNone;
  }
}

}  // namespace

TModalResult MessageBox(QWidget *Parent, const QString &Text, TMsgIcon Icon,
                        TMsgButtons Buttons, const QString &Caption) {
  TMessageBoxRequest Request;
  Request.Parent = Parent;
  Request.Text = Text;
  Request.Caption = Caption.isEmpty() ? QString::fromUtf8(ApplicationTitle) : Caption;
  Request.Icon = Icon;
  Request.Buttons = Buttons;
  // An installed answerer replaces the box, and ShowBox is not reached.
  if (Answerer()) return Answerer()(Request);
  return ShowBox(Request);
}

TMessageBoxAnswerer SetMessageBoxAnswerer(TMessageBoxAnswerer NewAnswerer) {
  // The old answerer is moved out first and returned, so a caller can restore it by passing it
  // back later.
  TMessageBoxAnswerer Old = std::move(Answerer());
  Answerer() = std::move(NewAnswerer);
  return Old;
}

}  // namespace qor
