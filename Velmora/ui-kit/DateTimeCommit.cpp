#include "ui-kit/DateTimeCommit.h"

#include "ui-kit/TimeField.h"

#include <QDateTimeEdit>
#include <QEvent>
#include <QKeyEvent>
#include <QSignalBlocker>

namespace {

constexpr const char* typingProperty = "velmoraTyping";
constexpr const char* handedOnProperty = "velmoraHandedOn";

void setTyping(QDateTimeEdit* field, bool typing)
{
    field->setProperty(typingProperty, typing);
}

// A key that changes the text rather than moving in it or stepping the value.
bool editsText(const QKeyEvent* key)
{
    switch (key->key()) {
    case Qt::Key_Backspace:
    case Qt::Key_Delete:
        return true;
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Escape:
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
        return false;
    default:
        return !key->text().isEmpty() && key->text().at(0).isPrint();
    }
}

// Follows the keys typed into a field and hands its typing on when the field is hidden.
class TypingWatch : public QObject {
public:
    explicit TypingWatch(QDateTimeEdit* field) : QObject(field), m_field(field) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == m_field) {
            if (event->type() == QEvent::KeyPress && editsText(static_cast<QKeyEvent*>(event)))
                setTyping(m_field, true);
            else if (event->type() == QEvent::Hide && m_field->property(typingProperty).toBool())
                m_field->interpretText(); // the page closes under the typing: what was typed counts
        }
        return QObject::eventFilter(watched, event);
    }

private:
    QDateTimeEdit* m_field;
};

} // namespace

void DateTimeCommit::attach(QDateTimeEdit* field, std::function<void(const QDateTime&)> commit)
{
    // Without keyboard tracking the field changes its value only when the typing is interpreted (Return,
    // focus out) or the value is stepped; typing in between leaves the value alone.
    field->setKeyboardTracking(false);
    field->installEventFilter(new TypingWatch(field));
    field->setProperty(handedOnProperty, field->dateTime());
    QObject::connect(field, &QDateTimeEdit::dateTimeChanged, field, [field, commit](const QDateTime& value) {
        setTyping(field, false);
        // Typing that ends where it began (or is refused and put back) changes nothing.
        if (field->property(handedOnProperty).toDateTime() == value)
            return;
        field->setProperty(handedOnProperty, value);
        commit(value);
    });
    QObject::connect(field, &QAbstractSpinBox::editingFinished, field, [field] { setTyping(field, false); });
}

bool DateTimeCommit::isTyping(const QDateTimeEdit* field)
{
    return field->property(typingProperty).toBool() && field->hasFocus();
}

void DateTimeCommit::show(QDateTimeEdit* field, const QDateTime& value)
{
    if (isTyping(field) || field->dateTime() == value)
        return;
    const QSignalBlocker blocker(field);
    field->setDateTime(value);
    field->setProperty(handedOnProperty, field->dateTime());
}

void DateTimeCommit::show(QDateTimeEdit* field, const QDate& value)
{
    if (isTyping(field) || field->date() == value)
        return;
    const QSignalBlocker blocker(field);
    field->setDate(value);
    field->setProperty(handedOnProperty, field->dateTime());
}

void DateTimeCommit::show(QDateTimeEdit* field, const QTime& value)
{
    if (isTyping(field) || field->time() == value)
        return;
    const QSignalBlocker blocker(field);
    field->setTime(value);
    field->setProperty(handedOnProperty, field->dateTime());
}

void DateTimeCommit::attach(TimeField* field, std::function<void(const QTime&)> commit)
{
    QObject::connect(field, &TimeField::timeEdited, field, [commit = std::move(commit)](const QTime& time) { commit(time); });
}

void DateTimeCommit::show(TimeField* field, const QTime& value)
{
    field->setTime(value);
}

bool DateTimeCommit::isTyping(const TimeField* field)
{
    return field->isEditing();
}
