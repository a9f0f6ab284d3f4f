/*
 * Holds a message editor's writes back while a caller's predicate says so, and writes the held
 * text once editing ends. Commit is an event filter and child of the editor; attach creates it,
 * and isHolding and finish find it again through its object name.
 */
#include "ui-kit/MessageCommit.h"

#include <QEvent>
#include <QPlainTextEdit>

namespace {

class Commit : public QObject {
public:
    // Parented to the editor, so it is deleted with it.
    Commit(QPlainTextEdit* editor, std::function<bool()> holds, std::function<void(const QString&)> write)
        : QObject(editor)
        , m_editor(editor)
        , m_holds(std::move(holds))
        , m_write(std::move(write))
    {
        setObjectName(QString::fromLatin1(name));
        editor->installEventFilter(this);
        connect(editor, &QPlainTextEdit::textChanged, this, [this] {
            // An empty holds never holds, so every change is written at once.
            if (m_holds && m_holds()) {
                m_holding = true;
                return;
            }
            m_holding = false;
            m_write(m_editor->toPlainText());
        });
    }

    bool holding() const { return m_holding; }

    void finish()
    {
        // Nothing is written unless a change was held back.
        if (!m_holding)
            return;
        m_holding = false;
        m_write(m_editor->toPlainText());
    }

    static constexpr const char* name = "velmoraMessageCommit";

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // Losing focus or being hidden ends the edit; the event still reaches the editor.
        if (watched == m_editor && (event->type() == QEvent::FocusOut || event->type() == QEvent::Hide))
            finish();
        return QObject::eventFilter(watched, event);
    }

private:
    QPlainTextEdit* m_editor;
    std::function<bool()> m_holds;
    std::function<void(const QString&)> m_write;
    bool m_holding = false;
};

Commit* commitOf(const QPlainTextEdit* editor)
{
    // Commit carries no meta-object of its own; its name marks it among the editor's children.
    QObject* found = editor ? editor->findChild<QObject*>(QString::fromLatin1(Commit::name), Qt::FindDirectChildrenOnly)
                            : nullptr;
    // The cast relies on only Commit using this name among the editor's direct children.
    return static_cast<Commit*>(found);
}

} // namespace

void MessageCommit::attach(QPlainTextEdit* editor, std::function<bool()> holds, std::function<void(const QString&)> write)
{
    // Not kept: the editor owns it, and commitOf finds it by name.
    new Commit(editor, std::move(holds), std::move(write));
}

bool MessageCommit::isHolding(const QPlainTextEdit* editor)
{
    const Commit* commit = commitOf(editor);
    return commit && commit->holding();
}

void MessageCommit::finish(QPlainTextEdit* editor)
{
    if (Commit* commit = commitOf(editor))
        commit->finish();
}
