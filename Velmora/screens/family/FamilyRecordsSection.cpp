/*
 * Shows and edits the family list's settings on this computer through a FamilyRecordsModel. It
 * covers the shared folder in force, buttons to choose another folder or return to the default,
 * and a sign-in form that gives way to a signed-in line once an account exists. Every action calls
 * the model and then update(), which reads everything back from the model, so the widgets hold no
 * state of their own. update() also runs at the end of construction and on every show, so the
 * section reflects changes made elsewhere.
 */
#include "screens/family/FamilyRecordsSection.h"

#include "ui-kit/GroupedForm.h"

#include <QDir>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

using Tone = GroupedForm::Tone;
using TextStyle = Typography::Style;

const QString FamilyRecordsSection::title = QStringLiteral("Family list");
const QString FamilyRecordsSection::footer =
    QStringLiteral("Family members share one list through a folder every computer can reach, such as a synced or "
                   "network folder. Everyone chooses the same folder and signs in with their own name.");

// Delegates with a model built on the app's own defaults, folder and account file, so both
// constructors build the same widgets.
FamilyRecordsSection::FamilyRecordsSection(QWidget* parent) : FamilyRecordsSection(FamilyRecordsModel(), parent) {}

FamilyRecordsSection::FamilyRecordsSection(FamilyRecordsModel model, QWidget* parent)
    : QWidget(parent), m_model(std::move(model))
{
    setObjectName(QStringLiteral("familyRecords"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);

    layout->addWidget(GroupedForm::label(QStringLiteral("Shared folder"), TextStyle::body));
    // Filled by update(); selectable so the path can be copied out.
    m_folder = GroupedForm::label(QString(), TextStyle::footnote, Tone::secondary, true);
    m_folder->setObjectName(QStringLiteral("folder"));
    m_folder->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(m_folder);
    // Shown only while the environment names the folder; update() toggles it.
    m_folderNote = GroupedForm::label(
        QStringLiteral("This folder comes from the QUELLORY_RECORDS_DIR environment variable for as long as it is set."),
        TextStyle::footnote, Tone::secondary, true);
    m_folderNote->setObjectName(QStringLiteral("folderNote"));
    layout->addWidget(m_folderNote);
    auto* folderButtons = new QHBoxLayout;
    m_choose = new QPushButton(QStringLiteral("Choose\u2026"));
    m_choose->setObjectName(QStringLiteral("chooseFolder"));
    connect(m_choose, &QPushButton::clicked, this, &FamilyRecordsSection::chooseFolder);
    folderButtons->addWidget(m_choose);
    m_useDefault = new QPushButton(QStringLiteral("Use the default"));
    m_useDefault->setObjectName(QStringLiteral("useDefaultFolder"));
    connect(m_useDefault, &QPushButton::clicked, this, &FamilyRecordsSection::useDefaultFolder);
    folderButtons->addWidget(m_useDefault);
    folderButtons->addStretch(1);
    layout->addLayout(folderButtons);

    layout->addSpacing(6);
    m_signedIn = GroupedForm::label(QString(), TextStyle::body, Tone::primary, true);
    m_signedIn->setObjectName(QStringLiteral("signedIn"));
    layout->addWidget(m_signedIn);

    m_signInForm = new QWidget;
    auto* form = new QVBoxLayout(m_signInForm);
    form->setContentsMargins(0, 0, 0, 0);
    form->addWidget(GroupedForm::label(
        QStringLiteral("Sign in on this computer with the name your family sees."), TextStyle::body, Tone::primary, true));
    auto* nameRow = new QHBoxLayout;
    m_name = new QLineEdit;
    m_name->setObjectName(QStringLiteral("accountName"));
    m_name->setPlaceholderText(QStringLiteral("Your name"));
    m_name->setAccessibleName(QStringLiteral("Your name"));
    // Enter in the name field and the Sign in button both run signIn, so a failed attempt can be
    // retried from either.
    connect(m_name, &QLineEdit::returnPressed, this, &FamilyRecordsSection::signIn);
    nameRow->addWidget(m_name, 1);
    auto* signInButton = new QPushButton(QStringLiteral("Sign in"));
    signInButton->setObjectName(QStringLiteral("signIn"));
    connect(signInButton, &QPushButton::clicked, this, &FamilyRecordsSection::signIn);
    nameRow->addWidget(signInButton);
    form->addLayout(nameRow);
    m_signInProblem = GroupedForm::label(QString(), TextStyle::footnote, Tone::secondary, true);
    m_signInProblem->setObjectName(QStringLiteral("signInProblem"));
    // Hidden until a sign-in fails; signIn sets its text and shows it.
    m_signInProblem->hide();
    form->addWidget(m_signInProblem);
    layout->addWidget(m_signInForm);

    // Fills the folder, the note, the button states and the account rows before the first show.
    update();
}

// Another window or the family screen may have changed what is stored.
void FamilyRecordsSection::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    update();
}

void FamilyRecordsSection::update()
{
    // Native separators, so on Windows the path reads with backslashes.
    m_folder->setText(QDir::toNativeSeparators(m_model.folder()));
    const bool fromEnvironment = FamilyRecordsModel::folderFromEnvironment();
    m_folderNote->setVisible(fromEnvironment);
    // While the environment decides the folder, a stored choice would change nothing, so both
    // buttons are disabled. Use the default also stays disabled when the default is already in
    // force.
    m_choose->setEnabled(!fromEnvironment);
    m_useDefault->setEnabled(!fromEnvironment && !m_model.usesDefaultFolder());

    const std::optional<QString> name = m_model.accountName();
    // The signed-in line and the sign-in form are never shown together: an account name swaps the
    // form for the line.
    m_signedIn->setVisible(name.has_value());
    m_signedIn->setText(QStringLiteral("Signed in on this computer as ") + name.value_or(QString()));
    m_signInForm->setVisible(!name);
}

void FamilyRecordsSection::chooseFolder()
{
    // Opens on the folder in force; an empty path means the dialog was cancelled, and then nothing
    // is stored.
    const QString path = QFileDialog::getExistingDirectory(this, QStringLiteral("Choose the shared folder"), m_model.folder());
    if (path.isEmpty())
        return;
    m_model.chooseFolder(path);
    update();
}

void FamilyRecordsSection::useDefaultFolder()
{
    m_model.useDefaultFolder();
    update();
}

void FamilyRecordsSection::signIn()
{
    QString problem;
    // On failure the typed name stays in the field for correction, and the model's reason shows
    // under it.
    if (!m_model.signIn(m_name->text(), &problem)) {
        m_signInProblem->setText(problem);
        m_signInProblem->show();
        return;
    }
    // On success update() hides the form, so the problem line and the field are reset for any
    // later sign-in.
    m_signInProblem->hide();
    m_name->clear();
    update();
}
