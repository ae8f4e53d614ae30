#include "mainform.h"

#include "ui_mainui.h"

#include <QMainWindow>

void setUpMainForm(Ui_MainUI& ui, QMainWindow* window)
{
    ui.setupUi(window);
}
