#pragma once

#include <QLabel>

// The caption above a card: the title in capitals, caption style, semibold, in the secondary text colour,
// with 6 pixels of padding on either side.
class CardHeader : public QLabel {
    Q_OBJECT
public:
    explicit CardHeader(const QString& title = QString(), QWidget* parent = nullptr);

    QString title() const { return m_title; }
    void setTitle(const QString& title);

    // The padding on either side, so that whatever stands beside a caption can start where it starts.
    static constexpr int inset = 6;

protected:
    void changeEvent(QEvent* event) override;

private:
    void updateColour();

    QString m_title;
};
