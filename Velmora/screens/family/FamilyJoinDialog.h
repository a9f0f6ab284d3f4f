#pragma once

#include <QDialog>
#include <QUrl>
#include <optional>

class FamilyShare;
class QLabel;
class QLineEdit;
class QPushButton;

// Joining someone's family list with the invitation link they sent: paste it, Join. Whether joining works
// shows on the family screen, as every other outcome of the list does.
class FamilyJoinDialog : public QDialog {
    Q_OBJECT

public:
    FamilyJoinDialog(FamilyShare& family, QWidget* parent = nullptr);

    // The pasted text as an invitation link; none when it is not one.
    static std::optional<QUrl> invitationLink(const QString& text);

    QLineEdit* linkField() const { return m_link; }
    QPushButton* joinButton() const { return m_joinButton; }

    void join();

private:
    void updateButton();

    FamilyShare& m_family;
    QLineEdit* m_link;
    QLabel* m_problem;
    QPushButton* m_joinButton;
};
