#include "screens/holidays/HolidaysView.h"

#include "ui-kit/FriendlyEmpty.h"

#include <QVBoxLayout>

HolidaysView::HolidaysView(Holidays&, Circles&, AppStore&, QWidget* parent) : QWidget(parent)
{
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new FriendlyEmpty(QStringLiteral("gift"), QStringLiteral("Holidays"),
                                        QStringLiteral("Texts for holidays and anniversaries, and who gets them, "
                                                       "will be chosen here."),
                                        this),
                      0, Qt::AlignCenter);
}
