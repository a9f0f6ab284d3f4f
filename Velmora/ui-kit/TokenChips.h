#pragma once

#include <QWidget>
#include <functional>

class QLineEdit;
class QPlainTextEdit;

// Three capsule buttons, "First name", "Age" and "Full name", each adding its placeholder token to the end
// of the text being edited.
class TokenChips : public QWidget {
    Q_OBJECT
public:
    using Reader = std::function<QString()>;
    using Writer = std::function<void(const QString&)>;

    // Bound to any owner of a text: reads it, and writes the new text back at once.
    TokenChips(Reader read, Writer write, QWidget* parent = nullptr);
    // Bound to a text field; the token is typed into the field, so it can be undone there and the field
    // reports the edit as usual.
    explicit TokenChips(QLineEdit* field, QWidget* parent = nullptr);
    explicit TokenChips(QPlainTextEdit* field, QWidget* parent = nullptr);

    // What pressing a chip does.
    void insertToken(const QString& token);

    static constexpr int spacing = 8;

signals:
    void textWritten(const QString& text);

private:
    void buildChips();

    Reader m_read;
    Writer m_write;
};
