#pragma once

#include <QWidget>

class Avatar;
class QLabel;
class QVBoxLayout;

// A person's card on the sort screen: the avatar, the name, the birthday and the first phone number, centred
// on a rounded card. At full size the card is roomy and the avatar large; when the window leaves less height
// the card lays itself out tighter and the avatar shrinks (never below a size that still reads), so the
// buttons under the card stay in view.
class SortPersonCard : public QWidget {
    Q_OBJECT

public:
    // birthday and phone may be empty: that line is left out.
    SortPersonCard(const QString& name, const QString& birthday, const QString& phone, QWidget* parent = nullptr);

    // The height the roomy layout needs at this width, and the least height the tight one needs.
    int fullHeight(int width) const;
    int compactHeight(int width) const;
    // Resizes the card and lays its content out for that size.
    void fit(QSize size);

    static constexpr int fullAvatar = 96;
    static constexpr int smallestAvatar = 48;
    static constexpr qreal cornerRadius = 28;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    struct Spacing {
        int margin;
        int gap;
    };
    static constexpr Spacing roomy{30, 14};
    static constexpr Spacing tight{16, 8};
    // The text lines' height at this card width, with the gaps between all parts.
    int linesHeight(int width, Spacing spacing) const;

    QVBoxLayout* m_column;
    Avatar* m_avatar;
    QLabel* m_name;
    QWidget* m_birthday = nullptr;
    QLabel* m_phone = nullptr;
};
