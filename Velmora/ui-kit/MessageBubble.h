#pragma once

#include <QWidget>

// A preview of a text as it will be sent: white text on the brand gradient in a chat bubble that sits
// against the trailing edge, leaving at least 40 pixels free before it. The text is shown exactly as
// given, line breaks included; an empty text shows an outline with "Empty message" in the secondary text colour.
class MessageBubble : public QWidget {
    Q_OBJECT
public:
    explicit MessageBubble(const QString& text = QString(), QWidget* parent = nullptr);

    QString text() const { return m_text; }
    static QString emptyText() { return QStringLiteral("Empty message"); }
    void setText(const QString& text);

    // Where the bubble is drawn inside the widget at its current size.
    QRect bubbleRect() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

    static constexpr int minimumLeadingSpace = 40;
    static constexpr int rowSpacing = 8;
    static constexpr int horizontalPadding = 14;
    static constexpr int verticalPadding = 10;

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    QString displayText() const;
    int textWidthFor(int width) const;
    QSize bubbleSizeFor(int width) const;

    QString m_text;
};
