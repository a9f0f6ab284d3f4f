/*
 * A fixture for the holiday and sorting screens that sets the clock to 9:00 UTC on December 5,
 * 2026. It replaces the inherited store with one that asks real Circles and Holidays objects for
 * groups and holiday settings. Those objects reach the store and each other through lambdas that
 * read the fixture's pointers when called, so they follow a store swapped in by useCards. person
 * makes contacts with a phone derived from the id, file sorts a loaded contact into a group
 * through Circles, and holiday looks up a holiday by id.
 */
#pragma once

// A store with the real holiday settings and groups services on a temporary home, for the holiday and
// sorting screens.

#include "PersonScreensFixture.h"
#include "store/Circles.h"
#include "store/Holidays.h"

class HolidayScreensTest : public PersonScreensTest {
public:
    std::unique_ptr<Circles> circles;
    std::unique_ptr<Holidays> holidays;

    void SetUp() override
    {
        PersonScreensTest::SetUp();
        clock.set(utc(2026, 12, 5, 9, 0));
        store = std::make_unique<AppStore>(storeDependencies());
        // Counts schedule-change notifications in hookCalls.
        store->setOnScheduleChanged([this] { ++hookCalls; });

        Circles::Dependencies circleDeps;
        circleDeps.userDefaults = &defaults;
        circleDeps.contactsService = [this] { return contactsService.get(); };
        circleDeps.store = [this] { return store.get(); };
        circles = std::make_unique<Circles>(circleDeps);

        Holidays::Dependencies holidayDeps;
        holidayDeps.userDefaults = &defaults;
        holidayDeps.keyValueStore = &kvs;
        holidayDeps.clock = &clock;
        holidayDeps.store = [this] { return store.get(); };
        holidayDeps.groups = [this] { return circles.get(); };
        holidays = std::make_unique<Holidays>(holidayDeps);
    }

    // The store consults these services, not the fixture's stand-ins.
    AppStore::Dependencies storeDependencies()
    {
        AppStore::Dependencies deps = dependencies();
        deps.groups = [this] { return circles.get(); };
        deps.holidaySettings = [this] { return holidays.get(); };
        return deps;
    }

    // A store that reads the cards written under contactsRoot(), so group choices reach their files.
    void useCards()
    {
        AppStore::Dependencies deps = storeDependencies();
        deps.readContacts = {};
        store = std::make_unique<AppStore>(deps);
        // The new store needs the hook set again.
        store->setOnScheduleChanged([this] { ++hookCalls; });
        refresh();
    }

    void TearDown() override
    {
        // Waits for Circles' write-backs to finish before the test's temporary home goes away.
        if (circles)
            circles->waitForWriteBacks();
    }

    static const Holiday& holiday(const QString& id)
    {
        for (const Holiday& candidate : Holiday::all()) {
            if (candidate.id == id)
                return candidate;
        }
        ADD_FAILURE() << "no holiday " << id.toStdString();
        // After the failure a real holiday is still returned, so the reference stays valid.
        return Holiday::all().first();
    }

    static RawContact person(const QString& id, const QString& name, bool phone = true)
    {
        // The phone ends in the id padded to four digits: id "5" gives "+1 555 010 0005". Without
        // a phone the list is empty.
        return rawContact(id, name, std::nullopt,
                          phone ? QList<BirthdayContact::LabeledPhone>{mobile("+1 555 010 " + id.rightJustified(4, u'0'))}
                                : QList<BirthdayContact::LabeledPhone>{});
    }

    void file(const QString& id, std::optional<PersonGroup> group)
    {
        for (const RawContact& contact : store->rawContacts()) {
            if (contact.id == id) {
                // A nullopt group is passed through as no group.
                circles->assign(group, contact);
                return;
            }
        }
        ADD_FAILURE() << "no contact " << id.toStdString();
    }
};
