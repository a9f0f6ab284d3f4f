#pragma once

#include "screens/family/FamilyRecordsModel.h"

#include <QWidget>

class QLabel;
class QLineEdit;
class QPushButton;

// The settings rows of the family list on this computer: the shared folder, with a way to choose another
// or go back to the default, and signing in with the name family members see.
class FamilyRecordsSection : public QWidget {
    Q_OBJECT

public:
    static const QString title;
    static const QString footer;

    explicit FamilyRecordsSection(QWidget* parent = nullptr);
    FamilyRecordsSection(FamilyRecordsModel model, QWidget* parent = nullptr);

    void chooseFolder();
    void useDefaultFolder();
    void signIn();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void update();

    FamilyRecordsModel m_model;
    QLabel* m_folder;
    QLabel* m_folderNote;
    QPushButton* m_choose;
    QPushButton* m_useDefault;
    QWidget* m_signInForm;
    QLineEdit* m_name;
    QLabel* m_signInProblem;
    QLabel* m_signedIn;
};
