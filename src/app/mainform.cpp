#include "mainform.h"

#include "firstshow.h"
#include "ui_mainui.h"

#include <QMainWindow>

void setUpMainForm(Ui_MainUI& ui, QMainWindow* window)
{
    ui.setupUi(window);
    // The form's pictures all sit on pages hidden at start-up: each is decoded when its label is
    // first shown (decoding them here was a tenth of what start-up does before the first paint).
    setPixmapOnFirstShow(ui.configTabLogo, QStringLiteral(":/images/Assets/Plexa_T_Logo.png"));
    for (QLabel* bar : {ui.barImage, ui.barImage_2})
        setPixmapOnFirstShow(bar, QStringLiteral(":/images/Assets/barpicture.PNG"));
}
