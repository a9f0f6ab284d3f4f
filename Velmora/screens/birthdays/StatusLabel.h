#pragma once

#include "screens/birthdays/StatusText.h"
#include "ui-kit/Typography.h"

#include <QWidget>

class QLabel;

// A status symbol and its text side by side, both in the status's colour (the text in the primary colour
// when asked), following a change of appearance.
class StatusLabel : public QWidget {
    Q_OBJECT
public:
    explicit StatusLabel(Typography::Style style = Typography::Style::subheadline, QWidget* parent = nullptr);

    void setStatus(const StatusText& status);
    StatusText status() const { return m_status; }
    QString text() const;
    // Draws the text in this colour instead of the status's (the banner's text is ordinary text).
    void setTextColour(const QColor& colour);
    // Draws the symbol in this colour instead of the status's.
    void setSymbolColour(const QColor& colour);
    void setWordWrap(bool wrap);

    static QColor colour(StatusText::Tone tone, const QPalette& palette);

protected:
    void changeEvent(QEvent* event) override;

private:
    void updateLook();

    StatusText m_status;
    QColor m_textColour;
    QColor m_symbolColour;
    QLabel* m_symbol;
    QLabel* m_text;
};
