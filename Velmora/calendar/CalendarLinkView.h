#pragma once

#include <QWidget>

class CalendarLink;
class CalendarLinkModel;
class QVBoxLayout;

// The calendar screen: the mirror off, in the app's own calendar or in one of the user's, the reminder
// switch and how to share the calendar. It shows what the link holds and redraws when that changes.
class CalendarLinkView : public QWidget {
    Q_OBJECT

public:
    explicit CalendarLinkView(CalendarLink& link, QWidget* parent = nullptr);
    ~CalendarLinkView() override;

protected:
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void rebuild();
    void rebuildSoon();

    CalendarLinkModel* m_model;
    QVBoxLayout* m_sections;
    bool m_rebuildQueued = false;
};
