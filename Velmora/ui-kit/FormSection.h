#pragma once

#include <QWidget>

class Card;
class CardHeader;
class QLabel;
class QLayout;

// One section of a grouped form: an optional header, its rows on a card, and an optional footer. An empty
// header or footer is not shown.
class FormSection : public QWidget {
    Q_OBJECT
public:
    explicit FormSection(const QString& header = QString(), const QString& footer = QString(), QWidget* parent = nullptr);

    CardHeader* header() const { return m_header; }
    QLabel* footer() const { return m_footer; }
    void setHeader(const QString& header);
    void setFooter(const QString& footer);

    Card* card() const { return m_card; }
    void addRow(QWidget* row);
    void addRow(QLayout* row);
    // A row with the title at the leading edge and the control at the trailing edge; returns the row.
    QWidget* addLabelledRow(const QString& title, QWidget* control);
    // The title at the leading edge and the control (a switch, a field) at the trailing one, for any card.
    static QWidget* labelledRow(const QString& title, QWidget* control);

private:
    CardHeader* m_header;
    Card* m_card;
    QLabel* m_footer;
};
