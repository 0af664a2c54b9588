// The categories of found files by file-name extension, and the filter that
// keeps only files of known user-data types.
#pragma once

#include <QString>
#include <QStringList>

// The category keys in display order: "images", "documents", "videos",
// "audios", "developments", "others".
const QStringList &fileCategories();

// The key of the first category whose list holds the lower-cased text after
// the last "." of fileName; "others" when none does or there is no ".".
QString categoryOf(const QString &fileName);

// The translated title of a category in the Type view, or in the Search view
// when searchView is set.
QString categoryTitle(const QString &key, bool searchView);

// Whether a found file is kept: always while the setting "ftf" is off,
// otherwise when its extension is an image, document, video or audio type or
// one of a few other known types. Safe to call from any thread.
bool isKnownFileType(const QString &fileName);

// The same with the setting already read: for loops over many names.
bool isKnownFileType(const QString &fileName, bool filterOn);
