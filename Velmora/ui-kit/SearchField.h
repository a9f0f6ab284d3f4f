#pragma once

#include <QLineEdit>

// The search field of every screen: a magnifier, the placeholder "Search" (or the one given), a clear
// button, and Escape clears what was typed (an empty field lets Escape through, to leave a pushed page).
class SearchField : public QLineEdit {
    Q_OBJECT
public:
    explicit SearchField(const QString& placeholder = QStringLiteral("Search"), QWidget* parent = nullptr);

protected:
    bool event(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
};
