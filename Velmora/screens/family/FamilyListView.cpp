/*
 * Builds the family list screen: a first section of actions, the name field and status, and a
 * second section of entry rows. Changes from FamilyShare and AppStore, and palette changes, go
 * through updateSoon, which queues a single update. update reads a ListState from FamilyShare,
 * asks the presenter's static checks what to show, and rebuilds every entry row from the
 * presenter's rows. The row actions call back into the presenter for the Text switch, or into
 * FamilyShare::remove after a confirmation box. Dialogs open with open(), delete themselves on
 * close, and the last one opened is kept in m_sheet.
 */
#include "screens/family/FamilyListView.h"

#include "family/FamilyShare.h"
#include "platform/UserDefaults.h"
#include "screens/family/AddToFamilyView.h"
#include "screens/family/FamilyInviteDialog.h"
#include "screens/family/FamilyJoinDialog.h"
#include "store/AppStore.h"
#include "ui-kit/ActionRow.h"
#include "ui-kit/Avatar.h"
#include "ui-kit/Card.h"
#include "ui-kit/LayoutContent.h"
#include "ui-kit/FormSection.h"
#include "ui-kit/GroupedForm.h"
#include "ui-kit/Symbols.h"
#include "ui-kit/Theme.h"

#include <QAction>
#include <QCheckBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QShowEvent>
#include <QToolButton>
#include <QVBoxLayout>

using Tone = GroupedForm::Tone;
using TextStyle = Typography::Style;
using Row = FamilyListPresenter::Row;

namespace {

ActionRow* actionRow(const QString& title, const QString& symbol, const QString& objectName)
{
    auto* row = new ActionRow(title, symbol);
    row->setObjectName(objectName);
    return row;
}

// The red comes from the application palette and is written into the label's own palette. update
// calls this each time so the colour follows palette changes.
void showRed(QLabel* label)
{
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, Theme::red(QGuiApplication::palette()));
    label->setPalette(palette);
}

} // namespace

// Uses the standard user defaults; the other constructor takes any UserDefaults, so the stored
// name and settings can come from elsewhere.
FamilyListView::FamilyListView(FamilyShare& family, AppStore& store, QWidget* parent)
    : FamilyListView(family, store, UserDefaults::standard(), parent)
{
}

FamilyListView::FamilyListView(FamilyShare& family, AppStore& store, UserDefaults& defaults, QWidget* parent)
    : QWidget(parent)
    , m_family(family)
    , m_store(store)
    , m_defaults(defaults)
    , m_presenter(store, defaults)
    , m_form(new GroupedForm(FamilyListPresenter::title))
{
    setObjectName(QStringLiteral("familyList"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_form);

    FormSection* start = m_form->addSection();
    start->addRow(GroupedForm::label(FamilyListPresenter::explanation, TextStyle::subheadline, Tone::secondary, true));

    // Created with an empty title; update sets it to "Invite family" or "Start a family list" from
    // the state.
    m_invite = actionRow(QString(), QStringLiteral("person.2.badge.plus"), QStringLiteral("invite"));
    connect(m_invite, &ActionRow::clicked, this, &FamilyListView::openInvite);
    start->addRow(m_invite);

    // Filled through the constructor, which does not emit textEdited, so showing the stored name
    // does not write it back.
    m_name = new QLineEdit(m_presenter.myName());
    m_name->setObjectName(QStringLiteral("myName"));
    m_name->setMinimumWidth(180);
    // Every edit is stored as typed; showing the stored name is not an edit.
    connect(m_name, &QLineEdit::textEdited, this, [this](const QString& text) { m_presenter.setMyName(text); });
    start->addLabelledRow(FamilyListPresenter::nameFieldTitle, m_name);

    m_add = actionRow(FamilyListPresenter::addTitle, QStringLiteral("plus.circle"), QStringLiteral("addBirthdays"));
    connect(m_add, &ActionRow::clicked, this, &FamilyListView::openAdd);
    start->addRow(m_add);

    m_inviteHint = GroupedForm::label(FamilyListPresenter::inviteHint, TextStyle::footnote, Tone::secondary, true);
    start->addRow(m_inviteHint);
    // Offered with a list too: someone who started their own list may still be invited to a relative's, and
    // pasting is the way in when the desktop does not hand links to the app.
    m_join = actionRow(QStringLiteral("Join with a link\u2026"), QString(), QStringLiteral("join"));
    connect(m_join, &ActionRow::clicked, this, &FamilyListView::openJoin);
    start->addRow(m_join);

    // Not a toned label: its red is set with each update.
    m_status = new QLabel;
    m_status->setTextFormat(Qt::PlainText);
    m_status->setFont(Typography::font(TextStyle::footnote));
    m_status->setWordWrap(true);
    m_status->setObjectName(QStringLiteral("status"));
    start->addRow(m_status);

    m_signInRow = actionRow(QStringLiteral("Open Settings"), QString(), QStringLiteral("openSettings"));
    // m_signInRow is declared as a QWidget, so it is cast back to reach ActionRow's clicked
    // signal.
    connect(static_cast<ActionRow*>(m_signInRow), &ActionRow::clicked, this, &FamilyListView::settingsRequested);
    start->addRow(m_signInRow);

    ActionRow* refreshRow = actionRow(QStringLiteral("Refresh"), QString(), QStringLiteral("refresh"));
    // refresh only asks FamilyShare to reload; the outcome comes back through FamilyShare::changed
    // and updateSoon.
    connect(refreshRow, &ActionRow::clicked, this, &FamilyListView::refresh);
    start->addRow(refreshRow);

    m_entries = m_form->addSection(QString(), FamilyListPresenter::sectionFooter);
    auto* rows = new QWidget;
    m_rows = new QVBoxLayout(rows);
    m_rows->setContentsMargins(0, 0, 0, 0);
    m_rows->setSpacing(Card::spacing);
    m_entries->addRow(rows);

    connect(&m_family, &FamilyShare::changed, this, &FamilyListView::updateSoon);
    connect(&m_store, &AppStore::changed, this, &FamilyListView::updateSoon);
    // Called directly, not queued, so the screen shows the current state before its first paint.
    update();
}

void FamilyListView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Spontaneous show events come from the window system, such as restoring a minimized window;
    // only shows caused by the application reload the list.
    if (!event->spontaneous())
        refresh();
}

void FamilyListView::refresh()
{
    m_family.refresh();
}

// The red of the status follows the appearance.
void FamilyListView::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // ApplicationPaletteChange covers an app-wide switch of colours, after which showRed must pick
    // up the new red.
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::ApplicationPaletteChange)
        updateSoon();
}

FamilyListPresenter::ListState FamilyListView::state() const
{
    FamilyListPresenter::ListState state;
    state.entries = m_family.entries();
    state.hasList = m_family.hasList();
    state.isOwner = m_family.isOwner();
    state.status = m_family.status();
    return state;
}

// Several fields change at the end of one refresh, and a switch's own write comes back as a store change:
// one redraw after them, never inside the control's signal.
void FamilyListView::updateSoon()
{
    // The flag turns several signals in one pass of the event loop into one queued update; update
    // clears it.
    if (m_updateQueued)
        return;
    m_updateQueued = true;
    // Queued so update runs after the current signal returns. A Text check box's toggle causes a
    // store change, and rebuildEntries deletes that check box; a direct call would delete it
    // inside its own signal.
    QMetaObject::invokeMethod(this, &FamilyListView::update, Qt::QueuedConnection);
}

void FamilyListView::update()
{
    // Cleared first so a change signalled while update runs queues another update.
    m_updateQueued = false;
    const FamilyListPresenter::ListState current = state();
    m_invite->setVisible(FamilyListPresenter::showsInvite(current));
    m_invite->setTitle(FamilyListPresenter::inviteTitle(current));
    m_add->setVisible(FamilyListPresenter::showsAddButton(current));
    // The hint and the Add row are exclusive: the hint shows only while there is no list.
    m_inviteHint->setVisible(!FamilyListPresenter::showsAddButton(current));
    m_status->setText(current.status.value_or(QString()));
    // Hidden only when there is no status; an empty status string still leaves the label shown.
    m_status->setVisible(current.status.has_value());
    showRed(m_status);
    // Shown only when the status is exactly FamilyShare::signInText().
    m_signInRow->setVisible(FamilyListPresenter::showsSignInHint(current));
    // Signing in (in Settings) gives the name; the field shows it unless the user is typing in it.
    if (!m_name->hasFocus() && m_name->text() != m_presenter.myName())
        m_name->setText(m_presenter.myName());
    m_entries->setVisible(FamilyListPresenter::showsEntries(current));
    rebuildEntries(current);
}

void FamilyListView::rebuildEntries(const FamilyListPresenter::ListState& state)
{
    // Every update discards all row widgets and builds them again, so a row's widgets and
    // connections last only until the next update.
    LayoutContent::removeAll(m_rows);
    // Set before the early return; with no list the whole section is already hidden by update.
    m_entries->setHeader(FamilyListPresenter::entriesHeader(state));
    if (!FamilyListPresenter::showsEntries(state))
        return;
    const QList<Row> rows = m_presenter.rows(state);
    // A list with no entries shows a placeholder line instead of an empty section.
    if (rows.isEmpty()) {
        QLabel* empty = GroupedForm::label(FamilyListPresenter::emptyText, TextStyle::body, Tone::secondary, true);
        empty->setObjectName(QStringLiteral("emptyList"));
        m_rows->addWidget(empty);
    }
    for (const Row& row : rows) {
        QWidget* widget = entryRow(row);
        m_rows->addWidget(widget);
        // Rows added to a screen on show stay hidden until told otherwise.
        widget->show();
    }
}

QWidget* FamilyListView::entryRow(const Row& row)
{
    auto* widget = new QWidget;
    // The object name is "entry." followed by the entry's id.
    widget->setObjectName(QStringLiteral("entry.") + row.entry.id);
    auto* layout = new QHBoxLayout(widget);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);
    layout->addWidget(new Avatar(row.name, 38), 0, Qt::AlignVCenter);

    auto* lines = new QVBoxLayout;
    lines->setSpacing(2);
    QLabel* name = GroupedForm::label(row.name, TextStyle::body, Tone::primary, true);
    name->setObjectName(QStringLiteral("name"));
    lines->addWidget(name);
    QLabel* caption = GroupedForm::label(row.caption, TextStyle::caption, Tone::secondary, true);
    caption->setObjectName(QStringLiteral("caption"));
    lines->addWidget(caption);
    // The reason line appears only for a row whose Text switch is off with a reason recorded.
    if (!row.textOffReason.isEmpty()) {
        QLabel* reason = GroupedForm::label(row.textOffReason, TextStyle::caption, Tone::secondary, true);
        reason->setObjectName(QStringLiteral("textOffReason"));
        lines->addWidget(reason);
    }
    layout->addLayout(lines, 1);

    switch (row.trailing) {
    case FamilyListPresenter::Trailing::inYourBirthdays: {
        QLabel* label = GroupedForm::label(FamilyListPresenter::inYourBirthdays, TextStyle::caption, Tone::secondary);
        label->setObjectName(QStringLiteral("inYourBirthdays"));
        layout->addWidget(label, 0, Qt::AlignVCenter);
        break;
    }
    case FamilyListPresenter::Trailing::textSwitch: {
        // A bare check box beside a name says nothing on the desktop; its label stays in view.
        auto* text = new QCheckBox(QStringLiteral("Text"));
        text->setObjectName(QStringLiteral("text"));
        text->setChecked(row.textOn);
        // Copied because row refers to a list that lives only inside rebuildEntries, while the
        // lambda outlives it.
        const QString contactID = row.contactID;
        // setTextOn writes to the store, whose changed signal reaches updateSoon, so the rows are
        // rebuilt after this signal returns.
        connect(text, &QCheckBox::toggled, this, [this, contactID](bool on) { m_presenter.setTextOn(contactID, on); });
        layout->addWidget(text, 0, Qt::AlignVCenter);
        break;
    }
    case FamilyListPresenter::Trailing::none:
        break;
    }

    // Every row keeps the Remove button's room, so the switches line up whether a row offers it or not.
    auto* remove = new QAction(Symbols::icon(QStringLiteral("trash"), Theme::red()), QStringLiteral("Remove"), widget);
    auto* button = new QToolButton;
    button->setObjectName(QStringLiteral("removeButton"));
    button->setDefaultAction(remove);
    button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    button->setAutoRaise(true);
    QSizePolicy keepRoom = button->sizePolicy();
    // A hidden button keeps its space, so rows without Remove keep their Text switches aligned
    // with rows that have it.
    keepRoom.setRetainSizeWhenHidden(true);
    button->setSizePolicy(keepRoom);
    layout->addWidget(button, 0, Qt::AlignVCenter);
    // A removable row also offers Remove in its right-click menu through the same action.
    if (row.removable) {
        remove->setObjectName(QStringLiteral("remove"));
        // Copied by value for the same reason as contactID: the row does not outlive
        // rebuildEntries.
        const FamilyEntry entry = row.entry;
        const QString name = row.name;
        connect(remove, &QAction::triggered, this, [this, entry, name] { confirmRemove(entry, name); });
        widget->addAction(remove);
        widget->setContextMenuPolicy(Qt::ActionsContextMenu);
    } else {
        // Disabled as well as hidden, so the action cannot fire from anywhere for a row the user
        // may not remove.
        remove->setEnabled(false);
        button->hide();
    }
    return widget;
}

// A removal takes the birthday off the list for every relative, and the next row's Remove slides under the
// pointer: it is confirmed first, as removals are on the desktop.
void FamilyListView::confirmRemove(const FamilyEntry& entry, const QString& name)
{
    auto* box = new QMessageBox(QMessageBox::Question, QStringLiteral("Remove from the family list"),
                                FamilyListPresenter::removeTitle(name), QMessageBox::Cancel, this);
    box->setObjectName(QStringLiteral("confirmRemove"));
    // Names come from relatives' entries; plain text shows them literally instead of as markup.
    box->setTextFormat(Qt::PlainText);
    box->setInformativeText(FamilyListPresenter::removeExplanation);
    box->setAttribute(Qt::WA_DeleteOnClose);
    QPushButton* removeButton = box->addButton(QStringLiteral("Remove"), QMessageBox::DestructiveRole);
    removeButton->setObjectName(QStringLiteral("confirmRemoveButton"));
    // Cancel is the default, so Enter alone does not remove the birthday.
    box->setDefaultButton(QMessageBox::Cancel);
    // buttonClicked fires for both buttons; only the added Remove button takes the entry off the
    // list.
    connect(box, &QMessageBox::buttonClicked, this, [this, entry, removeButton](QAbstractButton* clicked) {
        if (clicked == removeButton)
            m_family.remove(entry);
    });
    m_sheet = box;
    // open() shows the box window-modal and returns at once; WA_DeleteOnClose deletes it on close,
    // and m_sheet, a QPointer, then reads null.
    box->open();
}

void FamilyListView::openInvite()
{
    // Called before share() is read, so the invite is built after this step.
    m_family.followServerFolder();
    // The invite takes the current share; when there is none yet, the dialog makes the list and
    // its share itself.
    auto* dialog = new FamilyInviteDialog(m_family, FamilyInvite{m_family.share()}, this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    m_sheet = dialog;
    dialog->open();
}

void FamilyListView::openJoin()
{
    auto* dialog = new FamilyJoinDialog(m_family, this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    m_sheet = dialog;
    dialog->open();
}

void FamilyListView::openAdd()
{
    // The add view gets the same list, store and defaults as this screen.
    auto* dialog = new AddToFamilyView(m_family, m_store, m_defaults, this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    m_sheet = dialog;
    dialog->open();
}
