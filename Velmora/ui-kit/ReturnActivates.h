#pragma once

#include <QObject>

class QAbstractButton;

// Return and Enter press a focused button, as Space does. A dialog already does this for its push
// buttons; a button on a page (the "Done" of a first-run screen) needs it given.
class ReturnActivates : public QObject {
    Q_OBJECT
public:
    static void install(QAbstractButton* button);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    using QObject::QObject;
};
