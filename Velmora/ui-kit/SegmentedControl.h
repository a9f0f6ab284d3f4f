#pragma once

#include <QWidget>

class QAbstractButton;
class QButtonGroup;

// A row of joined buttons of which exactly one is chosen, the chosen one filled with the accent colour.
// Each segment carries an id; choosing another one by hand emits chosen(id).
class SegmentedControl : public QWidget {
    Q_OBJECT
public:
    explicit SegmentedControl(QWidget* parent = nullptr);

    void addSegment(const QString& title, int id);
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

    QButtonGroup* m_group;
    int m_chosen = -1;
};
