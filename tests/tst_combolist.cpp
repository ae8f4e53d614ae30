// A combo box's list is set up as QComboBox makes it, whatever makes it (the code asking for
// view(), a change of font, the list opening), and setting it up makes nothing: most combo boxes
// sit on pages hidden at start-up and may never open. The list fitting of PopupFit goes the same
// way.
#include "combolist.h"
#include "plexatest.h"
#include "popupfit.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QListView>
#include <QVBoxLayout>
#include <QWidget>

namespace {

// The popup window QComboBox makes with the list: a child window of the combo box.
bool hasList(const QComboBox& combo)
{
    for (QObject* child : combo.children()) {
        if (child->isWidgetType() && static_cast<QWidget*>(child)->isWindow())
            return true;
    }
    return false;
}

} // namespace

class TestComboList : public QObject
{
    Q_OBJECT

private slots:
    void listSetUpAsItIsMade_data()
    {
        QTest::addColumn<QString>("maker");
        QTest::newRow("view() asked for") << "view";
        QTest::newRow("a change of font") << "font";
        QTest::newRow("the list opening") << "open";
        QTest::newRow("made before") << "before";
    }

    void listSetUpAsItIsMade()
    {
        QFETCH(QString, maker);
        QWidget window;
        auto* combo = new QComboBox(&window);
        (new QVBoxLayout(&window))->addWidget(combo);
        combo->addItems({QStringLiteral("One"), QStringLiteral("Two")});
        if (maker == QLatin1String("before"))
            combo->view();

        QList<QAbstractItemView*> seen;
        bool modelThen = false;
        onComboListMade(combo, [&seen, &modelThen](QAbstractItemView* view) {
            seen << view;
            modelThen = view->model() != nullptr;
            if (auto* list = qobject_cast<QListView*>(view))
                list->setUniformItemSizes(true);
        });
        if (maker != QLatin1String("before")) {
            QVERIFY(!hasList(*combo));
            QVERIFY(seen.isEmpty());
            if (maker == QLatin1String("view")) {
                combo->view();
            } else if (maker == QLatin1String("font")) {
                QFont font = combo->font();
                font.setPointSize(font.pointSize() + 3);
                combo->setFont(font);
            } else {
                window.show();
                QVERIFY(QTest::qWaitForWindowExposed(&window));
                combo->showPopup();
            }
            // Set up before the list had its model, so before it laid out any item.
            QVERIFY(!modelThen);
        }
        QVERIFY(hasList(*combo));
        QCOMPARE(seen.size(), 1);
        QCOMPARE(seen.first(), combo->view());
        QVERIFY(qobject_cast<QListView*>(combo->view())->uniformItemSizes());
        combo->hidePopup();
        // Once only: a list made again (another view set) is the caller's own business.
        combo->setView(new QListView);
        QCOMPARE(seen.size(), 1);
    }

    // Installed on a combo box whose list is not made yet, PopupFit makes none (that the list it
    // finds later opens wide enough is checked on the program's window, tst_hub_selection).
    void popupFitMakesNoList()
    {
        QComboBox combo;
        combo.addItem(QStringLiteral("UHD 4K 600 MHz Multi-Channel Audio"));
        PopupFit::install(&combo);
        QVERIFY(!hasList(combo));
    }
};

PLEXA_TEST_MAIN(TestComboList)
#include "tst_combolist.moc"
