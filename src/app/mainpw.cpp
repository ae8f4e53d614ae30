#include "mainwin.h"
#include "appfonts.h"
#include "dpiawareness.h"
#include "firstpaintprobe.h"
#include "resources.h"
#include "stagedfiles.h"

#include <QApplication>
#include <QDebug>

int main(int argc, char* argv[])
{
    Platform::setProcessDpiUnaware();
    QApplication app(argc, argv);
    // What a run that did not live to finish a write left beside a file goes, off the window's
    // thread: a place that does not answer (a share gone away) holds neither the window nor the
    // program's end. What this run writes meanwhile is entered, locked, and left alone.
    startTidyingStagedFiles();
    qDebug() << qVersion();
    initPlexaResources();
    installApplicationFonts();

    MainWin window;
    installFirstPaintProbe(&window);
    window.show();
    QObject::connect(&app, SIGNAL(aboutToQuit()), &window, SLOT(cleanUp()));
    return app.exec();
}
