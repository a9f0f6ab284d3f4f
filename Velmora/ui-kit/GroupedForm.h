#pragma once

#include "ui-kit/Typography.h"

#include <QScrollArea>

class BackButton;
class FormSection;
class PageHeader;
class QLabel;
class QVBoxLayout;

// A settings-style page: a title, then sections of rows on cards, each with an optional header above and
// footer below, in a column that scrolls when the window is too short for it. Labels made with label()
// keep their tone through a change of appearance.
class GroupedForm : public QScrollArea {
    Q_OBJECT
public:
    enum class Tone { primary, secondary, tertiary };

    explicit GroupedForm(const QString& title, QWidget* parent = nullptr);

    PageHeader* header() const { return m_header; }
    QLabel* titleLabel() const;
    // The way back to the page underneath; it shows by itself when the form's page was pushed.
    BackButton* backButton() const;

    // A new section after the others.
    FormSection* addSection(const QString& header = QString(), const QString& footer = QString());

    // Plain text in the style and tone given, wrapping when asked.
    static QLabel* label(const QString& text, Typography::Style style, Tone tone = Tone::primary, bool wrap = false);
    static void setTone(QLabel* label, Tone tone);
    // Gives every toned label under root its tone's colour again, for a change of appearance.
    static void updateTones(QWidget* root);

    // The same edge as the page title and every other screen's cards.
    static constexpr int margin = 16;
    static constexpr int sectionSpacing = 18;
    // As wide as the column of Birthdays and Holidays, so the cards line up with the title at the default size.
    static constexpr int maximumColumnWidth = 720;

protected:
    void changeEvent(QEvent* event) override;

private:

    QWidget* m_column;
    QVBoxLayout* m_sections;
    PageHeader* m_header;
};
