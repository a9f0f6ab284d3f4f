#pragma once

#include <QAbstractButton>

class QLabel;

// A row of a card that acts on the page it stands on (opens a sheet, adds a row, loads again): its title in
// the accent colour, after a symbol when one is given. It starts at the card's content edge like the rows
// around it, takes the row's whole width, and shows hover, press and focus as a NavigationRow does.
// Clicking it, or Space, Return or Enter while it has the focus, emits clicked().
class ActionRow : public QAbstractButton {
    Q_OBJECT
public:
    explicit ActionRow(const QString& title, const QString& symbol = QString(), QWidget* parent = nullptr);

    void setTitle(const QString& title);
    // A row that removes something: its title and symbol in red.
    void setDestructive(bool destructive);
    QString symbol() const { return m_symbolName; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void updateColours();

    QString m_symbolName;
    bool m_destructive = false;
    QLabel* m_symbol;
    QLabel* m_title;
};
