#pragma once

#include <QObject>
#include <QString>
#include <optional>

class UserDefaults;

// The birthday calendar mirror. The store reads its mode and restarts it after changes.
class CalendarLink : public QObject {
    Q_OBJECT

public:
    enum class Mode { off, quellory, existing };

    struct Settings {
        Mode mode = Mode::off;
        std::optional<QString> calendarID;
        bool remindDayBefore = true;

        QByteArray encoded() const;
        // Absent when the data is not a complete record (a missing key, a wrong type, an unknown mode).
        static std::optional<Settings> decode(const QByteArray& data);
        friend bool operator==(const Settings&, const Settings&) = default;
    };

    static constexpr const char* key = "calendarLink.v1";

    // Loads its settings from the user defaults; the defaults apply when nothing readable is stored.
    explicit CalendarLink(UserDefaults& defaults, QObject* parent = nullptr);
    static CalendarLink& shared();

    const Settings& settings() const { return m_settings; }
    // Mirrors the store's people into the target calendar.
    virtual void sync();

signals:
    void settingsChanged();

private:
    UserDefaults& m_defaults;
    Settings m_settings;
};

QString rawValue(CalendarLink::Mode mode);
std::optional<CalendarLink::Mode> calendarLinkModeFromRaw(const QString& raw);
