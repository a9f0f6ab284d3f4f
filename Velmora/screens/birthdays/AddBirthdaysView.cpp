#include "screens/birthdays/AddBirthdaysView.h"

#include "ui-kit/FriendlyEmpty.h"

#include <QVBoxLayout>

AddBirthdaysView::AddBirthdaysView(AppStore&, QWidget* parent) : QWidget(parent)
{
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new FriendlyEmpty(QStringLiteral("person.crop.circle.badge.plus"), QStringLiteral("Add Birthdays"),
                                        QStringLiteral("Contacts with a phone number but no birthday will be listed here, so you can add their birthdays."), this),
                      0, Qt::AlignCenter);
}
