#pragma once

#include <QHash>
#include <QString>

// The one rule by which every search for people matches a name: the name contains the search, with case
// and accents ignored ("eric" finds Éric, "ERIC" and "Eric"; "ann" finds Joanne; "gross" finds Groß). The
// birthday list, Add Birthdays, the add-to-family sheet and the calendar's birthday finder all match this way.
class NameSearch {
public:
    // The form in which names and searches are compared: accents dropped, case fully folded (ß is ss).
    static QString key(const QString& text);
    static bool matches(const QString& name, const QString& search);

    // The keys of names, kept between keystrokes so that a search over thousands of people folds each
    // name once rather than on every key.
    class Keys {
    public:
        const QString& of(const QString& name);
        // Keeps the cache to about the number of people there are, whatever names came and went.
        void trim(qsizetype people);

    private:
        QHash<QString, QString> m_keys;
    };
};
