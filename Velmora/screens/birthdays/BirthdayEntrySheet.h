#pragma once

#include "model/LocalBirthday.h"
#include "screens/birthdays/BirthdayEntryModel.h"

#include <QDialog>
#include <QFuture>
#include <functional>
#include <optional>

class AppStore;
class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;
class QWidget;

// The small form in which the user enters one person's birthday: month, day and, optionally, the year.
// Save hands the date to the presenting screen and waits for it: the sheet closes when the save succeeds,
// and stays open with what the user entered and the reason when it fails. Cancel closes at once, also
// during a save, which still runs to its end.
class BirthdayEntrySheet : public QDialog {
    Q_OBJECT
public:
    // The presenting screen's save: the reason when it failed, nothing when it worked.
    using SaveAction = std::function<QFuture<std::optional<QString>>(const LocalBirthday&)>;

    BirthdayEntrySheet(AppStore& store, const QString& name, std::optional<LocalBirthday> initial,
                       SaveAction onSave, QWidget* parent = nullptr);

    // A new sheet, window-modal over parent's window, deleted when closed.
    static BirthdayEntrySheet* present(AppStore& store, const QString& name, std::optional<LocalBirthday> initial,
                                       SaveAction onSave, QWidget* parent);

    const BirthdayEntryModel& model() const { return m_model; }
    bool isSaving() const { return m_saving; }

    static constexpr int minimumWidth = 420;
    static constexpr int minimumHeight = 380;

signals:
    // A save ended; failure holds its reason.
    void saveFinished(const std::optional<QString>& failure);

protected:
    void changeEvent(QEvent* event) override;

private:
    void save();
    void fillDays();
    void showFromModel();

    BirthdayEntryModel m_model;
    SaveAction m_onSave;
    bool m_saving = false;

    QComboBox* m_month = nullptr;
    QComboBox* m_day = nullptr;
    QCheckBox* m_includeYear = nullptr;
    QWidget* m_yearRow = nullptr;
    QComboBox* m_year = nullptr;
    QWidget* m_failure = nullptr;
    QLabel* m_failureText = nullptr;
    QPushButton* m_saveButton = nullptr;
};
