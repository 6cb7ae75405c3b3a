#pragma once
// The one way the program shows a modal message box. Every prompt and
// warning goes through MessageBox(), so tests can answer the boxes with a
// scripted answerer instead of a person.

#include <QString>
#include <functional>

class QWidget;

namespace qor {

enum class TMsgIcon { Warning, Error, Information, Confirmation };

// The button sets the program uses. mbNone shows a box without buttons of
// its own; the toolkit then offers a plain OK to close it.
enum class TMsgButtons { mbNone, mbYesNoCancel, mbYesNo, mbAbortIgnore, mbOK };

// What the user answered; mrNone when the box was closed without a button.
enum class TModalResult { mrNone, mrOk, mrCancel, mrAbort, mrIgnore, mrYes, mrNo };

struct TMessageBoxRequest {
  QWidget *Parent = nullptr;
  // The texts as the program holds them: "\r" is a line break.
  QString Text;
  QString Caption;
  TMsgIcon Icon = TMsgIcon::Warning;
  TMsgButtons Buttons = TMsgButtons::mbOK;
};

using TMessageBoxAnswerer = std::function<TModalResult(const TMessageBoxRequest &)>;

// Shows Text in a modal box owned by Parent and answers the button pressed.
// An empty Caption takes the application title. "\r" in Text breaks lines.
TModalResult MessageBox(QWidget *Parent, const QString &Text, TMsgIcon Icon,
                        TMsgButtons Buttons, const QString &Caption = QString());

// Replaces the boxes with Answerer (for tests) and returns the answerer it
// replaces; an empty answerer brings back the real boxes.
TMessageBoxAnswerer SetMessageBoxAnswerer(TMessageBoxAnswerer Answerer);

}  // namespace qor
