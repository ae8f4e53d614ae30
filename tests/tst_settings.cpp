// The settings file: the folder file dialogs remember, kept beside the update page's settings.
#include "plexatest.h"
#include "hostilexml.h"
#include "myxmlmanager.h"
#include "regularfile.h"
#include "scripteddialogs.h"
#include "updatexmlmanager.h"
#include "xmlguard.h"

#include <QDir>
#include <QDomDocument>
#include <QFile>
#include <QFileInfo>

#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

class TestSettings : public QObject
{
    Q_OBJECT

private:
    QString folder() const { return QFileInfo(myXMLManager::settingsFilePath()).absolutePath(); }

    static QByteArray readAll(const QString& path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    void writeSettings(const QByteArray& content)
    {
        QVERIFY(QDir().mkpath(folder()));
        QFile file(myXMLManager::settingsFilePath());
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(content);
    }

    static QString xmlOf(const QDomNode& node)
    {
        QString text;
        QTextStream stream(&text);
        node.save(stream, 1);
        return text;
    }

    // What the pages look up in the file: the folder file dialogs start in, the start-up check, the
    // time of the last check, and the package and version of Korvina's last download.
    static QStringList lookups(updateXMLManager& update)
    {
        return {myXMLManager::getLastSavedDirectory(),
                update.isCheckOnStartup() ? QStringLiteral("on") : QStringLiteral("off"), update.getLastChecked(),
                update.getDeprecatedZipFile(QStringLiteral("Korvina")),
                update.downloadRecord(QStringLiteral("Korvina")).version};
    }

    // Names of the document element's children, in order.
    static QStringList childNames(const QByteArray& xml)
    {
        QDomDocument doc;
        if (!doc.setContent(xml))
            return {QStringLiteral("<malformed>")};
        QStringList names;
        for (QDomElement e = doc.documentElement().firstChildElement(); !e.isNull(); e = e.nextSiblingElement())
            names << e.tagName();
        return names;
    }

private slots:
    void init()
    {
        myXMLManager::startAgainForTests();
        const QString f = folder();
        if (QFileInfo(f).isDir()) {
            QFile::setPermissions(f, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
            QDir(f).removeRecursively();
        } else {
            QFile::remove(f);
        }
    }

    // No settings file yet: dialogs start at home, and the first choice creates the file so the
    // folder is remembered from then on.
    void firstChoiceCreatesTheFile()
    {
        QCOMPARE(myXMLManager::getLastSavedDirectory(), QDir::homePath());

        QTemporaryDir picked;
        myXMLManager::setLastSavedDirectory(picked.path() + QStringLiteral("/edid.bin"));
        QCOMPARE(myXMLManager::getLastSavedDirectory(), picked.path());

        const QByteArray bytes = readAll(myXMLManager::settingsFilePath());
        QVERIFY2(bytes.startsWith("<?xml version=\"1.0\" encoding=\"UTF-8\"?>"), bytes.constData());
        QVERIFY(bytes.contains("<!DOCTYPE data>"));
        QCOMPARE(childNames(bytes), QStringList{QStringLiteral("lastSavedDirectory")});
    }

    void rememberedFolder_data()
    {
        QTest::addColumn<QString>("chosen");   // relative to a temporary folder; "" = cancelled
        QTest::addColumn<QString>("expected"); // relative to the same folder
        QTest::newRow("file: its folder") << "sub/edid.bin" << "sub";
        QTest::newRow("file not yet saved") << "sub/new.txt" << "sub";
        QTest::newRow("folder itself") << "sub" << "sub";
        QTest::newRow("non-ASCII folder") << QString::fromUtf8("Jörg ü/edid.bin") << QString::fromUtf8("Jörg ü");
        QTest::newRow("cancelled keeps the old folder") << "" << "old";
        QTest::newRow("folder named with markup") << "<b> & \"c\" ]]>/new.txt" << "<b> & \"c\" ]]>";
        QTest::newRow("folder named with a tab, a line break, a carriage return")
            << " a\tb\nc\rd /new.txt" << " a\tb\nc\rd ";
    }
    void rememberedFolder()
    {
        QFETCH(QString, chosen);
        QFETCH(QString, expected);
        QTemporaryDir base;
        QVERIFY(QDir(base.path()).mkpath(QStringLiteral("sub")));
        QVERIFY(QDir(base.path()).mkpath(QStringLiteral("old")));
        QFile(base.filePath(QStringLiteral("sub/edid.bin"))).open(QIODevice::WriteOnly);
        myXMLManager::setLastSavedDirectory(base.filePath(QStringLiteral("old/x.bin")));

        myXMLManager::setLastSavedDirectory(chosen.isEmpty() ? QString() : base.filePath(chosen));
        QCOMPARE(myXMLManager::getLastSavedDirectory(), base.filePath(expected));
        QCOMPARE(childNames(readAll(myXMLManager::settingsFilePath())),
                 QStringList{QStringLiteral("lastSavedDirectory")});
        // Written by the program's writer, which escapes every ">" (Qt's, whose time grew with the
        // square of the characters escaped, left it bare).
        if (expected.contains(QLatin1Char('>')))
            QVERIFY(readAll(myXMLManager::settingsFilePath()).contains("&lt;b&gt; &amp; &quot;c&quot; ]]&gt;"));
    }

    // The folder is the element's own text: one holding elements, or longer than any path, is no
    // folder (dialogs start at home) and the rest of the file reads as before; the next choice
    // takes its place.
    void storedFolderIsAPath_data()
    {
        QTest::addColumn<QByteArray>("stored");
        QTest::addColumn<bool>("taken");
        const QByteArray open = "<lastSavedDirectory>";
        const QByteArray close = "</lastSavedDirectory>";
        QTest::newRow("holding elements") << open + "<d>/srv/x</d>" + close << false;
        QTest::newRow("nested around a text at the size cap")
            << HostileXml::nested(open, "/" + HostileXml::capText(64 * 1024, "ab"), close, 60) << false;
        QTest::newRow("longer than a path") << open + "/" + QByteArray(32767, 'a') + close << false;
        QTest::newRow("the longest path") << open + "/" + QByteArray(32766, 'a') + close << true;
    }
    void storedFolderIsAPath()
    {
        QFETCH(QByteArray, stored);
        QFETCH(bool, taken);
        writeSettings("<data><update><startcheck>disabled</startcheck></update>" + stored + "</data>");
        ScriptedDialogs dialogs;
        ScriptedDialogs::Scope scope(dialogs);
        updateXMLManager update(nullptr);

        QCOMPARE(myXMLManager::getLastSavedDirectory(),
                 taken ? QStringLiteral("/") + QString(32766, QLatin1Char('a')) : QDir::homePath());
        QVERIFY(!update.isCheckOnStartup());
        update.setCheckOnStartup(true);
        QVERIFY(update.isCheckOnStartup());
        myXMLManager::setLastSavedDirectory(QStringLiteral("/srv/new/a.bin"));
        QCOMPARE(myXMLManager::getLastSavedDirectory(), QStringLiteral("/srv/new"));
        QVERIFY(dialogs.shown().isEmpty());
    }

    void deletedFolderIsStillOffered()
    {
        QString gone;
        {
            QTemporaryDir dir;
            gone = dir.path();
            myXMLManager::setLastSavedDirectory(dir.filePath(QStringLiteral("a.bin")));
        }
        QVERIFY(!QFileInfo::exists(gone));
        QCOMPARE(myXMLManager::getLastSavedDirectory(), gone);
    }

    // Reads in a row, with no turn of the event loop between them, each see the file as it is
    // then: one changed by another program (in another encoding, the same size) and one an edit
    // left in place, whose copy the edit must not have changed.
    void readsInARowSeeTheFileAsItIs()
    {
        writeSettings("<data><lastSavedDirectory>/srv/aaaa</lastSavedDirectory></data>");
        QCOMPARE(myXMLManager::getLastSavedDirectory(), QStringLiteral("/srv/aaaa"));
        writeSettings("<data><lastSavedDirectory>/srv/bbbb</lastSavedDirectory></data>");
        QCOMPARE(myXMLManager::getLastSavedDirectory(), QStringLiteral("/srv/bbbb"));
        QVERIFY(!myXMLManager::editSettings([](QDomDocument& doc) {
            doc.documentElement().firstChildElement().firstChild().setNodeValue(QStringLiteral("/srv/cccc"));
            return false; // nothing to write after all
        }));
        QCOMPARE(myXMLManager::getLastSavedDirectory(), QStringLiteral("/srv/bbbb"));
    }

    // What the pages look up is kept between reads only while the file holds the bytes it was
    // taken from: a file changed in any way is read anew, with its size, time and inode kept or
    // replaced under its name, and one that can no longer be read is refused as ever, whatever was
    // read of it before.
    void changedFileIsReadAnew_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<bool>("readable"); // else refused
        QTest::newRow("rewritten in place, same size, its time put back") << "in place" << true;
        QTest::newRow("replaced by a rename, same size and time") << "rename" << true;
        QTest::newRow("made unreadable: a link to itself in its place") << "link loop" << false;
        QTest::newRow("made unreadable: no permission to read it") << "permission" << false;
        QTest::newRow("replaced by a FIFO") << "FIFO" << false;
        QTest::newRow("grown past the read bound (a sparse GiB)") << "huge" << false;
    }
    void changedFileIsReadAnew()
    {
        QFETCH(QString, change);
        QFETCH(bool, readable);
        // Two contents of one size.
        const auto content = [](const QByteArray& v) {
            return "<!DOCTYPE data><data><update><startcheck>enabled</startcheck><lastchecked>then " + v
                + "</lastchecked></update><lastSavedDirectory>/srv/" + v.repeated(4)
                + "</lastSavedDirectory><lastdownloadedfw><product id=\"Korvina\" zipfile=\"Korvina_" + v
                + ".zip\"><info><latestfw>1." + v + "</latestfw></info></product></lastdownloadedfw></data>";
        };
        writeSettings(content("a"));
        updateXMLManager update(nullptr);
        QCOMPARE(lookups(update), (QStringList{"/srv/aaaa", "on", "then a", "Korvina_a.zip", "1.a"}));

        const QString path = myXMLManager::settingsFilePath();
        const QByteArray name = QFile::encodeName(path);
        struct stat before;
        QCOMPARE(::stat(name.constData(), &before), 0);
        const timespec times[2] = {before.st_atim, before.st_mtim};
        if (change == QLatin1String("in place")) {
            QFile file(path);
            QVERIFY(file.open(QIODevice::ReadWrite));
            QCOMPARE(file.write(content("b")), qint64(content("b").size()));
            file.close();
            QCOMPARE(::utimensat(AT_FDCWD, name.constData(), times, 0), 0);
            struct stat after;
            QCOMPARE(::stat(name.constData(), &after), 0);
            QVERIFY(after.st_ino == before.st_ino && after.st_size == before.st_size
                    && after.st_mtim.tv_sec == before.st_mtim.tv_sec && after.st_mtim.tv_nsec == before.st_mtim.tv_nsec);
        } else if (change == QLatin1String("rename")) {
            const QString replacement = path + QStringLiteral(".new");
            PlexaTest::writeFile(replacement, content("b"));
            QCOMPARE(::utimensat(AT_FDCWD, QFile::encodeName(replacement).constData(), times, 0), 0);
            QCOMPARE(::rename(QFile::encodeName(replacement).constData(), name.constData()), 0);
        } else if (change == QLatin1String("link loop")) {
            QVERIFY(QFile::remove(path));
            QCOMPARE(::symlink(name.constData(), name.constData()), 0);
        } else if (change == QLatin1String("permission")) {
            QVERIFY(QFile::setPermissions(path, QFileDevice::Permissions()));
            QFile probe(path);
            if (probe.open(QIODevice::ReadOnly))
                QSKIP("permissions are not enforced for this user");
        } else if (change == QLatin1String("FIFO")) {
            QVERIFY(QFile::remove(path));
            QCOMPARE(::mkfifo(name.constData(), 0600), 0);
        } else {
            QVERIFY(QFile::resize(path, qint64(1) << 30));
        }
        const QStringList expected = readable ? QStringList{"/srv/bbbb", "on", "then b", "Korvina_b.zip", "1.b"}
                                              : QStringList{QDir::homePath(), "off", "", "", ""};
        QCOMPARE(lookups(update), expected);
    }

    // The program's own write is what the next read gives, as reading the written file gives it
    // (a text of nothing but white space is none).
    void ownWriteIsSeenAtTheNextRead_data()
    {
        QTest::addColumn<QString>("write");
        QTest::addColumn<QStringList>("values"); // the lookups after the write
        QTest::newRow("the folder chosen") << "folder" << QStringList{"/srv/new", "on", "then", "K_1.zip", "1.0"};
        QTest::newRow("the start-up check switched off") << "startcheck" << QStringList{"/srv/kept", "off", "then", "K_1.zip", "1.0"};
        QTest::newRow("the time of the last check") << "lastchecked" << QStringList{"/srv/kept", "on", "now", "K_1.zip", "1.0"};
        QTest::newRow("a time of nothing but white space") << "blank" << QStringList{"/srv/kept", "on", "", "K_1.zip", "1.0"};
        QTest::newRow("a package downloaded") << "download" << QStringList{"/srv/kept", "on", "then", "K_2.zip", "2.0"};
    }
    void ownWriteIsSeenAtTheNextRead()
    {
        QFETCH(QString, write);
        QFETCH(QStringList, values);
        writeSettings("<!DOCTYPE data><data><update><startcheck>enabled</startcheck><lastchecked>then</lastchecked>"
                      "</update><lastSavedDirectory>/srv/kept</lastSavedDirectory><lastdownloadedfw><product "
                      "id=\"Korvina\" zipfile=\"K_1.zip\"><info><latestfw>1.0</latestfw></info></product>"
                      "</lastdownloadedfw></data>");
        updateXMLManager update(nullptr);
        QCOMPARE(lookups(update), (QStringList{"/srv/kept", "on", "then", "K_1.zip", "1.0"}));
        if (write == QLatin1String("folder")) {
            myXMLManager::setLastSavedDirectory(QStringLiteral("/srv/new/a.bin"));
        } else if (write == QLatin1String("startcheck")) {
            update.setCheckOnStartup(false);
        } else if (write == QLatin1String("lastchecked")) {
            update.setLastChecked(QStringLiteral("now"));
        } else if (write == QLatin1String("blank")) {
            update.setLastChecked(QStringLiteral(" \t\n "));
        } else {
            DownloadRecord download;
            download.zipfile = QStringLiteral("K_2.zip");
            download.version = QStringLiteral("2.0");
            QVERIFY(update.updateDownloadListXML(QStringLiteral("Korvina"), download));
        }
        QCOMPARE(lookups(update), values);
    }

    // The update page's elements share the file: they survive in their order, the folder is
    // appended after them when new and replaced in place afterwards.
    void updatePageSettingsSurvive()
    {
        const QByteArray original =
            "<!DOCTYPE data>\n<data>\n"
            "    <update>\n        <startcheck>enabled</startcheck>\n"
            "        <lastchecked>Mon Mar 4 10:00:00 2024</lastchecked>\n    </update>\n"
            "    <lastdownloadedfw>\n        <product id=\"7\" name=\"Palomir\">\n"
            "            <latestfw>1.2 &amp; 1.3</latestfw>\n        </product>\n    </lastdownloadedfw>\n"
            "</data>\n";
        writeSettings(original);

        myXMLManager::setLastSavedDirectory(QStringLiteral("/srv/one/a.bin"));
        myXMLManager::setLastSavedDirectory(QStringLiteral("/srv/two/b.bin"));

        const QByteArray bytes = readAll(myXMLManager::settingsFilePath());
        QCOMPARE(childNames(bytes), (QStringList{"update", "lastdownloadedfw", "lastSavedDirectory"}));
        QCOMPARE(myXMLManager::getLastSavedDirectory(), QStringLiteral("/srv/two"));
        QDomDocument before, after;
        QVERIFY(before.setContent(original));
        QVERIFY(after.setContent(bytes));
        QCOMPARE(after.doctype().name(), QStringLiteral("data"));
        for (const char* name : {"update", "lastdownloadedfw"}) {
            QCOMPARE(xmlOf(after.documentElement().firstChildElement(name)),
                     xmlOf(before.documentElement().firstChildElement(name)));
        }
    }

    // A file the reader takes, grown by an edit past what it would take again, is not written:
    // the file in use stays as it was and is read as before. A change the user made is lost, and
    // so would every later one be: the user is told once a run (not at every file dialog). What
    // the program notes by itself is lost without a word.
    void editNeverWritesWhatCannotBeRead_data()
    {
        QTest::addColumn<QString>("edit");
        QTest::addColumn<bool>("atNodeBudget"); // else a few bytes short of the size cap
        QTest::addColumn<bool>("again");        // the same edit again, and at the next start
        QTest::addColumn<QString>("told");      // what the box says was not saved; empty: no box
        QTest::newRow("folder chosen, the file at the size cap") << "folder" << false << false << "The folder you chose";
        QTest::newRow("folder chosen in file dialog after file dialog")
            << "folder" << true << true << "The folder you chose";
        QTest::newRow("start-up check switched off") << "startcheck" << true << false << "The start-up check setting";
        QTest::newRow("package downloaded") << "download" << true << false << "The record of the downloaded package";
        QTest::newRow("time of the last check") << "lastchecked" << true << false << "";
    }
    void editNeverWritesWhatCannotBeRead()
    {
        QFETCH(QString, edit);
        QFETCH(bool, atNodeBudget);
        QFETCH(bool, again);
        QFETCH(QString, told);
        const QByteArray head = "<data><update><startcheck>enabled</startcheck></update>"
            + QByteArray(atNodeBudget ? "" : "<lastSavedDirectory>/srv/kept</lastSavedDirectory>") + "<notes>";
        const QByteArray tail = "</notes></data>";
        const QByteArray content = head
            + (atNodeBudget ? QByteArray("<n/>").repeated(MaxXmlNodes - 5)
                            : QByteArray(int(MaxPerUserXmlBytes) - head.size() - tail.size() - 16, 'n'))
            + tail;
        writeSettings(content);
        PlexaTest::writeFile(folder() + QStringLiteral("/firmwareUpgradeTabInfo.xml"),
                             "<VelmoFirmwareUpgrade><product id=\"Korvina\" zipfile=\"k.zip\"/></VelmoFirmwareUpgrade>");
        ScriptedDialogs dialogs;
        ScriptedDialogs::Scope scope(dialogs);
        updateXMLManager update(nullptr);
        const auto change = [&]() {
            if (edit == QLatin1String("folder"))
                myXMLManager::setLastSavedDirectory(QStringLiteral("/srv/%1/a.bin").arg(QString(200, QLatin1Char('d'))));
            else if (edit == QLatin1String("startcheck"))
                update.setCheckOnStartup(false);
            else if (edit == QLatin1String("download"))
                QVERIFY(!update.updateDownloadListXML(QStringLiteral("Korvina"), update.catalogueDownload(QStringLiteral("Korvina"))));
            else
                update.setLastChecked(QStringLiteral("Fri Dec 11 07:00:00 2026"));
        };

        change();
        if (again)
            change();
        QCOMPARE(readAll(myXMLManager::settingsFilePath()), content);
        if (atNodeBudget)
            QVERIFY(update.isCheckOnStartup());
        else
            QCOMPARE(myXMLManager::getLastSavedDirectory(), QStringLiteral("/srv/kept"));
        QCOMPARE(QDir(folder()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
                 (QStringList{"firmwareUpgradeTabInfo.xml", "VelmoPersistent.xml"}));
        QCOMPARE(dialogs.shown().size(), told.isEmpty() ? 0 : 1);
        if (told.isEmpty())
            return;
        const ScriptedDialogs::Shown box = dialogs.shown().at(0);
        QCOMPARE(box.kind, DialogBackend::Kind::Warning);
        QCOMPARE(box.title, QStringLiteral("Settings Not Saved"));
        const QString start = QStringLiteral("%1 could not be saved: cannot write \"%2\": it could not be read again (")
                                  .arg(told, myXMLManager::settingsFilePath());
        QVERIFY2(box.text.startsWith(start) && box.text.endsWith(QLatin1String("). The file was left as it was.")),
                 qPrintable(box.text));
        if (!again)
            return;
        // The next start tells again.
        myXMLManager::startAgainForTests();
        change();
        QCOMPARE(dialogs.shown().size(), 2);
    }

    // A settings file that cannot be read is neither used nor replaced; a folder that cannot be
    // written to leaves the old file as it was. The choice is lost, and so would every later one
    // be: the user is told why, once a run.
    void unusableFile_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("reason"); // in the box, after "The folder you chose could not be saved: "
        const QString cannotRead = QStringLiteral("cannot read \"%1\": ").arg(myXMLManager::settingsFilePath());
        QTest::newRow("malformed")
            << "file" << QByteArray("<data><update><startcheck>enabled</startcheck></update><lastSavedDirectory>/x")
            << cannotRead;
        QTest::newRow("empty file") << "file" << QByteArray() << cannotRead;
        QTest::newRow("not a file") << "directory" << QByteArray()
                                    << QStringLiteral("\"%1\" is not a regular file: it is a folder")
                                           .arg(myXMLManager::settingsFilePath());
        QTest::newRow("read-only folder")
            << "read-only" << QByteArray("<data><update/><lastSavedDirectory>/srv/kept</lastSavedDirectory></data>")
            << QStringLiteral("cannot write \"%1\": ").arg(myXMLManager::settingsFilePath());
        QTest::newRow("folder path is a file") << "blocked" << QByteArray() << "cannot create the folder";
        // With namespace processing, the document parser's work at the end of every element grows
        // with the prefixes in scope: this would hold every file dialog for many seconds.
        QTest::newRow("namespace prefixes declared by the thousand")
            << "file"
            << "<data><lastSavedDirectory>/srv/kept</lastSavedDirectory>" + HostileXml::namespacePrefixes() + "</data>"
            << cannotRead + QStringLiteral("\"more than %1 namespace prefixes declared\"").arg(MaxXmlNamespacePrefixes);
        const QByteArray head = "<data><update><startcheck>enabled</startcheck></update><notes>";
        QTest::newRow("past the node budget")
            << "file" << head + QByteArray("<n/>").repeated(MaxXmlNodes) + "</notes></data>"
            << cannotRead + QStringLiteral("\"more than %1 elements").arg(MaxXmlNodes);
        QTest::newRow("over the size cap")
            << "file" << head + QByteArray(int(MaxPerUserXmlBytes), 'n') + "</notes></data>"
            << QStringLiteral("\"%1\" is too large").arg(myXMLManager::settingsFilePath());
    }
    void unusableFile()
    {
        QFETCH(QString, kind);
        QFETCH(QByteArray, content);
        QFETCH(QString, reason);
        ScriptedDialogs dialogs;
        ScriptedDialogs::Scope scope(dialogs);
        const QString path = myXMLManager::settingsFilePath();
        QString expectedFolder = QDir::homePath();
        if (kind == QLatin1String("directory")) {
            QVERIFY(QDir().mkpath(path));
        } else if (kind == QLatin1String("blocked")) {
            QFile block(folder());
            QVERIFY(block.open(QIODevice::WriteOnly));
        } else {
            writeSettings(content);
        }
        if (kind == QLatin1String("read-only")) {
            expectedFolder = QStringLiteral("/srv/kept");
            QVERIFY(QFile::setPermissions(folder(), QFile::ReadOwner | QFile::ExeOwner));
            QFile probe(folder() + QStringLiteral("/probe"));
            if (probe.open(QIODevice::WriteOnly)) {
                probe.remove();
                QSKIP("permissions are not enforced for this user");
            }
        }
        const QStringList entriesBefore = QDir(folder()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);

        QCOMPARE(myXMLManager::getLastSavedDirectory(), expectedFolder);
        myXMLManager::setLastSavedDirectory(QStringLiteral("/srv/new/a.bin"));
        QCOMPARE(myXMLManager::getLastSavedDirectory(), expectedFolder);
        myXMLManager::setLastSavedDirectory(QStringLiteral("/srv/newer/a.bin"));
        QCOMPARE(dialogs.shown().size(), 1);
        const ScriptedDialogs::Shown box = dialogs.shown().at(0);
        QCOMPARE(box.kind, DialogBackend::Kind::Warning);
        QCOMPARE(box.title, QStringLiteral("Settings Not Saved"));
        const QString start = QStringLiteral("The folder you chose could not be saved: ");
        QVERIFY2(box.text.startsWith(start) && box.text.mid(start.size()).contains(reason)
                     && box.text.endsWith(QLatin1String(". The file was left as it was.")),
                 qPrintable(box.text));

        if (kind == QLatin1String("file") || kind == QLatin1String("read-only"))
            QCOMPARE(readAll(path), content);
        if (kind == QLatin1String("directory"))
            QVERIFY(QFileInfo(path).isDir());
        if (kind == QLatin1String("blocked"))
            QVERIFY(QFileInfo(folder()).isFile());
        else // no temporary files left behind
            QCOMPARE(QDir(folder()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), entriesBefore);
    }
};

PLEXA_TEST_MAIN(TestSettings)
#include "tst_settings.moc"
