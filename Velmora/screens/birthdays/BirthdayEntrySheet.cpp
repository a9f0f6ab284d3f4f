/*
 * Builds the birthday dialog's widgets around a BirthdayEntryModel and keeps the two in step.
 * showFromModel writes the model into the widgets with their signals blocked, and the handlers
 * connected after it write each user change back into the model and rebuild the day list. Save
 * takes the birthday from the model, hands it to the SaveAction and watches the future it returns.
 * Save stays disabled until that future finishes, and then the sheet either accepts or shows the
 * reason for the failure.
 */
#include "screens/birthdays/BirthdayEntrySheet.h"

#include "ui-kit/OnboardingViewStyle.h"
#include "screens/birthdays/SymbolLine.h"
#include "store/AppStore.h"
#include "ui-kit/Card.h"
#include "ui-kit/Typography.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QEvent>
#include <QFormLayout>
#include <QFutureWatcher>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

using Style = OnboardingViewStyle;
using TextStyle = Typography::Style;

BirthdayEntrySheet::BirthdayEntrySheet(AppStore& store, const QString& name, std::optional<LocalBirthday> initial,
                                       SaveAction onSave, QWidget* parent)
    : QDialog(parent)
    , m_model(store.calendar(), store.now(), initial)
    , m_onSave(std::move(onSave))
{
    setObjectName(QStringLiteral("birthdayEntrySheet"));
    const QString title = BirthdayEntryModel::title(name);
    setWindowTitle(title);
    setMinimumSize(minimumWidth, minimumHeight);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 16, 20, 16);
    layout->setSpacing(6);
    QLabel* heading = Style::text(title, Typography::font(TextStyle::headline), Style::Tint::primary, Qt::AlignCenter);
    heading->setObjectName(QStringLiteral("title"));
    layout->addWidget(heading);
    layout->addSpacing(10);

    auto* card = new Card(12);
    auto* form = new QFormLayout;
    form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    form->setHorizontalSpacing(16);
    form->setVerticalSpacing(10);

    m_month = new QComboBox;
    m_month->setObjectName(QStringLiteral("month"));
    const QStringList months = m_model.monthNames();
    for (int month = 1; month <= 12; ++month)
        m_month->addItem(months.value(month - 1), month);
    form->addRow(QStringLiteral("Month"), m_month);

    m_day = new QComboBox;
    m_day->setObjectName(QStringLiteral("day"));
    form->addRow(QStringLiteral("Day"), m_day);

    m_includeYear = new QCheckBox(QStringLiteral("I know the year"));
    m_includeYear->setObjectName(QStringLiteral("includeYear"));
    form->addRow(m_includeYear);

    m_year = new QComboBox;
    m_year->setObjectName(QStringLiteral("year"));
    // Each item's data is the year as qint64, so findData can match the model's year directly.
    for (qint64 year = BirthdayEntryModel::firstYear; year <= m_model.lastYear(); ++year)
        m_year->addItem(QString::number(year), year); // plain digits, no grouping
    auto* yearLabel = new QLabel(QStringLiteral("Year"));
    form->addRow(yearLabel, m_year);
    // The label is kept so that the toggle handler and showFromModel can hide it together with the
    // year combo box.
    m_yearRow = yearLabel;
    card->addLayout(form);
    layout->addWidget(card);

    QLabel* footer = Style::text(QStringLiteral("Year is optional. The birthday is saved to their contact card in your "
                                                "address book on this computer, so your other apps see it too."),
                                 Typography::font(TextStyle::footnote), Style::Tint::secondary);
    footer->setContentsMargins(6, 0, 6, 0);
    layout->addWidget(footer);

    // Why the last save did not reach the contact card.
    auto* failure = new SymbolLine(QStringLiteral("exclamationmark.triangle.fill"), Style::Tint::orange,
                                   Typography::font(TextStyle::subheadline));
    failure->setContentsMargins(6, 8, 6, 0);
    m_failure = failure;
    m_failureText = failure->label();
    m_failureText->setObjectName(QStringLiteral("failure"));
    m_failure->hide();
    layout->addWidget(m_failure);
    layout->addStretch(1);

    auto* buttons = new QDialogButtonBox;
    QPushButton* cancel = buttons->addButton(QStringLiteral("Cancel"), QDialogButtonBox::RejectRole);
    cancel->setAutoDefault(false);
    m_saveButton = buttons->addButton(QStringLiteral("Save"), QDialogButtonBox::AcceptRole);
    m_saveButton->setDefault(true);
    connect(buttons, &QDialogButtonBox::accepted, this, &BirthdayEntrySheet::save);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);

    // The widgets are filled before the handlers are connected, so the starting values are shown
    // without being written back into the model.
    showFromModel();
    connect(m_month, &QComboBox::currentIndexChanged, this, [this] {
        m_model.setMonth(m_month->currentData().toLongLong());
        fillDays();
    });
    connect(m_day, &QComboBox::currentIndexChanged, this, [this] {
        // An index of -1 means no day is chosen; it is ignored so the model keeps the day it has.
        if (m_day->currentIndex() >= 0)
            m_model.setDay(m_day->currentData().toLongLong());
    });
    connect(m_includeYear, &QCheckBox::toggled, this, [this](bool on) {
        m_model.setIncludeYear(on);
        m_yearRow->setVisible(on);
        m_year->setVisible(on);
        fillDays();
    });
    connect(m_year, &QComboBox::currentIndexChanged, this, [this] {
        if (m_year->currentIndex() >= 0)
            m_model.setYear(m_year->currentData().toLongLong());
        // The day list is rebuilt even when no year is selected, because the year decides how many
        // days February lists.
        fillDays();
    });
    Style::refresh(this);
}

BirthdayEntrySheet* BirthdayEntrySheet::present(AppStore& store, const QString& name,
                                                std::optional<LocalBirthday> initial, SaveAction onSave, QWidget* parent)
{
    auto* sheet = new BirthdayEntrySheet(store, name, std::move(initial), std::move(onSave), parent);
    // The sheet deletes itself once closed, so the returned pointer must not be used after that;
    // AddBirthdaysView keeps it in a QPointer.
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    sheet->setWindowModality(Qt::WindowModal);
    // open() shows the sheet without a nested event loop, so present returns at once and the
    // result arrives through the save and reject paths.
    sheet->open();
    return sheet;
}

void BirthdayEntrySheet::showFromModel()
{
    // Without the blockers, each setCurrentIndex or setChecked would run its handler and write a
    // half-shown state into the model, for example clamping the day through setMonth.
    const QSignalBlocker blockMonth(m_month);
    const QSignalBlocker blockYear(m_year);
    const QSignalBlocker blockToggle(m_includeYear);
    m_month->setCurrentIndex(m_month->findData(m_model.month()));
    m_includeYear->setChecked(m_model.includeYear());
    m_yearRow->setVisible(m_model.includeYear());
    m_year->setVisible(m_model.includeYear());
    // A year outside the rows selects none; the form keeps it until another is picked.
    m_year->setCurrentIndex(m_year->findData(m_model.year()));
    fillDays();
}

void BirthdayEntrySheet::fillDays()
{
    // The form may hold a day past the month's end (29 February, then a common year): it stays chosen, so
    // only Save shortens it.
    const QSignalBlocker block(m_day);
    // Suppose the model holds 29 February and the year 2023 is chosen: daysInMonth is 28, but 29
    // rows are listed, so day 29 stays selected.
    const qint64 rows = std::max<qint64>(m_model.daysInMonth(), m_model.day());
    m_day->clear();
    for (qint64 day = 1; day <= rows; ++day)
        m_day->addItem(locale().toString(day), day);
    m_day->setCurrentIndex(m_day->findData(m_model.day()));
}

void BirthdayEntrySheet::save()
{
    // m_saving drops a second Save, for example Enter on the default button, while a save is still
    // running; without a SaveAction, Save does nothing.
    if (m_saving || !m_onSave)
        return;
    m_saving = true;
    m_saveButton->setEnabled(false);
    m_failure->hide();
    // The watcher goes with the sheet: a save that ends after Cancel closed the sheet finds nobody to tell.
    auto* watcher = new QFutureWatcher<std::optional<QString>>(this);
    connect(watcher, &QFutureWatcher<std::optional<QString>>::finished, this, [this, watcher] {
        watcher->deleteLater();
        const std::optional<QString> failure =
            watcher->future().isValid() && watcher->future().resultCount() > 0 ? watcher->result() : std::nullopt;
        m_saving = false;
        m_saveButton->setEnabled(true);
        // The signal goes out before accept(), so listeners receive it while the sheet is still
        // open.
        emit saveFinished(failure);
        if (failure) {
            m_failureText->setText(*failure);
            m_failure->show();
            return;
        }
        accept();
    });
    // The future is attached only after finished is connected, so a future that is already done
    // still reaches the handler.
    watcher->setFuture(m_onSave(m_model.birthday()));
}

void BirthdayEntrySheet::changeEvent(QEvent* event)
{
    QDialog::changeEvent(event);
    Style::followPalette(this, event);
}
