#pragma once

#include <QWidget>

class AppStore;
class Circles;
class Holidays;

// The holidays screen: which holidays and anniversaries get a text, to whom and with what message.
class HolidaysView : public QWidget {
    Q_OBJECT

public:
    HolidaysView(Holidays& holidays, Circles& circles, AppStore& store, QWidget* parent = nullptr);
};
