#pragma once

#include <QWidget>

class QAbstractButton;
class QButtonGroup;

// A row of joined buttons of which exactly one is chosen, the chosen one filled with the accent colour.
// Each segment carries an id; choosing another one by hand emits chosen(id). The segments are equally wide:
// as wide as the widest title needs beside a title (a labelled row), and sharing the whole width when the
// control has a row of its own.
class SegmentedControl : public QWidget {
    Q_OBJECT
public:
    explicit SegmentedControl(QWidget* parent = nullptr);

    // Returns the segment, for its object name or a title that changes later (setSegmentTitle).
    QAbstractButton* addSegment(const QString& title, int id);
    void setSegmentTitle(int id, const QString& title);
    int current() const;
    // Marks the segment without emitting chosen().
    void setCurrent(int id);
    QAbstractButton* segment(int id) const;

signals:
    void chosen(int id);

protected:
    void changeEvent(QEvent* event) override;

private:
    void updateColours();
    void evenWidths();

    QButtonGroup* m_group;
    int m_chosen = -1;
};
