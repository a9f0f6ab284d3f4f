/*
 * Shows the link that invites family to the list. The dialog opens with a waiting message. When
 * the invite already carries a share, it switches straight to the link; otherwise it asks
 * FamilyShare to prepare one and, once that finishes, shows either the link or an error. The link
 * field, the copy button and the instructions stay hidden until showShare runs, and the error
 * label until showError runs; both of these hide the waiting text.
 */
#include "screens/family/FamilyInviteDialog.h"

#include "family/FamilyShare.h"
#include "platform/ContinueIn.h"
#include "ui-kit/GroupedForm.h"
#include "ui-kit/Symbols.h"
#include "ui-kit/Theme.h"
#include "ui-kit/VelmoraBadge.h"

#include <QClipboard>
#include <QDialogButtonBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

using Tone = GroupedForm::Tone;
using TextStyle = Typography::Style;

const QString FamilyInviteDialog::title = QStringLiteral("Family Birthdays");
const QString FamilyInviteDialog::howToJoin =
    QStringLiteral("Send this link to your family. Opening it on a computer with Quellory joins the list, or they "
                   "paste it under Family Birthdays, Join with a link. Their computer needs the same shared folder "
                   "(Settings, Family list).");

FamilyInviteDialog::FamilyInviteDialog(FamilyShare& family, const FamilyInvite& invite, QWidget* parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("familyInvite"));
    setWindowTitle(QStringLiteral("Invite family"));
    setMinimumWidth(420);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 24, 24, 16);
    layout->setSpacing(14);
    layout->addWidget(new VelmoraBadge(64), 0, Qt::AlignHCenter);
    QLabel* heading = GroupedForm::label(title, TextStyle::title3);
    heading->setFont(Typography::font(TextStyle::title3, QFont::Bold));
    heading->setAlignment(Qt::AlignHCenter);
    layout->addWidget(heading);

    // The waiting text word-wraps and is centred, and it stays until either outcome replaces it.
    m_waiting = GroupedForm::label(QStringLiteral("Preparing the invitation\u2026"), TextStyle::body, Tone::secondary, true);
    m_waiting->setAlignment(Qt::AlignHCenter);
    layout->addWidget(m_waiting);

    auto* linkRow = new QHBoxLayout;
    m_link = new QLineEdit;
    m_link->setObjectName(QStringLiteral("link"));
    // Read-only, so the link can be selected and copied but not edited.
    m_link->setReadOnly(true);
    m_link->setAccessibleName(QStringLiteral("Invitation link"));
    linkRow->addWidget(m_link, 1);
    m_copy = new QPushButton(Symbols::icon(QStringLiteral("doc.on.doc")), QStringLiteral("Copy Link"));
    m_copy->setObjectName(QStringLiteral("copyLink"));
    connect(m_copy, &QPushButton::clicked, this, &FamilyInviteDialog::copyLink);
    linkRow->addWidget(m_copy);
    layout->addLayout(linkRow);

    m_howTo = GroupedForm::label(howToJoin, TextStyle::footnote, Tone::secondary, true);
    layout->addWidget(m_howTo);

    // Not a toned label: its red is its own.
    m_error = new QLabel;
    m_error->setTextFormat(Qt::PlainText);
    m_error->setFont(Typography::font(TextStyle::footnote));
    m_error->setWordWrap(true);
    m_error->setObjectName(QStringLiteral("error"));
    layout->addWidget(m_error);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addStretch(1);
    layout->addWidget(buttons);

    // Everything below the heading except the waiting text starts hidden; showShare or showError
    // then reveals its own part.
    m_link->hide();
    m_copy->hide();
    m_howTo->hide();
    m_error->hide();

    // A known share skips preparation, and the return leaves no continuation pending.
    if (invite.existing) {
        showShare(*invite.existing);
        return;
    }
    // The continuation is tied to this dialog through continueIn; the dialog's title is passed to
    // prepareShare.
    continueIn(this, family.prepareShare(title), [this](const FamilyShare::PreparedShare& prepared) {
        if (prepared.share)
            showShare(*prepared.share);
        else
            showError(QStringLiteral("Couldn't prepare the invitation: ") + prepared.error.description());
    });
}

void FamilyInviteDialog::showShare(const RecordShare& share)
{
    m_waiting->hide();
    m_link->setText(share.url.toString());
    // The cursor goes back to 0, so a long link shows its start rather than its end.
    m_link->setCursorPosition(0);
    m_link->show();
    m_copy->show();
    m_howTo->show();
    // The focus moves to Copy, so a keypress copies the link at once.
    m_copy->setFocus();
}

void FamilyInviteDialog::showError(const QString& message)
{
    m_waiting->hide();
    m_error->setText(message);
    QPalette palette = m_error->palette();
    // The red is taken from the application palette, and only the WindowText role of this label
    // changes.
    palette.setColor(QPalette::WindowText, Theme::red(QGuiApplication::palette()));
    m_error->setPalette(palette);
    m_error->show();
}

void FamilyInviteDialog::copyLink()
{
    // Copies the field's text, which showShare set from the share's URL.
    QGuiApplication::clipboard()->setText(m_link->text());
}
