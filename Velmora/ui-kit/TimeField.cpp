#include "ui-kit/TimeField.h"

#include <QEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QStyle>
#include <QStyleOptionSpinBox>

TimeField::TimeField(QWidget* parent) : QAbstractSpinBox(parent), m_text(locale())
{
    setAccelerated(false);
    setCorrectionMode(QAbstractSpinBox::CorrectToPreviousValue);
    // The typing is read when the edit ends, never key by key.
    setKeyboardTracking(false);
    // Return and the focus leaving end the edit (both report editingFinished).
    connect(this, &QAbstractSpinBox::editingFinished, this, &TimeField::endEdit);
    showValue();
}

void TimeField::setLocale(const QLocale& locale)
{
    QAbstractSpinBox::setLocale(locale);
    m_text = TimeText(locale);
    if (!isEditing())
        showValue();
    updateGeometry();
}

void TimeField::setTime(const QTime& time)
{
    if (!time.isValid())
        return;
    const bool editing = isEditing();
    m_time = QTime(time.hour(), time.minute());
    if (!editing)
        showValue();
}

bool TimeField::isEditing() const
{
    return lineEdit()->text() != m_text.format(m_time);
}

void TimeField::showValue()
{
    const QSignalBlocker blocker(lineEdit());
    lineEdit()->setText(m_text.format(m_time));
}

QValidator::State TimeField::validate(QString& input, int&) const
{
    return m_text.read(input).state;
}

void TimeField::fixup(QString&) const
{
    // Nothing is guessed: a text that is no time is not taken when the edit ends.
}

void TimeField::endEdit()
{
    if (!isEditing())
        return;
    const std::optional<QTime> typed = m_text.read(lineEdit()->text()).time;
    const bool changed = typed && *typed != m_time;
    if (changed)
        m_time = *typed;
    showValue();
    if (changed)
        emit timeEdited(m_time);
}

void TimeField::cancelEdit()
{
    showValue();
    lineEdit()->selectAll();
}

TimeText::Span TimeField::currentSpan() const
{
    const QLineEdit* edit = lineEdit();
    const int at = edit->hasSelectedText() ? edit->selectionStart() : edit->cursorPosition();
    const QList<TimeText::Span> spans = m_text.read(edit->text()).spans;
    for (const TimeText::Span& span : spans) {
        if (at >= span.start && at <= span.start + span.length)
            return span;
    }
    return spans.isEmpty() ? TimeText::Span{} : spans.first();
}

void TimeField::selectPart(TimeText::Part part)
{
    for (const TimeText::Span& span : m_text.read(lineEdit()->text()).spans) {
        if (span.part == part) {
            lineEdit()->setSelection(span.start, span.length);
            return;
        }
    }
}

void TimeField::stepBy(int steps)
{
    // From what the field shows, typed or not; a text that is no time yet steps from the value.
    const std::optional<QTime> shown = m_text.read(lineEdit()->text()).time;
    const QTime from = shown.value_or(m_time);
    const TimeText::Part part = currentSpan().part;
    int seconds = 0;
    switch (part) {
    case TimeText::Part::hour: seconds = steps * 3600; break;
    case TimeText::Part::minute: seconds = steps * 60; break;
    case TimeText::Part::dayPeriod: seconds = (steps % 2 == 0 ? 0 : 12 * 3600); break;
    }
    const QTime to = from.addSecs(seconds);
    lineEdit()->setText(m_text.format(to));
    // The same part stays chosen, so the next step goes on with it; the step is held like typing.
    const bool hasPart = [&] {
        for (const TimeText::Span& span : m_text.read(lineEdit()->text()).spans)
            if (span.part == part)
                return true;
        return false;
    }();
    selectPart(hasPart ? part : TimeText::Part::hour);
}

QAbstractSpinBox::StepEnabled TimeField::stepEnabled() const
{
    return isReadOnly() ? StepNone : (StepUpEnabled | StepDownEnabled);
}

QSize TimeField::sizeHint() const
{
    // As wide as the widest time the locale writes, so the field never changes width with its value.
    ensurePolished();
    const QFontMetrics metrics(font());
    int width = 0;
    for (const QTime& time : {QTime(0, 0), QTime(10, 58), QTime(12, 58), QTime(23, 58)})
        width = qMax(width, metrics.horizontalAdvance(m_text.format(time)));
    QStyleOptionSpinBox option;
    initStyleOption(&option);
    const QSize content(width + 2, lineEdit()->sizeHint().height()); // 2: room for the cursor
    return style()->sizeFromContents(QStyle::CT_SpinBox, &option, content, this);
}

QSize TimeField::minimumSizeHint() const
{
    return sizeHint();
}

bool TimeField::event(QEvent* event)
{
    // Escape during an edit belongs to the field, before any shortcut of the page (Back) sees it.
    if (event->type() == QEvent::ShortcutOverride) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Escape && key->modifiers() == Qt::NoModifier && isEditing()) {
            event->accept();
            return true;
        }
    }
    return QAbstractSpinBox::event(event);
}

void TimeField::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        if (isEditing()) {
            cancelEdit();
            event->accept();
            return;
        }
        event->ignore();
        return;
    }
    QAbstractSpinBox::keyPressEvent(event);
}

bool TimeField::focusNextPrevChild(bool next)
{
    // Tab moves to the next part of the time while there is one, then out of the field.
    if (hasFocus()) {
        const QList<TimeText::Span> spans = m_text.read(lineEdit()->text()).spans;
        const TimeText::Span current = currentSpan();
        for (qsizetype i = 0; i < spans.size(); ++i) {
            if (spans.at(i) != current)
                continue;
            const qsizetype to = next ? i + 1 : i - 1;
            // A whole selection is "the field": Tab from it leaves.
            const bool all = lineEdit()->selectedText() == lineEdit()->text();
            if (to >= 0 && to < spans.size() && !all) {
                lineEdit()->setSelection(spans.at(to).start, spans.at(to).length);
                return true;
            }
            break;
        }
    }
    return QAbstractSpinBox::focusNextPrevChild(next);
}

void TimeField::focusInEvent(QFocusEvent* event)
{
    QAbstractSpinBox::focusInEvent(event);
    // Reached with the keyboard, the whole time is chosen: typing replaces it, as people type a time.
    if (event->reason() == Qt::TabFocusReason || event->reason() == Qt::BacktabFocusReason
        || event->reason() == Qt::ShortcutFocusReason)
        lineEdit()->selectAll();
}

void TimeField::hideEvent(QHideEvent* event)
{
    // The page closes under the edit: what was typed counts, as when the focus leaves.
    endEdit();
    QAbstractSpinBox::hideEvent(event);
}
