/*
 * A row of capsule buttons, one per entry of `TokenInsertion::tokens()`, that adds a token to some
 * text. A click reads the text through `m_read` and passes it with the token to
 * `TokenInsertion::appending`. The result goes to `m_write` and then out through `textWritten`.
 * The caller can give the reader and writer, or bind them to a QLineEdit or QPlainTextEdit. Each
 * constructor calls `buildChips` once.
 */
#include "ui-kit/TokenChips.h"

#include "ui-kit/Symbols.h"
#include "ui-kit/Theme.h"
#include "ui-kit/TokenInsertion.h"
#include "ui-kit/Typography.h"

#include <QAbstractButton>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QPointer>
#include <QTextCursor>

namespace {

// A flat capsule in the accent colour: a plus symbol and the title.
class ChipButton : public QAbstractButton {
public:
    ChipButton(const QString& title, QWidget* parent)
        : QAbstractButton(parent)
    {
        setText(title);
        setFont(Typography::font(Typography::Style::caption, QFont::Medium));
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::TabFocus);
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    }

    QSize sizeHint() const override
    {
        const QFontMetrics metrics = fontMetrics();
        // Example: with an ascent of 13 the symbol is 12 px, so the width is 20 + 12 + 4 + the
        // text's width.
        return QSize(horizontalPadding * 2 + symbolSide() + symbolGap + metrics.horizontalAdvance(text()),
                     verticalPadding * 2 + qMax(metrics.height(), symbolSide()));
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF capsule(rect());
        QPainterPath shape;
        // A corner radius of half the height makes both ends round.
        shape.addRoundedRect(capsule, capsule.height() / 2, capsule.height() / 2);
        QColor accent = Theme::accentText(palette());
        // Opacities multiply: a disabled chip's fill is 0.4 × 0.12 of the accent's alpha, and 0.4
        // × 0.24 while pressed.
        if (!isEnabled())
            accent = Theme::withOpacity(accent, 0.4);
        painter.fillPath(shape, Theme::withOpacity(accent, isDown() ? 0.24 : 0.12));
        if (hasFocus()) {
            painter.setPen(QPen(accent, 1.5));
            painter.drawPath(shape);
        }

        const int side = symbolSide();
        const QRect content = rect().adjusted(horizontalPadding, verticalPadding, -horizontalPadding, -verticalPadding);
        QRect symbolRect(0, content.top() + (content.height() - side) / 2, side, side);
        QRect textRect = content;
        if (layoutDirection() == Qt::RightToLeft) {
            symbolRect.moveRight(content.right());
            textRect.setRight(symbolRect.left() - symbolGap);
        } else {
            symbolRect.moveLeft(content.left());
            // The +1 is needed because QRect::right() is left + width − 1, so the gap starts right
            // after the symbol's last pixel.
            textRect.setLeft(symbolRect.right() + 1 + symbolGap);
        }
        painter.drawPixmap(symbolRect, Symbols::pixmap(QStringLiteral("plus"), side, accent, devicePixelRatioF()));
        painter.setPen(accent);
        painter.drawText(textRect, Qt::AlignLeading | Qt::AlignVCenter | Qt::TextSingleLine, text());
    }

private:
    // The symbol is one pixel under the font's ascent, but never under 8 px.
    int symbolSide() const { return qMax(8, fontMetrics().ascent() - 1); }

    static constexpr int horizontalPadding = 10;
    static constexpr int verticalPadding = 6;
    static constexpr int symbolGap = 4;
};

} // namespace

TokenChips::TokenChips(Reader read, Writer write, QWidget* parent)
    : QWidget(parent)
    , m_read(std::move(read))
    , m_write(std::move(write))
{
    buildChips();
}

TokenChips::TokenChips(QLineEdit* field, QWidget* parent)
    : QWidget(parent)
{
    // The QPointer goes null when the field is destroyed, so reads then give an empty text and
    // writes are dropped.
    QPointer<QLineEdit> guarded(field);
    m_read = [guarded] { return guarded ? guarded->text() : QString(); };
    m_write = [guarded](const QString& text) {
        if (!guarded)
            return;
        const QString current = guarded->text();
        // When the result only extends the current text, just the tail is inserted at the end. Any
        // other result replaces the whole text.
        if (text.startsWith(current)) {
            // Typed at the end, whatever was selected, so the field's undo and edit signals work.
            guarded->deselect();
            guarded->end(false);
            guarded->insert(text.mid(current.size()));
        } else {
            guarded->setText(text);
        }
    };
    buildChips();
}

TokenChips::TokenChips(QPlainTextEdit* field, QWidget* parent)
    : QWidget(parent)
{
    QPointer<QPlainTextEdit> guarded(field);
    m_read = [guarded] { return guarded ? guarded->toPlainText() : QString(); };
    m_write = [guarded](const QString& text) {
        if (!guarded)
            return;
        const QString current = guarded->toPlainText();
        if (text.startsWith(current)) {
            // A cursor separate from the edit's own, placed at the document's end, appends the
            // tail.
            QTextCursor cursor(guarded->document());
            cursor.movePosition(QTextCursor::End);
            cursor.insertText(text.mid(current.size()));
        } else {
            guarded->setPlainText(text);
        }
    };
    buildChips();
}

void TokenChips::buildChips()
{
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    for (const TokenInsertion::Token& token : TokenInsertion::tokens()) {
        auto* chip = new ChipButton(token.label, this);
        const QString inserted = token.token;
        // The token is captured by value, and `this` as context ends the connection with the
        // widget.
        connect(chip, &QAbstractButton::clicked, this, [this, inserted] { insertToken(inserted); });
        layout->addWidget(chip, 0, Qt::AlignVCenter);
    }
    // The stretch keeps the chips together at the leading edge.
    layout->addStretch(1);
}

void TokenChips::insertToken(const QString& token)
{
    // Without a reader the token is appended to an empty text. `textWritten` is emitted even when
    // there is no writer or the field is gone.
    const QString result = TokenInsertion::appending(m_read ? m_read() : QString(), token);
    if (m_write)
        m_write(result);
    emit textWritten(result);
}
