#ifndef MYXMLMANAGER_H
#define MYXMLMANAGER_H

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class QDomDocument;

// The program's own per-user XML files, shared by every page:
//
// - the settings file "VelmoPersistent.xml" in the folder "VelmoFWUpgrade" under the home folder,
//   where file dialogs remember the last folder used. The update page keeps its own elements in
//   the same file through settingsView/editSettings; only "lastSavedDirectory" is named here.
// - the usage statistics "VelmoPlexa-T-Stat.xml" in the folder "VelmoPlexaT" under the home
//   folder: the user's consent, an anonymous id, the time of the last send and one counter or
//   list per event key, posted to the statistics server at most once every seven days.
//
// Every write replaces the whole file atomically (UTF-8, with an XML declaration). A file that
// cannot be read or parsed is never overwritten: it is left as it is and defaults are used.
// Each value is read along its fixed path as an element's own text within the length its kind
// can have (a path, a number, a product name); an element that holds elements where a value
// belongs, or a longer text, is skipped with one debug line for the read.
// All functions run on the GUI thread. Failures produce debug lines; the user is told only of a
// consent answer or a change of theirs to the settings that could not be kept (see editSettings).
class myXMLManager
{
public:
    // Settings -------------------------------------------------------------------------------
    // Folder a file dialog starts in: the remembered folder, else QDir::homePath().
    static QString getLastSavedDirectory();
    // Remembers the folder of the path a file dialog returned; an empty path (cancelled) is ignored.
    static void setLastSavedDirectory(QString path);
    // The settings file as a whole, for the pages that keep elements of their own in it.
    // editSettings: reads the file (a missing one starts as an empty "data"
    // document), lets `edit` change it and writes it back atomically when `edit` returns true.
    // A file that cannot be read or parsed is left as it is. True when the file was written.
    // `change` names, for the user, what an edit the user made keeps ("The folder you chose");
    // when the file cannot be read or parsed, the edited file would be one the next read refuses,
    // or the write fails, the file stays as it is and the user is told why ("Settings Not Saved"),
    // once a run.
    // Edits the program makes by itself pass none and are only logged. `error` (when given) takes
    // the reason an edit was not written (the system's words for a failed write: "cannot write
    // \"...\": No space left on device"), for a caller that tells it in a message of its own;
    // empty when `edit` chose to write nothing.
    static bool editSettings(const std::function<bool(QDomDocument& doc)>& edit, const QString& change = QString(),
                             QString* error = nullptr);

    // What a page looks up in the settings file, kept between reads: a product pick makes several
    // lookups, and the file may hold up to 4 MiB and 100,000 nodes, which take the parser a good
    // part of a second and tens of MB. A page's taker takes what it needs out of the parsed
    // document into a view of its own (a subclass of SettingsView), once for each content the file
    // has had. Each read reads the file afresh (a few milliseconds at its cap) and compares its
    // bytes with those the views were taken from: a file changed in any way (in place with its
    // time put back, replaced) is parsed again, one that cannot be read or parsed is refused as
    // ever, and bytes once refused are not parsed again. Nothing of the parsed document is kept
    // but the views. The program's own writes (editSettings) hand the views the document they
    // wrote, as reading it back would give it, so the read after a write parses nothing.
    // A view keeps texts of its own (ownCopy), not the document's: the parser makes each text
    // among the document's nodes, and one text kept would hold a page of the document's memory
    // when the document is gone.
    struct SettingsView
    {
        virtual ~SettingsView() = default;
    };
    static QString ownCopy(const QString& text);
    using SettingsViewTaker = std::shared_ptr<const SettingsView> (*)(const QDomDocument& doc);
    // From now on, every document of the settings file read or written gives `take` its view too
    // (a page adds its taker before its first read, so that the first parse serves it as well).
    static void addSettingsView(SettingsViewTaker take);
    // The view `take` took of the settings file as it stands; null when the file is missing, cannot
    // be read or does not parse.
    static std::shared_ptr<const SettingsView> settingsView(SettingsViewTaker take);

    // Usage statistics -----------------------------------------------------------------------
    // Start-up: asks for consent when there is no statistics file yet, otherwise reads the
    // stored answer and posts the counters when seven days have passed. Returns the consent.
    // When something other than a regular file (a folder, a FIFO) stands in the file's place,
    // nothing is asked, nothing is collected and the user is told once. When the answer cannot
    // be written, it holds for this run and the user is told once. Either way the question is
    // not asked again until the program is started again.
    static bool checkStatisticsAcceptance();
    // Sets the consent from the file; false when the file cannot be read or parsed.
    static bool checkStatisticsAcceptanceFileRead();
    // Asks the consent question and writes a new statistics file with the answer.
    static void createStatisticsFile();
    // Posts the statistics when the user agreed and seven days have passed since the last send.
    // The counters are cleared only after the server has answered with success: what was sent
    // is taken off, what was recorded meanwhile stays. A child of "data" that is no value (it
    // holds elements) and a list item longer than a product name are not posted and stay in
    // the file as they stand.
    static void checkSendStatisticsData();
    // Empties the counters and sets the time of the last send to now.
    static void cleanStatisticsXML();
    // Adds one to the counter `key` (only with consent).
    static void incrementStatistic(QString key);
    // Adds `value` to the comma-separated list `key` unless it is already an item (only with consent).
    static void appendStatistic(QString key, QString value);
    // Several values at once: one read of the file and at most one write.
    static void appendStatistics(QString key, const QStringList& values);

    static bool statisticsAccepted();
    // True from a post until the server's answer (or the failure) has been handled.
    static bool isSendingStatistics();

    // File locations (native separators).
    static QString settingsFilePath();
    static QString statisticsFilePath();

    // Replaces the clock used for "now" (seven-day rule, time of the last send); an empty
    // function restores the system clock.
    static void setClockForTests(std::function<QDateTime()> clock);
    // Forgets what this run settled (the consent, the told failures), as a new start does.
    static void startAgainForTests();

    // Statistic keys.
    static const QString STAT_OPENED;                // "opened_plexat"
    static const QString STAT_CONVERTER_FW_UPDATE;   // "perform_converter_fw_update"
    static const QString STAT_SORVANE_FW_UPDATE;     // "perform_sorvane_fw_update"
    static const QString STAT_ROLVANE_FW_UPDATE;     // "perform_rolvane_fw_update"
    static const QString STAT_SCALER_FW_UPDATE;      // "perform_scaler_fw_update"
    static const QString STAT_LUNMORA_FW_UPDATE;     // "perform_lunmora_fw_update"
    static const QString STAT_KORVINA_FW_UPDATE;     // "perform_korvina_fw_update"
    static const QString STAT_VIEW_MONITOR_EDID;     // "view_monitor_edid"
    static const QString STAT_HDBASET_MONITORING;    // "hdbaset_monitoring_started"
    // The list of connected products is STATISTIC_PRODUCTS ("products") of constants.h.
};

#endif // MYXMLMANAGER_H
