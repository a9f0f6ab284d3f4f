#pragma once

// The words a screen shows, and those that would be untrue on this computer: names of another platform's
// apps, settings and devices. Every text a person can see or hear is read: labels, buttons, menus' items,
// fields' placeholders, window titles, tooltips and the names a screen reader gives.

#include <QAbstractButton>
#include <QAccessible>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QRegularExpression>
#include <QTextDocumentFragment>
#include <QWidget>

namespace ScreenWords {

// A pattern and what it names; case matters ("focus" is a word of ours, "Focus" the other platform's).
struct Foreign {
    const char* pattern;
    const char* what;
};

inline const QList<Foreign>& foreign()
{
    static const QList<Foreign> words = {
        {"iPhone", "a phone of another platform"},
        {"\\bMacs?\\b", "another platform's computer"},
        {"macOS", "another platform"},
        {"System Settings", "another platform's settings"},
        {"Full Disk Access", "another platform's permission"},
        {"Automation", "another platform's permission"},
        {"\\bFocus\\b", "another platform's Focus"},
        {"Shortcuts\\b", "another platform's app"},
        {"Messages app", "another platform's app"},
        {"(using|through|Allow|control) “?Messages", "another platform's app"},
        {"chat\\.db", "another platform's database file"},
        {"Apple Account", "another platform's account"},
        {"other devices", "devices this computer doesn't share with"},
    };
    return words;
}

// The texts under root that are shown (or read out) now.
inline QStringList texts(QWidget* root)
{
    QStringList found;
    const auto add = [&found](const QString& text) {
        if (!text.trimmed().isEmpty())
            found.append(text);
    };
    QList<QWidget*> widgets = root->findChildren<QWidget*>();
    widgets.prepend(root);
    for (QWidget* widget : std::as_const(widgets)) {
        if (!widget->isVisibleTo(root->window()) && widget != root->window())
            continue;
        if (widget->isWindow())
            add(widget->windowTitle());
        add(widget->toolTip());
        add(widget->accessibleName());
        add(widget->accessibleDescription());
        if (auto* label = qobject_cast<QLabel*>(widget))
            add(label->textFormat() == Qt::PlainText ? label->text()
                                                     : QTextDocumentFragment::fromHtml(label->text()).toPlainText());
        if (auto* button = qobject_cast<QAbstractButton*>(widget))
            add(button->text());
        if (auto* line = qobject_cast<QLineEdit*>(widget))
            add(line->placeholderText());
        if (auto* box = qobject_cast<QComboBox*>(widget))
            for (int i = 0; i < box->count(); ++i)
                add(box->itemText(i));
        for (QAction* action : widget->actions())
            add(action->text());
        if (QAccessibleInterface* face = QAccessible::queryAccessibleInterface(widget))
            add(face->text(QAccessible::Name));
    }
    return found;
}

// "<text> — <what it names>" for every shown text that speaks of another platform.
inline QStringList untrueHere(QWidget* root)
{
    QStringList problems;
    const QStringList shown = texts(root);
    for (const Foreign& word : foreign()) {
        const QRegularExpression pattern(QString::fromUtf8(word.pattern));
        for (const QString& text : shown) {
            if (text.contains(pattern))
                problems.append(text + QStringLiteral(" — ") + QString::fromUtf8(word.what));
        }
    }
    problems.removeDuplicates();
    return problems;
}

} // namespace ScreenWords
