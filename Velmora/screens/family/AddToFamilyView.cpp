#include "screens/family/AddToFamilyView.h"

#include "ui-kit/OnboardingViewStyle.h"
#include "family/FamilyShare.h"
#include "store/AppStore.h"
#include "ui-kit/Card.h"
#include "ui-kit/LayoutContent.h"
#include "ui-kit/ScrollingPage.h"
#include "ui-kit/Symbols.h"
#include "ui-kit/Typography.h"

#include <QDialogButtonBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QVBoxLayout>

using Tint = OnboardingViewStyle::Tint;
using TextStyle = Typography::Style;

namespace {

// A candidate: the whole row takes the click, and Space toggles it when it has the focus.
class CandidateRow : public QWidget {
public:
    explicit CandidateRow(std::function<void()> onClick) : m_onClick(std::move(onClick))
    {
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::StrongFocus);
    }

protected:
    void mouseReleaseEvent(QMouseEvent* event) override
    {
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
            m_onClick();
    }
    void keyPressEvent(QKeyEvent* event) override
    {
        if (event->key() == Qt::Key_Space)
            m_onClick();
        else
            QWidget::keyPressEvent(event);
    }

private:
    std::function<void()> m_onClick;
};

} // namespace

AddToFamilyView::AddToFamilyView(FamilyShare& family, AppStore& store, UserDefaults& defaults, QWidget* parent)
    : QDialog(parent), m_family(family), m_presenter(store, defaults)
{
    setObjectName(QStringLiteral("addToFamily"));
    setWindowTitle(AddToFamilyPresenter::title);
    setMinimumSize(380, 480);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 12, 0, 12);
    layout->setSpacing(10);
    layout->addWidget(OnboardingViewStyle::text(AddToFamilyPresenter::title, Typography::font(TextStyle::headline),
                                                Tint::primary, Qt::AlignCenter));
    m_search = new QLineEdit;
    m_search->setObjectName(QStringLiteral("search"));
    m_search->setPlaceholderText(QStringLiteral("Search"));
    m_search->setClearButtonEnabled(true);
    m_search->addAction(Symbols::icon(QStringLiteral("magnifyingglass")), QLineEdit::LeadingPosition);
    connect(m_search, &QLineEdit::textChanged, this, &AddToFamilyView::rebuild);
    auto* searchRow = new QHBoxLayout;
    searchRow->setContentsMargins(16, 0, 16, 0);
    searchRow->addWidget(m_search);
    layout->addLayout(searchRow);

    auto* page = new QWidget;
    auto* pageLayout = new QVBoxLayout(page);
    pageLayout->setContentsMargins(16, 4, 16, 8);
    auto* card = new Card(12);
    auto* rows = new QWidget;
    m_list = new QVBoxLayout(rows);
    m_list->setContentsMargins(0, 0, 0, 0);
    m_list->setSpacing(Card::spacing);
    card->addWidget(rows);
    pageLayout->addWidget(card);
    pageLayout->addStretch(1);
    layout->addWidget(new ScrollingPage(page, this), 1);

    auto* buttons = new QDialogButtonBox;
    QPushButton* cancel = buttons->addButton(QDialogButtonBox::Cancel);
    cancel->setObjectName(QStringLiteral("cancel"));
    m_add = buttons->addButton(QString(), QDialogButtonBox::AcceptRole);
    m_add->setObjectName(QStringLiteral("add"));
    m_add->setDefault(true);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(buttons, &QDialogButtonBox::accepted, this, &AddToFamilyView::addPicked);
    auto* buttonRow = new QHBoxLayout;
    buttonRow->setContentsMargins(16, 0, 16, 0);
    buttonRow->addWidget(buttons);
    layout->addLayout(buttonRow);

    // Each add refreshes the list, so the people just added drop out of the candidates.
    connect(&m_family, &FamilyShare::changed, this, &AddToFamilyView::rebuildSoon);
    connect(&store, &AppStore::changed, this, &AddToFamilyView::rebuildSoon);
    rebuild();
}

void AddToFamilyView::rebuildSoon()
{
    if (m_rebuildQueued)
        return;
    m_rebuildQueued = true;
    QMetaObject::invokeMethod(this, &AddToFamilyView::rebuild, Qt::QueuedConnection);
}

void AddToFamilyView::toggle(const QString& contactID)
{
    m_presenter.toggle(contactID);
    rebuildSoon();
}

QWidget* AddToFamilyView::candidateRow(const BirthdayContact& person)
{
    const QString id = person.id;
    auto* row = new CandidateRow([this, id] { toggle(id); });
    row->setObjectName(QStringLiteral("candidate.") + id);
    row->setAccessibleName(person.fullName);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 2, 0, 2);
    const QFont body = Typography::font(TextStyle::body);
    layout->addWidget(OnboardingViewStyle::text(person.fullName, body, Tint::primary,
                                                Qt::AlignLeading | Qt::AlignVCenter, false));
    layout->addWidget(OnboardingViewStyle::text(m_presenter.birthdayText(person), body, Tint::secondary,
                                                Qt::AlignLeading | Qt::AlignVCenter, false));
    layout->addStretch(1);
    const bool picked = m_presenter.isPicked(id);
    QLabel* mark = OnboardingViewStyle::symbol(picked ? QStringLiteral("checkmark.circle.fill") : QStringLiteral("circle"),
                                               Typography::font(TextStyle::title3), picked ? Tint::accent : Tint::secondary,
                                               Symbols::sizeFor(Typography::font(TextStyle::title3)));
    mark->setObjectName(picked ? QStringLiteral("picked") : QStringLiteral("notPicked"));
    layout->addWidget(mark);
    return row;
}

void AddToFamilyView::rebuild()
{
    m_rebuildQueued = false;
    LayoutContent::removeAll(m_list);
    for (const BirthdayContact& person : m_presenter.candidates(m_family.entries(), m_search->text())) {
        QWidget* row = candidateRow(person);
        m_list->addWidget(row);
        // Rows added to a sheet on show stay hidden until told otherwise.
        row->show();
    }
    updateButton();
}

void AddToFamilyView::updateButton()
{
    m_add->setText(m_presenter.addButtonTitle());
    m_add->setEnabled(!m_adding && m_presenter.canAdd(m_family.busy()));
}

void AddToFamilyView::addPicked()
{
    if (m_adding || !m_presenter.canAdd(m_family.busy()))
        return;
    m_adding = true;
    updateButton();
    FamilyShare* family = &m_family;
    // The adds carry on when the sheet is closed before they end; only the closing is tied to the sheet.
    const AddToFamilyPresenter::Add add = [family](const QString& name, const DateComponents& birthday,
                                                   const QString& phone, const QString& addedBy) {
        return family->add(name, birthday, phone, addedBy);
    };
    m_presenter.addPicked(add, family).then(this, [this] { accept(); });
}

void AddToFamilyView::changeEvent(QEvent* event)
{
    OnboardingViewStyle::followPalette(this, event);
    QDialog::changeEvent(event);
}
