#pragma once

#include "screens/away/WorkEmailModel.h"

#include <QWidget>

class QComboBox;
class QLabel;
class QVBoxLayout;

// Step 3 of the setup guide: which application holds the work e-mail, and how to quiet it there.
class WorkEmailCard : public QWidget {
    Q_OBJECT

public:
    explicit WorkEmailCard(AwayMode& away, WorkEmailModel::Detect detect = {}, QWidget* parent = nullptr);

    WorkEmailModel& model() { return m_model; }
    void refresh();

protected:
    void showEvent(QShowEvent* event) override;

private:
    WorkEmailModel m_model;
    QLabel* m_question;
    QComboBox* m_picker;
    QWidget* m_steps;
    QVBoxLayout* m_stepRows;
};
