#ifndef MAINFORM_H
#define MAINFORM_H

class QMainWindow;
class Ui_MainUI;

// Builds the main form in `window`: the program's window does, and so do the tests that check the
// form alone. The form's generated set-up is one function of some twenty thousand lines; compiled
// inline into each file that builds the form, with the sanitizers on, it took each of them half a
// minute. Here it is compiled once.
void setUpMainForm(Ui_MainUI& ui, QMainWindow* window);

#endif // MAINFORM_H
