#pragma once

// A store with people in it and a birthday list presenter over it, on the store tests' fixed clock
// (Thursday 5 March 2026, 10:00 UTC) and US English.

#include "screens/birthdays/BirthdayListPresenter.h"
#include "store/AppStoreTestFixture.h"

// Someone with a phone and a birthday.
inline RawContact person(const QString& id, const QString& name, qint64 month, qint64 day,
                         std::optional<qint64> year = std::nullopt)
{
    return rawContact(id, name, monthDay(month, day, year));
}

class BirthdayListTest : public StoreTest {
public:
    std::unique_ptr<AppStore> store;
    std::unique_ptr<BirthdayListPresenter> presenter;

    void SetUp() override
    {
        StoreTest::SetUp();
        store = makeStore();
        presenter = std::make_unique<BirthdayListPresenter>(*store, presenterDependencies());
    }

    // Holiday texts go to the contacts with a phone in one of the setting's groups.
    BirthdayListPresenter::Dependencies presenterDependencies()
    {
        BirthdayListPresenter::Dependencies deps;
        deps.holidaySettings = [this]() -> const HolidaySettingsSource* { return &holidays; };
        deps.holidayRecipients = [this](const Holiday& holiday) {
            QList<RawContact> recipients;
            const std::optional<HolidaySetting> setting = holidays.storedSetting(holiday.id);
            for (const RawContact& raw : store->rawContacts()) {
                if (setting && !raw.phones.isEmpty() && groups.effective.contains(raw.id)
                    && setting->groups.contains(groups.effective.value(raw.id)))
                    recipients.append(raw);
            }
            return recipients;
        };
        return deps;
    }

    void load(const QList<RawContact>& people) { loadContacts(*store, people); }

    BirthdayListPresenter::Content build(const QString& search = QString()) const
    {
        return presenter->build(search);
    }

    // The month titles with the names in each, "March: Ann Lee, Bob Stone".
    static QStringList monthsOf(const BirthdayListPresenter::Content& content)
    {
        QStringList months;
        for (const BirthdayListPresenter::Month& month : content.months) {
            QStringList names;
            for (int position : month.people)
                names.append(content.contacts.at(position).fullName);
            months.append(month.title + QStringLiteral(": ") + names.join(QStringLiteral(", ")));
        }
        return months;
    }

    static QStringList todayNames(const BirthdayListPresenter::Content& content)
    {
        QStringList names;
        for (const BirthdayListPresenter::TodayCard& card : content.today)
            names.append(card.name);
        return names;
    }

    // The person's birthday text due now, as the send pass would take it.
    AppStore::DueText dueTextFor(const QString& contactID) const
    {
        for (const AppStore::DueText& text : store->dueTexts(clock.now(), true)) {
            if (text.contact.id == contactID && !text.holidayID)
                return text;
        }
        ADD_FAILURE() << "no text due for " << contactID.toStdString();
        return {};
    }

    void turnOn(const Holiday& holiday, QSet<PersonGroup> groupsToText = {PersonGroup::family})
    {
        holidays.stored[holiday.id] = HolidaySetting{true, holiday.defaultMessage, SendTime{10, 0}, groupsToText};
    }
};
