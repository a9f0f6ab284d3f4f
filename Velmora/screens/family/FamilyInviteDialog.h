#pragma once

#include "screens/family/FamilyInvite.h"

#include <QDialog>

class FamilyShare;
class QLabel;
class QLineEdit;
class QPushButton;

// The invitation on this computer: the list's title and the app's mark, the invitation link to copy and
// send, and how a family member joins with it. Without a share yet it first makes the list and its share;
// a failure of that is shown here.
class FamilyInviteDialog : public QDialog {
    Q_OBJECT

public:
    static const QString title;
    static const QString howToJoin;

    FamilyInviteDialog(FamilyShare& family, const FamilyInvite& invite, QWidget* parent = nullptr);

    QLineEdit* linkField() const { return m_link; }
    QPushButton* copyButton() const { return m_copy; }
    QLabel* errorLabel() const { return m_error; }

    void copyLink();

private:
    void showShare(const RecordShare& share);
    void showError(const QString& message);

    QLabel* m_waiting;
    QLineEdit* m_link;
    QPushButton* m_copy;
    QLabel* m_howTo;
    QLabel* m_error;
};
