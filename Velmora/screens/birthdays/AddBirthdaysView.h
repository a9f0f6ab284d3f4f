#pragma once

#include <QWidget>

class AppStore;

// Adding birthdays to the contacts that have a phone number but no birthday.
class AddBirthdaysView : public QWidget {
    Q_OBJECT

public:
    explicit AddBirthdaysView(AppStore& store, QWidget* parent = nullptr);
};
