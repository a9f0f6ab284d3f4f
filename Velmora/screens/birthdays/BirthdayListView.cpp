#include "screens/birthdays/BirthdayListView.h"

#include "store/AppStore.h"
#include "ui-kit/FriendlyEmpty.h"

#include <QListWidget>
#include <QStackedLayout>

BirthdayListView::BirthdayListView(AppStore& store, QString searchText, QWidget* parent)
    : QWidget(parent)
    , m_store(store)
    , m_searchText(std::move(searchText))
    , m_pages(new QStackedLayout(this))
    , m_list(new QListWidget(this))
    , m_empty(new FriendlyEmpty(QStringLiteral("birthday.cake"), QStringLiteral("No birthdays yet"),
                                QStringLiteral("People from your contacts who have a birthday will be listed "
                                               "here, soonest first."),
                                this))
{
    m_list->setSelectionMode(QAbstractItemView::NoSelection);
    m_pages->addWidget(m_list);
    m_pages->addWidget(m_empty);
    connect(&m_store, &AppStore::changed, this, &BirthdayListView::reload);
    reload();
}

QString BirthdayListView::daysText(qint64 days)
{
    if (days <= 0)
        return QStringLiteral("Today");
    if (days == 1)
        return QStringLiteral("Tomorrow");
    return QStringLiteral("In %1 days").arg(days);
}

void BirthdayListView::reload()
{
    const QDateTime now = m_store.now();
    const Calendar calendar = m_store.calendar();
    m_list->clear();
    for (const BirthdayContact& person : m_store.contacts()) {
        if (!m_searchText.isEmpty() && !person.fullName.contains(m_searchText, Qt::CaseInsensitive))
            continue;
        // Item text is plain text: names from contact cards are never read as markup.
        m_list->addItem(person.fullName + QStringLiteral(" — ") + daysText(person.daysUntilBirthday(now, calendar)));
    }
    m_pages->setCurrentWidget(m_list->count() > 0 ? static_cast<QWidget*>(m_list) : m_empty);
}
