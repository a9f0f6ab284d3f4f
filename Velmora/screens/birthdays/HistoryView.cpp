/*
 * Shows the presenter's entries as rows inside one card in a scroll area, or a friendly empty
 * state when there are none. Store changes restart a single-shot timer, so a burst of changes
 * causes only one rebuild. rebuild() compares the fresh entries with those last shown: when new
 * records were only added at the top, it builds rows just for them; otherwise it replaces every
 * row. Clear goes through a confirmation box, held in m_confirmation, so at most one can be open.
 */
#include "screens/birthdays/HistoryView.h"

#include "screens/birthdays/BirthdayListView.h"
#include "screens/birthdays/StatusLabel.h"
#include "store/AppStore.h"
#include "ui-kit/PageHeader.h"
#include "ui-kit/Avatar.h"
#include "ui-kit/Card.h"
#include "ui-kit/CardRow.h"
#include "ui-kit/FriendlyEmpty.h"
#include "ui-kit/Theme.h"
#include "ui-kit/Typography.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace {

// The empty second field of StatusText means the label shows no symbol; only the text and its tone
// appear.
StatusLabel* toned(const QString& text, Typography::Style style, StatusText::Tone tone, bool wrap = true)
{
    auto* label = new StatusLabel(style);
    label->setWordWrap(wrap);
    label->setStatus(StatusText{text, QString(), tone});
    return label;
}

} // namespace

HistoryView::HistoryView(AppStore& store, QWidget* parent)
    : QWidget(parent)
    , m_store(store)
    , m_presenter(store)
    , m_clear(new QPushButton(QStringLiteral("Clear"), this))
    , m_scroll(new QScrollArea(this))
    , m_list(nullptr)
    , m_empty(new FriendlyEmpty(QStringLiteral("paperplane.fill"), QStringLiteral("Nothing sent yet"),
                                QStringLiteral("Birthday texts will show up here once they go out."), this))
{
    auto* header = new PageHeader(QStringLiteral("Sent texts"), this);
    header->addTrailing(m_clear);
    connect(m_clear, &QPushButton::clicked, this, &HistoryView::confirmClear);

    // One card holds the rows, as the birthday list's months do.
    auto* page = new QWidget;
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(PageHeader::horizontalMargin, 0, PageHeader::horizontalMargin, 16);
    column->setSpacing(0);
    m_card = new Card(0);
    m_card->setObjectName(QStringLiteral("sentCard"));
    m_list = m_card->contentLayout();
    m_list->setSpacing(0);
    column->addWidget(m_card);
    column->addStretch(1);
    m_scroll->setWidget(page);
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setFocusPolicy(Qt::NoFocus);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(header);
    layout->addWidget(m_scroll, 1);
    // The scroll area and the empty state share the layout; rebuild() makes exactly one of them
    // visible.
    layout->addWidget(m_empty, 1, Qt::AlignCenter);

    m_rebuildTimer.setSingleShot(true);
    m_rebuildTimer.setInterval(BirthdayListView::coalesceMs);
    connect(&m_rebuildTimer, &QTimer::timeout, this, &HistoryView::rebuild);
    // Each change restarts the timer, so rebuild runs coalesceMs after the last change of a burst.
    // Three changes in quick succession give one rebuild.
    connect(&m_store, &AppStore::changed, &m_rebuildTimer, qOverload<>(&QTimer::start));
    // The first build happens immediately rather than waiting for a store change.
    rebuild();
}

QWidget* HistoryView::makeRow(const HistoryPresenter::Entry& entry)
{
    auto* row = new CardRow(avatarSize);
    QHBoxLayout* layout = row->rowLayout();
    layout->addWidget(new Avatar(entry.name, avatarSize), 0, Qt::AlignTop);

    auto* top = new QHBoxLayout;
    auto* name = new QLabel(entry.name);
    name->setTextFormat(Qt::PlainText);
    name->setFont(Typography::font(Typography::Style::headline));
    name->setWordWrap(true);
    top->addWidget(name, 1);
    // The date does not wrap, so the time stays on its line, while the name takes the remaining
    // width and wraps.
    top->addWidget(toned(entry.date, Typography::Style::caption, StatusText::Tone::secondary, false), 0, Qt::AlignTop);

    auto* outcome = new StatusLabel(Typography::Style::caption);
    outcome->setWordWrap(true);
    outcome->setStatus(entry.outcome);

    auto* lines = new QVBoxLayout;
    lines->setSpacing(4);
    lines->addLayout(top);
    lines->addWidget(toned(entry.message, Typography::Style::subheadline, StatusText::Tone::secondary));
    lines->addWidget(outcome);
    layout->addLayout(lines, 1);
    return row;
}

// The log cannot be brought back, so Clear asks first; Cancel is the default and Escape closes it.
void HistoryView::confirmClear()
{
    // A second press while the question is open does nothing.
    if (m_confirmation)
        return;
    auto* box = new QMessageBox(this);
    box->setObjectName(QStringLiteral("clearConfirmation"));
    box->setIcon(QMessageBox::Warning);
    box->setTextFormat(Qt::PlainText);
    box->setWindowTitle(QStringLiteral("Clear sent texts"));
    box->setText(QStringLiteral("Clear the list of sent texts?"));
    box->setInformativeText(QStringLiteral("The list can't be brought back. Texts already sent today still won't be "
                                           "sent again."));
    QPushButton* clear = box->addButton(QStringLiteral("Clear"), QMessageBox::DestructiveRole);
    clear->setObjectName(QStringLiteral("confirmClear"));
    QPushButton* cancel = box->addButton(QMessageBox::Cancel);
    box->setDefaultButton(cancel);
    box->setEscapeButton(cancel);
    box->setWindowModality(Qt::WindowModal);
    box->setAttribute(Qt::WA_DeleteOnClose);
    // The box deletes itself on close, so the pointer is cleared first. Only the Clear button
    // empties the log; Cancel, Escape, and closing the window leave it untouched.
    connect(box, &QMessageBox::finished, this, [this, box, clear] {
        m_confirmation = nullptr;
        if (box->clickedButton() == clear)
            m_presenter.clear();
    });
    m_confirmation = box;
    box->open();
}

void HistoryView::rebuild()
{
    // Stopping the timer drops any pending timeout, so a direct call does not trigger a second
    // rebuild right after.
    m_rebuildTimer.stop();
    const QList<HistoryPresenter::Entry> entries = m_presenter.entries();
    // Equality covers the date text and the outcome as well, so a changed status on an existing
    // record also counts as a change.
    if (entries != m_entries) {
        // A send adds records at the top: keep the rows below and add only the new ones.
        const qsizetype added = entries.size() - m_entries.size();
        // With 3 rows shown and 5 entries now, added is 2. If entries.mid(2) equals the old 3,
        // only 2 rows are built. Otherwise, including when the count stays the same or shrinks,
        // every row is deleted and rebuilt.
        const bool prepended = added > 0 && entries.mid(added) == m_entries;
        if (!prepended) {
            qDeleteAll(m_rows);
            m_rows.clear();
        }
        const QList<HistoryPresenter::Entry> fresh = prepended ? entries.first(added) : entries;
        // Inserting at index i, in order, puts the fresh rows above the kept ones, and m_rows
        // stays in on-screen order.
        for (qsizetype i = 0; i < fresh.size(); ++i) {
            QWidget* row = makeRow(fresh.at(i));
            m_list->insertWidget(int(i), row);
            row->setVisible(true); // now rather than at the next event turn, so the list is whole at once
            m_rows.insert(i, row);
        }
        m_entries = entries;
        // Every row except the last gets a divider. This is recomputed for all rows because the
        // set of rows has changed.
        for (qsizetype i = 0; i < m_rows.size(); ++i)
            static_cast<CardRow*>(m_rows.at(i))->setDivider(i + 1 < m_rows.size());
    }
    const bool empty = m_entries.isEmpty();
    m_scroll->setVisible(!empty);
    m_card->setVisible(!empty);
    m_empty->setVisible(empty);
    m_clear->setVisible(!empty);
    // Emitted on every call, even when nothing changed.
    emit rebuilt();
}
