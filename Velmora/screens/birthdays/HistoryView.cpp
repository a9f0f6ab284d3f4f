#include "screens/birthdays/HistoryView.h"

#include "screens/birthdays/BirthdayListView.h"
#include "screens/birthdays/StatusLabel.h"
#include "store/AppStore.h"
#include "ui-kit/PageHeader.h"
#include "ui-kit/Avatar.h"
#include "ui-kit/FriendlyEmpty.h"
#include "ui-kit/Theme.h"
#include "ui-kit/Typography.h"

#include <QFrame>
#include <QPainter>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace {

// A row with a hairline under it, from the text's leading edge, as lists separate their rows.
class Row : public QWidget {
public:
    using QWidget::QWidget;
    static constexpr int dividerInset = 48;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        const int x = layoutDirection() == Qt::LeftToRight ? dividerInset : 0;
        painter.fillRect(QRect(x, height() - 1, width() - dividerInset, 1),
                         Theme::withOpacity(Theme::primaryText(palette()), 0.12));
    }
};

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

    auto* page = new QWidget;
    m_list = new QVBoxLayout(page);
    m_list->setContentsMargins(16, 0, 16, 16);
    m_list->setSpacing(0);
    m_list->addStretch(1);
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
    layout->addWidget(m_empty, 1, Qt::AlignCenter);

    m_rebuildTimer.setSingleShot(true);
    m_rebuildTimer.setInterval(BirthdayListView::coalesceMs);
    connect(&m_rebuildTimer, &QTimer::timeout, this, &HistoryView::rebuild);
    connect(&m_store, &AppStore::changed, &m_rebuildTimer, qOverload<>(&QTimer::start));
    rebuild();
}

QWidget* HistoryView::makeRow(const HistoryPresenter::Entry& entry)
{
    auto* row = new Row;
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 8, 0, 8);
    layout->setSpacing(12);
    layout->addWidget(new Avatar(entry.name, 36), 0, Qt::AlignTop);

    auto* top = new QHBoxLayout;
    auto* name = new QLabel(entry.name);
    name->setTextFormat(Qt::PlainText);
    name->setFont(Typography::font(Typography::Style::headline));
    name->setWordWrap(true);
    top->addWidget(name, 1);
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
    m_rebuildTimer.stop();
    const QList<HistoryPresenter::Entry> entries = m_presenter.entries();
    if (entries != m_entries) {
        // A send adds records at the top: keep the rows below and add only the new ones.
        const qsizetype added = entries.size() - m_entries.size();
        const bool prepended = added > 0 && entries.mid(added) == m_entries;
        if (!prepended) {
            qDeleteAll(m_rows);
            m_rows.clear();
        }
        const QList<HistoryPresenter::Entry> fresh = prepended ? entries.first(added) : entries;
        for (qsizetype i = 0; i < fresh.size(); ++i) {
            QWidget* row = makeRow(fresh.at(i));
            m_list->insertWidget(int(i), row);
            row->setVisible(true); // now rather than at the next event turn, so the list is whole at once
            m_rows.insert(i, row);
        }
        m_entries = entries;
    }
    const bool empty = m_entries.isEmpty();
    m_scroll->setVisible(!empty);
    m_empty->setVisible(empty);
    m_clear->setVisible(!empty);
    emit rebuilt();
}
