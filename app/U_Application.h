#pragma once
// The application as a whole: its title, the tooltip timing shared by all
// windows, and the start-up sequence the program's main runs.

#include <functional>

class QObject;
class QString;

namespace qor {

// The application title, which message boxes carry as their caption.
inline constexpr char ApplicationTitle[] = "QOR Seam Carving / Liquid Resize Plugin";

// Tooltip timing for every window of the application: a tooltip appears
// HintPause ms after the pointer comes to rest on a control and disappears
// HintHidePause ms after it appeared. Needs the QApplication.
void SetHintPause(int Milliseconds);
int HintPause();
void SetHintHidePause(int Milliseconds);
int HintHidePause();

// Menu items show their tooltip only when they carry this property set to
// true; the others keep their tooltip text to themselves.
inline constexpr char ShowHintProperty[] = "ShowHint";

// Gives Target (a widget or a menu action) the tooltip Text, where "\r"
// breaks lines as the tooltip shows them.
void SetHint(QObject *Target, const char *Text);
// Text with each "\r" turned into the line break a tooltip shows.
QString HintText(const char *Text);

// Ends the program: the event loop stops once the current command returns,
// and the windows are taken down without asking to close. Does nothing
// while no event loop runs.
void TerminateApplication();
// Replaces what TerminateApplication does (for tests) and returns the
// handler it replaces; an empty handler brings back the real termination.
std::function<void()> SetTerminateHandler(std::function<void()> Handler);

// Runs the program: creates the application and its windows in order,
// shows the main window and runs the event loop until the program ends.
int RunApplication(int &Argc, char **Argv);

}  // namespace qor
