#pragma once

#include "screens/birthdays/BirthdayListPresenter.h"
#include "screens/birthdays/PersonRow.h"
#include "ui-kit/CardRow.h"

#include <QHash>
#include <QPixmap>
#include <QWidget>
#include <functional>
#include <optional>


// The month groups of the birthday list: each month's title above a card of its people. Only the rows in
// view are drawn (with one row widget used as a stamp), so a list of thousands costs what is on screen.
// A row is chosen with the mouse or the arrow keys and opened with a click, Return or Space; the chosen
// person stays chosen across new content as long as they are in it.
class MonthGroupsView : public QWidget {
    Q_OBJECT
public:
    // Formats the row of a position of the content's contacts.
    using RowSource = std::function<BirthdayListPresenter::Row(int position)>;

    explicit MonthGroupsView(QWidget* parent = nullptr);
    ~MonthGroupsView() override;

    // Months point at positions of contacts.
    void setMonths(const QList<BirthdayListPresenter::Month>& months, const QList<BirthdayContact>& contacts,
                   RowSource rows);
    const QList<BirthdayListPresenter::Month>& months() const { return m_months; }

    std::optional<QString> selectedID() const { return m_selectedID; }
    void select(const std::optional<QString>& contactID);
    // The person whose row is at y, and where their row starts.
    std::optional<std::pair<QString, int>> personAt(int y) const;
    // Where the person's row starts; none when not listed.
    std::optional<int> rowTop(const QString& contactID) const;

    // The row as drawn (formatted on demand).
    BirthdayListPresenter::Row rowOf(int position) const;

    // The rows in drawing order, for screen readers: each is a list item named after the person, with the
    // date line and the countdown as its description.
    int rowCount() const { return int(m_order.size()); }
    QString rowName(int index) const;
    QString rowDescription(int index) const;
    QRect rowRect(int index) const;
    bool isRowSelected(int index) const;
    int indexAt(int y) const;

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    static constexpr int spacing = 18;
    static constexpr int dividerInset = CardRow::textInset(PersonRow::avatarSize);

signals:
    void personActivated(const QString& contactID);
    // The keyboard moved the choice to this row; an enclosing scroll area brings it into view.
    void selectionMoved(const QRect& row);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    bool event(QEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    // Where everything goes, in widget coordinates, worked out once per content and font.
    struct Placed {
        int titleTop = 0;
        int cardTop = 0;
        int firstRow = 0; // index into m_order
        int rows = 0;
    };
    void relayout();
    int rowHeight() const;
    int titleHeight() const;
    void moveSelection(int step);
    // Tells screen readers that the rows were replaced or the chosen one moved.
    void announceRows();
    void announceSelection();
    // The row drawn once by the stamp and kept while content, palette and width stay.
    QPixmap rowPixmap(int position, const BirthdayListPresenter::Row& row) const;

    QList<BirthdayListPresenter::Month> m_months;
    RowSource m_rows;
    QList<BirthdayContact> m_contacts;
    QList<int> m_order; // every position, in drawing order
    mutable QHash<int, BirthdayListPresenter::Row> m_formatted; // by position, for this content
    mutable QHash<int, QPixmap> m_pixmaps;                      // by position, for this content
    QList<Placed> m_placed;
    int m_height = 0;
    std::optional<QString> m_selectedID;
    int m_hovered = -1;
    int m_pressed = -1;
    PersonRow* m_stamp;
};
