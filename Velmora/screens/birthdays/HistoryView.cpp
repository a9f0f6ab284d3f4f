#include "screens/birthdays/HistoryView.h"

#include "ui-kit/FriendlyEmpty.h"

#include <QVBoxLayout>

HistoryView::HistoryView(AppStore&, QWidget* parent) : QWidget(parent)
{
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new FriendlyEmpty(QStringLiteral("paperplane"), QStringLiteral("Sent"),
                                        QStringLiteral("Every text Quellory sends will be listed here."), this),
                      0, Qt::AlignCenter);
}
