#pragma once

#include <QWidget>

class AppStore;
class FamilyShare;

// The family birthday list shared with relatives.
class FamilyListView : public QWidget {
    Q_OBJECT

public:
    FamilyListView(FamilyShare& family, AppStore& store, QWidget* parent = nullptr);
};
