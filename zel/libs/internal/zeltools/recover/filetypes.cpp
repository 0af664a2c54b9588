/*
 * Sorts found files into display categories by the lower-cased text after the last "." of their
 * name, and decides which ones the known-type filter keeps. The extension lists become QSet
 * lookups once, on first use, through function-local statics. categoryOf consults them in the
 * order images, documents, videos, audios, developments, so an extension in two lists takes the
 * earlier one's category. The known set joins every list but developments with a short extra list.
 */
#include "filetypes.h"

#include "settings.h"

#include <QCoreApplication>
#include <QSet>
#include <QSettings>

#include <array>

namespace {

// Lower case, without the dot. No entry holds a ".": a lower-cased name ends
// with "." and an entry exactly when the text after its last "." is that entry.
const char *const imageExtensions[] = {
    "ai",  "arw", "bmp", "ciff", "cr2", "crw",  "dcr",  "dib", "dng",  "dsc", "dt2",
    "emf", "eps", "fpx", "gif",  "ico", "icon", "jpeg", "jpg", "mrw",  "nef", "orf",
    "pcd", "pcx", "pef", "pic",  "png", "psd",  "ptx",  "raf", "raw",  "rw2", "sr2",
    "srw", "svg", "tga", "thm",  "tif", "tiff", "wbmp", "wdp", "webp", "wmf"};
// Some entries also sit in later lists, such as "gp4" in audio and "prproj" in video; categoryOf
// gives such names "documents", since this list is consulted earlier.
const char *const documentExtensions[] = {
    "abw",     "accdb",  "accdt", "aww",     "chm",  "cnt",        "csv",  "db",     "dbx",  "djvu",
    "doc",     "docm",   "docx",  "dot",     "dotm", "dotx",       "epub", "gdb",    "gp4",  "gp5",
    "ind",     "indd",   "key",   "keynote", "mdb",  "mht",        "mpd",  "mpp",    "mpt",  "nk2",
    "numbers", "odf",    "odp",   "ods",     "odt",  "ofxiconofx", "one",  "onepkg", "ott",  "oxps",
    "pages",   "pdf",    "pmd",   "pot",     "potx", "pps",        "ppsx", "ppt",    "pptm", "pptx",
    "prn",     "prproj", "pst",   "pub",     "pwi",  "qif",        "rep",  "rtf",    "sdc",  "sdd",
    "sdw",     "shs",    "snp",   "sxc",     "sxd",  "sxi",        "sxw",  "thmx",   "tpl",  "txt",
    "vsd",     "vsdx",   "wlmp",  "wpd",     "wps",  "wri",        "xlb",  "xlc",    "xll",  "xlm",
    "xls",     "xlsm",   "xlsx",  "xlt",     "xlw",  "xps"};
// "asf", "rec" and "rmvb" are also audio types and "ts" is also a development type; such names
// land in "videos", which is consulted before both.
const char *const videoExtensions[] = {
    "264",    "3g2",  "3gp",  "asf", "asx", "avi", "bik", "dash", "dvr",  "fla",   "flv", "h264",
    "m2t",    "m2ts", "m4v",  "mkv", "mod", "mov", "mp4", "mpeg", "mpg",  "mswmm", "mts", "ogv",
    "prproj", "rec",  "rmvb", "swf", "tod", "tp",  "ts",  "vob",  "webm", "wmv"};
const char *const audioExtensions[] = {
    "3ga", "aac", "aif",   "aiff", "amr", "ape", "asf", "asx",  "cda", "dvf", "flac", "gp4",
    "gp5", "gpx", "logic", "m4a",  "m4b", "m4p", "mid", "midi", "mp2", "mp3", "mus",  "ogg",
    "pcm", "ram", "rec",   "rmvb", "snd", "sng", "uax", "wav",  "wma", "wp",  "xm"};
const char *const developmentExtensions[] = {
    "a",        "adr", "afl",  "aps",   "asp", "bin",  "c",        "cc",      "cer",    "cfg",
    "cgi",      "cls", "cpp",  "cs",    "cue", "dat",  "dbf",      "dif",     "dp",     "dwg",
    "emk",      "h",   "hdr",  "hpp",   "htm", "html", "ilk",      "ipch",    "iso",    "jad",
    "java",     "js",  "json", "jsp",   "kmz", "lib",  "ly",       "lyx",     "m",      "m3u",
    "manifest", "mdl", "mem",  "msf",   "msm", "msp",  "mysql",    "oab",     "obj",    "pem",
    "perl",     "pfx", "php",  "pl",    "pli", "pri",  "pri~",     "pro",     "ptn",    "pts",
    "pvk",      "py",  "qdf",  "qgs",   "qm",  "qml",  "qmltypes", "qml~",    "qrc",    "rb",
    "rc",       "rc2", "res",  "rpp",   "sbf", "scl",  "scr",      "seenet",  "sh",     "shp",
    "slk",      "sln", "snz",  "sql",   "stp", "suo",  "tex",      "tmp",     "ts",     "ui",
    "url",      "use", "user", "user~", "vb",  "vbm",  "vcproj",   "vcxproj", "wixobj", "wixpdb",
    "wmdb",     "wpl", "wxl",  "wxs",   "xml", "zip"};
// These make names known to the filter without giving them a category: "setup.exe" is kept but
// classed as "others", and "a.zip" is kept and classed as "developments".
const char *const extraKnownExtensions[] = {"bat",  "dbf", "dwg", "exe", "fcp", "htm",
                                            "html", "iso", "sbf", "xml", "zip"};

template <std::size_t N>
QSet<QString> toSet(const char *const (&extensions)[N]) {
    QSet<QString> set;
    for (const char *extension : extensions)
        set.insert(QLatin1String(extension));
    return set;
}

struct Category {
    const char *key;
    const char *typeTitle;
    const char *searchTitle;
};

// QT_TRANSLATE_NOOP only marks the strings for the translation tools, so the table can stay
// constexpr; categoryTitle translates them when asked. Only "others" has different Type and Search
// titles.
constexpr std::array<Category, 6> categories = {{
    {"images", QT_TRANSLATE_NOOP("FileCategory", "Images"),
     QT_TRANSLATE_NOOP("FileCategory", "Images")},
    {"documents", QT_TRANSLATE_NOOP("FileCategory", "Documents"),
     QT_TRANSLATE_NOOP("FileCategory", "Documents")},
    {"videos", QT_TRANSLATE_NOOP("FileCategory", "Videos"),
     QT_TRANSLATE_NOOP("FileCategory", "Videos")},
    {"audios", QT_TRANSLATE_NOOP("FileCategory", "Audios"),
     QT_TRANSLATE_NOOP("FileCategory", "Audios")},
    {"developments", QT_TRANSLATE_NOOP("FileCategory", "Developments"),
     QT_TRANSLATE_NOOP("FileCategory", "Developments")},
    {"others", QT_TRANSLATE_NOOP("FileCategory", "Miscellaneous"),
     QT_TRANSLATE_NOOP("FileCategory", "Others")},
}};

// The lists of the first five categories, in the order they are consulted.
const std::array<QSet<QString>, 5> &categoryLists() {
    // Index i here must match entry i of categories, since categoryOf turns the index of the
    // matching set into a key; "others" has no set.
    static const std::array<QSet<QString>, 5> lists = {
        toSet(imageExtensions), toSet(documentExtensions), toSet(videoExtensions),
        toSet(audioExtensions), toSet(developmentExtensions)};
    return lists;
}

// Development types are not user data: of them only those repeated among the
// extra known types pass the filter.
QSet<QString> buildKnownExtensions() {
    QSet<QString> known = toSet(extraKnownExtensions);
    const auto &lists = categoryLists();
    // Stopping before the last index relies on developments staying the last of the lists.
    for (std::size_t i = 0; i + 1 < lists.size(); ++i) // every list but developments
        known.unite(lists[i]);
    return known;
}

const QSet<QString> &knownExtensions() {
    static const QSet<QString> instance = buildKnownExtensions();
    return instance;
}

QString lowerSuffix(const QString &fileName) {
    // lastIndexOf takes the final dot, so "photo.backup.JPG" gives "jpg"; no dot gives a null
    // QString and a trailing dot an empty one, and neither is in any list.
    const qsizetype dot = fileName.lastIndexOf(u'.');
    return dot < 0 ? QString() : fileName.mid(dot + 1).toLower();
}

} // namespace

const QStringList &fileCategories() {
    // Built once, in the order of the categories table, so position 5 is always "others".
    static const QStringList keys = [] {
        QStringList list;
        for (const Category &category : categories)
            list.append(QLatin1String(category.key));
        return list;
    }();
    return keys;
}

QString categoryOf(const QString &fileName) {
    const QString suffix = lowerSuffix(fileName);
    const auto &lists = categoryLists();
    for (std::size_t i = 0; i < lists.size(); ++i) {
        // Example: "clip.ASF" gives "asf", first found in the videos set at index 2, so the key is
        // "videos".
        if (lists[i].contains(suffix))
            return fileCategories().at(qsizetype(i));
    }
    // last() is "others", the one category without a list.
    return fileCategories().last();
}

QString categoryTitle(const QString &key, bool searchView) {
    for (const Category &category : categories) {
        if (key == QLatin1String(category.key))
            return QCoreApplication::translate("FileCategory", searchView ? category.searchTitle
                                                                          : category.typeTitle);
    }
    // A key not in the table gives a null QString.
    return QString();
}

bool isKnownFileType(const QString &fileName) {
    // Reads QSettings on every call, taking the filter as on when the key was never written.
    return isKnownFileType(fileName, QSettings().value(Settings::FileTypeFilter, true).toBool());
}

bool isKnownFileType(const QString &fileName, bool filterOn) {
    // With the filter on, "notes.txt" is kept and "main.cpp" is not, since "cpp" is only in the
    // development list.
    return !filterOn || knownExtensions().contains(lowerSuffix(fileName));
}
