#ifndef POPUPFIT_H
#define POPUPFIT_H

#include <QObject>

class QComboBox;

// Makes a combo box's list wide enough for its longest item whenever it opens. QComboBox sizes
// its list to the widest text in the combo's own font, but the list draws its items with its own
// delegate, margins and frame, beside a scroll bar when there are more items than it shows at
// once; a long item ("UHD 4K 600 MHz Multi-Ch") is then shortened in the middle to something that
// reads like another item. Lists filled at run time with long item texts get this.
class PopupFit : public QObject
{
public:
    // Installs the fitting on `combo`'s list, now or when the list is made; once per combo.
    static void install(QComboBox* combo);

    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    explicit PopupFit(QComboBox* combo);
    void fit();

    QComboBox* combo;
};

#endif // POPUPFIT_H
