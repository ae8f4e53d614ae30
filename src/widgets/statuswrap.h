#ifndef STATUSWRAP_H
#define STATUSWRAP_H

#include <QObject>
#include <QString>

class QStatusBar;

// Shows a status message that is wider than the bar on as many lines as it needs (up to
// MaxLines), so the end of a long message is on screen: a refused port's remedy comes after the
// page's own message ("Failed to open serial port. ... Permission denied: add your user to the
// "dialout" group ..."), and a bar that cut it off at the window's width would hide exactly that.
// The bar grows while such a message shows and goes back to one line after it. A message longer
// than MaxLines is cut at the last line and is whole in the bar's tool tip (as written: plainToolTip).
class StatusWrap : public QObject
{
    Q_OBJECT

public:
    static constexpr int MaxLines = 4;

    // Installs the wrapping on `bar` (owned by the bar); once per bar.
    static void install(QStatusBar* bar);

    bool eventFilter(QObject* watched, QEvent* event) override;

private slots:
    void messageChanged(const QString& message);

private:
    explicit StatusWrap(QStatusBar* bar);
    // Where the bar draws its message, and the height of `message` wrapped into that width.
    QRect messageRect() const;
    int wrappedHeight(const QString& message) const;
    void fit();
    bool paintWrapped();

    QStatusBar* bar;
    bool wrapping = false;
    bool ownToolTip = false;
};

#endif // STATUSWRAP_H
