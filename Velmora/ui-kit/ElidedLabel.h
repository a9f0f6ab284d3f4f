#pragma once

#include <QLabel>

// One line of outside text (a name) that gives way when its row is narrow: cut at the end with "…", the
// whole text in its tooltip and accessible name, so a long name never pushes the row's buttons away.
class ElidedLabel : public QLabel {
    Q_OBJECT
public:
    explicit ElidedLabel(const QString& text = QString(), QWidget* parent = nullptr);

    QString fullText() const { return m_full; }
    void setFullText(const QString& text);

    QSize minimumSizeHint() const override;
    QSize sizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void elide();

    QString m_full;
};
