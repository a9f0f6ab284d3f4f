#pragma once

#include "ui-kit/TimeText.h"

#include <QAbstractSpinBox>
#include <QTime>

// A time of day the user types as they would write it ("10:30 AM", "1030p", "22:30") or steps with the
// arrows, the wheel or the buttons, the part under the cursor at a time. What is typed or stepped is handed
// on once, when the edit ends: Return, or the focus leaving the field (the page closing counts); a half-typed
// time or a step is never stored on its own, so a send time passing through 1 o'clock on its way to 10 can
// make no text due. Escape cancels the edit and shows the value again; a second Escape goes to the page. Tab
// and Shift+Tab move between the hour, the minutes and AM/PM before they leave the field; Home and End move
// in it. A text that is no time when the edit ends is not taken: the value stays.
class TimeField : public QAbstractSpinBox {
    Q_OBJECT
public:
    explicit TimeField(QWidget* parent = nullptr);

    // The value: the time last handed on, or set.
    QTime time() const { return m_time; }
    // Sets the value as the store has it, without handing it on. While the user edits, their edit stays and
    // the value shows again only if they cancel it.
    void setTime(const QTime& time);
    // Whether the field holds an edit that has not been handed on yet.
    bool isEditing() const;

    void setLocale(const QLocale& locale);

    QValidator::State validate(QString& input, int& pos) const override;
    void fixup(QString& input) const override;
    void stepBy(int steps) override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

signals:
    // An edit ended with a time other than the value; the value is that time now.
    void timeEdited(const QTime& time);

protected:
    StepEnabled stepEnabled() const override;
    bool event(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    bool focusNextPrevChild(bool next) override;

private:
    void endEdit();
    void cancelEdit();
    void showValue();
    // The part the cursor or the selection's start is in; the hour when none.
    TimeText::Span currentSpan() const;
    void selectPart(TimeText::Part part);

    TimeText m_text;
    QTime m_time{9, 0};
};
