#pragma once

#include <QObject>

// Keeps the mouse wheel from changing values the user is only scrolling past. A date, time or number
// field or a pop-up menu that does not have keyboard focus passes the wheel on to the page around it, so
// the page scrolls; once the user has clicked into it (or tabbed to it), the wheel steps its value.
// Installed once for the whole application.
class WheelGuard : public QObject {
    Q_OBJECT
public:
    // Installs the guard on the running application; later calls do nothing.
    static void install();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    using QObject::QObject;
};
