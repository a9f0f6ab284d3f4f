#pragma once

#include <QWidget>

class QLabel;

// An empty state: a symbol in white on a brand-gradient circle, a bold title and a muted, centred message.
class FriendlyEmpty : public QWidget {
    Q_OBJECT
public:
    FriendlyEmpty(const QString& icon, const QString& title, const QString& message, QWidget* parent = nullptr);

    QString icon() const { return m_icon; }
    QString title() const;
    QString message() const;
    void setIcon(const QString& icon);
    void setTitle(const QString& title);
    void setMessage(const QString& message);

    static constexpr int badgeDiameter = 76;
    static constexpr int symbolSize = 36;

protected:
    void changeEvent(QEvent* event) override;

private:
    void updateColours();

    QString m_icon;
    QWidget* m_badge;
    QLabel* m_title;
    QLabel* m_message;
};
