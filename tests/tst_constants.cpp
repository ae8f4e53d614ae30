// Shared constants catalogue: what the rest of the program relies on — list lengths
// and the positions of key entries (a position is a device value), look-ups by name and code, the
// aspect-ratio table, the EDID manufacturer-id packing, combo item flags, the blank-line patterns
// and the privacy of the working sets.
#include "plexatest.h"
#include "constants.h"

#include <QComboBox>
#include <QStandardItemModel>

// Qt Test runs the private slots in declaration order. A slot whose name ends in _data fills a
// table first, and its namesake then runs once per row, so one failing row doesn't stop the
// others. QFETCH finds a column by its name and type, so a renamed or retyped column has to change
// in both slots. The class has no fields: each check starts from the constants themselves and
// leaves nothing behind for the next one.
class TestConstants : public QObject
{
    Q_OBJECT

private slots:
    // Sample positions at the start, middle and end pin the order as well as the length, so
    // inserting or moving a product shows up here even when the total stays at 68.
    void supportedProducts()
    {
        QCOMPARE(SUPPORTED_PRODUCTS.size(), 68);
        QCOMPARE(SUPPORTED_PRODUCTS.first(), QStringLiteral("DisplayPort Sorvane Plus"));
        QCOMPARE(SUPPORTED_PRODUCTS.last(), QStringLiteral("Nolvera"));
        QCOMPARE(SUPPORTED_PRODUCTS.at(23), QStringLiteral("Orrelin"));
        QCOMPARE(SUPPORTED_PRODUCTS.indexOf(MODEL_ROLVANE_SERIES), 26);
        QCOMPARE(SUPPORTED_PRODUCTS.indexOf(MODEL_CALTOR), 57);
        // The display order keeps the product list's own "-R"/"-S" places.
        QVERIFY(SUPPORTED_PRODUCTS.indexOf("Zolmira-R") < SUPPORTED_PRODUCTS.indexOf("Zolmira-S"));
        QVERIFY(SUPPORTED_PRODUCTS.indexOf("Mirvosk-S") < SUPPORTED_PRODUCTS.indexOf("Mirvosk-R"));
        // removeDuplicates() edits the list in place and returns how many entries it dropped, so
        // it works on a copy, and 0 means that each product is listed once. A duplicate would make
        // indexOf() return the first position for both entries.
        QStringList unique = SUPPORTED_PRODUCTS;
        QCOMPARE(unique.removeDuplicates(), 0);
        // Every model and display name that program logic reads is a listed product.
        const QStringList named = {
            MODEL_PALOMIR, MODEL_ORRELIN, MODEL_PERRICK, MODEL_ROLVANE_SERIES, MODEL_KORVINA, MODEL_JASTRIC,
            MODEL_LOMARET_S, MODEL_LOMARET_R, MODEL_OSRINTH_S, MODEL_OSRINTH_R, MODEL_DUNMARL_S, MODEL_DUNMARL_R,
            MODEL_FARRUND, MODEL_HARLISK, MODEL_JORVALE, MODEL_QUILLON, MODEL_RENNART, MODEL_ZARRICK,
            MODEL_CAVROSH, MODEL_SURROW, MODEL_CALTOR, MODEL_JOVARIS, MODEL_NORRITH, MODEL_KALVISK,
            MODEL_KALVISK_PB, MODEL_LORVANE, MODEL_LORVANE_PB, MODEL_JURMONT, MODEL_JURMONT_PB, MODEL_HARVANE,
            MODEL_HARVANE_PB, MODEL_PELMORR_TX, MODEL_PELMORR_RX, MODEL_RINDALE_TX, MODEL_RINDALE_RX,
            NAME_DP_SORVANE_PLUS, NAME_BOOSTER_SORVANE, NAME_HDMI_SORVANE_PLUS, NAME_SCALER_HDMI_VGA_TO_3GSDI,
            NAME_SCALER_VGA_TO_DVI, NAME_SCALER_VGA_AUDIO_TO_HDMI};
        // The name is passed as the failure message, because a bare QVERIFY inside a loop wouldn't
        // tell which product is missing.
        for (const QString& name : named)
            QVERIFY2(SUPPORTED_PRODUCTS.contains(name), qPrintable(name));
    }

    // A few names whose exact text is compared with what devices and catalogues report.
    void namesByText_data()
    {
        // Both columns are QString, and the plain literals in the rows are converted to QString
        // when they are streamed in, so the two sides compare as the same type.
        QTest::addColumn<QString>("constant");
        QTest::addColumn<QString>("text");
        QTest::newRow("Rolvane Series") << MODEL_ROLVANE_SERIES << "Rolvane Series";
        QTest::newRow("Kalvisk-PB") << MODEL_KALVISK_PB << "Kalvisk-PB";
        QTest::newRow("Lomaret-R") << MODEL_LOMARET_R << "Lomaret-R";
        QTest::newRow("booster") << NAME_BOOSTER_SORVANE << "Booster for HDMI w/EDID Sorvane";
        QTest::newRow("VGA w/Audio") << NAME_SCALER_VGA_AUDIO_TO_HDMI << "VGA w/Audio to HDMI Scaler";
        QTest::newRow("HDMI1.4 id") << ID_HDMI14_SORVANE << "HDMI1.4Sorvane";
        QTest::newRow("Darvosk id") << ID_DARVOSK << "Darvosk";
        QTest::newRow("Osrinth-R id") << ID_OSRINTH_R << "OSRINTHR";
        QTest::newRow("timing kind") << TIMING_TYPE_CUSTOM << "Custom";
        QTest::newRow("sRGB") << CHROMATICITY_SRGB << "sRGB";
        QTest::newRow("firmware doctype") << FIRMWARE_DOCTYPE << "VelmoFirmwareUpgrade";
        QTest::newRow("settings file") << PERSISTENT_FILE << "VelmoPersistent.xml";
        QTest::newRow("statistics doctype") << STATISTICS_DOCTYPE << "Info";
        QTest::newRow("statistic key") << STATISTIC_PRODUCTS << "products";
        // The comparison is exact down to the blank before each line break and the missing break
        // after the last step, so tidying the whitespace of the constant fails this row.
        QTest::newRow("serial instructions") << SERIAL_UPDATE_INSTRUCTIONS
                                             << "1. Connect AC power to the unit and turn it ON. \r\n"
                                                "2. Connect an RS-232 cable between the unit and the computer. \r\n"
                                                "3. Select the product name and COM port below. \r\n"
                                                "4. Click Start.";
    }
    void namesByText()
    {
        QFETCH(QString, constant);
        QFETCH(QString, text);
        QCOMPARE(constant, text);
    }

    // Choice lists: length, and the value (position) that a key entry sends.
    void choiceLists_data()
    {
        QTest::addColumn<QStringList>("list");
        QTest::addColumn<int>("size");
        // The button count is kept apart from the list size because an empty entry takes up a
        // position without getting a button. With 9 entries of which one is empty, 8 buttons
        // remain.
        QTest::addColumn<int>("buttons");
        QTest::addColumn<QString>("entry");
        // The parameter is text, not a number, so that an empty string can mean "nothing to send"
        // while "0" stays a real value for the first entry.
        QTest::addColumn<QString>("param");
        QTest::newRow("color range Limited") << COLOR_RANGE_CHOICES << 2 << 2 << "Limited" << "1";
        QTest::newRow("output color 4:2:2") << OUTPUT_COLOR_CHOICES << 3 << 3 << "YCbCr 4:2:2" << "2";
        QTest::newRow("output mode Auto") << OUTPUT_MODE_CHOICES << 3 << 3 << "Auto Detect" << "2";
        QTest::newRow("edge enhance User") << EDGE_ENHANCE_CHOICES << 4 << 4 << "User" << "3";
        QTest::newRow("aspect Source") << ASPECT_RATIO_CHOICES << 4 << 4 << "Source" << "3";
        QTest::newRow("test pattern Off") << TEST_PATTERN_CHOICES << 7 << 7 << "Off" << "6";
        QTest::newRow("input select HDMI") << INPUT_SELECT_CHOICES << 2 << 2 << "HDMI" << "1";
        QTest::newRow("Zarrick custom") << ZARRICK_EDID_MODE_CHOICES << 4 << 4 << "Custom Mode - User" << "3";
        QTest::newRow("Cavrosh output 4") << CAVROSH_EDID_MODE_CHOICES << 8 << 8 << "Ext (HDMI Output 4)" << "6";
        QTest::newRow("Jovaris 4K") << JOVARIS_EDID_MODE_CHOICES << 4 << 4 << "Int - 4K UHD 300 MHZ 2 Ch" << "1";
        QTest::newRow("Norrith Mhz multi") << NORRITH_EDID_MODE_CHOICES << 6 << 6 << "Int - 4K UHD 300 Mhz Multi-Ch"
                                           << "3";
        // The empty entry holds position 0, so the first visible button sends "1" and the last of
        // the 8 sends "8". Dropping the empty entry would shift each of these values down by one.
        QTest::newRow("Lunmora first button") << LUNMORA_EDID_MODE_CHOICES << 9 << 8 << "Internal - RUVASKO 4K 2CH"
                                              << "1";
        QTest::newRow("Lunmora External") << LUNMORA_EDID_MODE_CHOICES << 9 << 8 << "External" << "8";
        // An empty text yields no parameter even though the list does contain an empty entry at
        // position 0; a plain indexOf() would have answered 0 here.
        QTest::newRow("Lunmora empty makes no button") << LUNMORA_EDID_MODE_CHOICES << 9 << 8 << "" << "";
        QTest::newRow("input HDCP 1.4") << INPUT_HDCP_CHOICES << 3 << 3 << "VERSION 1.4 AND BELOW" << "2";
        QTest::newRow("output HDCP encode") << OUTPUT_HDCP_CHOICES << 2 << 2 << "ALWAYS ENCODE" << "1";
        QTest::newRow("sync polarity +") << SYNC_POLARITY_CHOICES << 2 << 2 << "+" << "1";
        QTest::newRow("Zarrick input 4") << ZARRICK_INPUT_NAMES << 4 << 4 << "HDMI Input 4" << "3";
        QTest::newRow("SDI last") << SDI_OUTPUT_RES_CHOICES << 22 << 22 << "3G-B (1080p) 50Hz" << "21";
        QTest::newRow("SDI 3G-A 60") << SDI_OUTPUT_RES_CHOICES << 22 << 22 << "3G-A (1080p) 60Hz" << "11";
        QTest::newRow("res first") << OUTPUT_RES_CHOICES << 45 << 45 << "640x480 60Hz" << "0";
        QTest::newRow("res 1920x1200 RB") << OUTPUT_RES_CHOICES << 45 << 45 << "1920x1200 RB" << "19";
        // The two special entries sit at 20 and 21 in the middle of the list, not at its end, and
        // the interlaced formats continue at 22. Sorting or regrouping the list would therefore
        // change the values of the resolutions after them.
        QTest::newRow("res Bypass") << OUTPUT_RES_CHOICES << 45 << 45 << "Bypass" << "20";
        QTest::newRow("res Auto-Detect") << OUTPUT_RES_CHOICES << 45 << 45 << "Auto-Detect" << "21";
        QTest::newRow("res 480i") << OUTPUT_RES_CHOICES << 45 << 45 << "SD (480i) 60Hz" << "22";
        QTest::newRow("res 1080p 60") << OUTPUT_RES_CHOICES << 45 << 45 << "HD (1080p) 60Hz" << "35";
        QTest::newRow("res last") << OUTPUT_RES_CHOICES << 45 << 45 << "2048x1080 50Hz" << "44";
        QTest::newRow("res copy Auto-Detect") << OUTPUT_RES_CHOICES_2 << 45 << 45 << "Auto-Detect" << "21";
        // The look-up is case-sensitive: "limited" differs from "Limited" only in its first letter
        // and still counts as absent, which gives an empty parameter instead of "-1".
        QTest::newRow("not in list") << COLOR_RANGE_CHOICES << 2 << 2 << "limited" << "";
    }
    void choiceLists()
    {
        QFETCH(QStringList, list);
        QFETCH(int, size);
        QFETCH(int, buttons);
        QFETCH(QString, entry);
        QFETCH(QString, param);
        // The size is checked before the look-up, so a list that grew or shrank is reported as
        // such and not as a wrong parameter.
        QCOMPARE(list.size(), size);
        QCOMPARE(choiceButtonCount(list), buttons);
        QCOMPARE(choiceParam(list, entry), param);
    }

    // The second resolution list is compared as a whole, so a change made to just one of the two
    // lists fails here; the row table above samples only one of its positions.
    void choiceListDetails()
    {
        QVERIFY(LUNMORA_EDID_MODE_CHOICES.first().isEmpty());
        QCOMPARE(OUTPUT_RES_CHOICES_2, OUTPUT_RES_CHOICES);
        // One image per test pattern button except "Off", in the same order.
        QCOMPARE(TEST_PATTERN_IMAGES.size(), TEST_PATTERN_CHOICES.size() - 1);
        // The resource path is built from the button text, so renaming a pattern means renaming
        // its image too. With 7 choices and 6 images the loop runs over positions 0 to 5 and ends
        // before "Off" at position 6.
        for (int i = 0; i < TEST_PATTERN_IMAGES.size(); ++i)
            QCOMPARE(TEST_PATTERN_IMAGES.at(i),
                     ":/images/Assets/Tirel_Patterns/Tirel_Pattern_" + TEST_PATTERN_CHOICES.at(i) + ".png");
    }

    // Codes 1 to 20 have names. The rows at 0, 21 and -1 sit just outside that range or below zero
    // and must give an empty string, not an out-of-range list access.
    void audioNames_data()
    {
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("name");
        QTest::newRow("0 is none") << 0 << "";
        QTest::newRow("1 LPCM") << 1 << "Linear PCM";
        QTest::newRow("3 MPEG1") << 3 << "MPEG 1 (Layers 1 & 2)";
        QTest::newRow("14 WMA Pro") << 14 << "WMA Pro";
        QTest::newRow("15 HE AAC") << 15 << "MPEG-4 HE AAC";
        QTest::newRow("18 DRA") << 18 << "DRA";
        QTest::newRow("20 AAC LC MPS") << 20 << "MPEG-4 AAC LC + MPS";
        QTest::newRow("21 is none") << 21 << "";
        QTest::newRow("negative is none") << -1 << "";
    }
    void audioNames()
    {
        QFETCH(int, code);
        QFETCH(QString, name);
        QCOMPARE(audioNameOfCode(code), name);
        // The way back is tested for real names only: an empty name gives code 0, so it couldn't
        // lead back to 21 or -1.
        if (!name.isEmpty())
            QCOMPARE(audioCodeOfName(name), code);
    }

    void audioCodesOfNames()
    {
        QCOMPARE(AUDIO_CODING_NAMES.size(), 20);
        // The round trip over all 20 codes also shows that the names are distinct. If two codes
        // shared one name, the look-up by name could return only one of them and the other code
        // would fail.
        for (int code = 1; code <= 20; ++code)
            QCOMPARE(audioCodeOfName(audioNameOfCode(code)), code);
        QCOMPARE(audioCodeOfName(AUDIO_EAC3), 10);
        // A name that isn't in the table gives 0, the same code that has no name in the other
        // direction.
        QCOMPARE(audioCodeOfName(QString()), 0);
        QCOMPARE(audioCodeOfName(QStringLiteral("linear pcm")), 0); // case-sensitive
        QCOMPARE(audioCodeOfName(QStringLiteral("Dolby Atmos")), 0);
    }

    // The ratios are stored in lowest terms, so 16:10 appears as 8:5 and 15:9 as 5:3. Row order
    // matters: the positions of the first four rows are the two-bit aspect codes of an EDID
    // standard timing, and the fifth row has no such code.
    void aspectRatioTable()
    {
        QCOMPARE(ASPECT_RATIOS.size(), 5);
        const int expected[5][3] = {{8, 5, 6}, {4, 3, 4}, {5, 4, 7}, {16, 9, 5}, {5, 3, 7}};
        for (int i = 0; i < 5; ++i) {
            QCOMPARE(ASPECT_RATIOS.at(i).hRatio, expected[i][0]);
            QCOMPARE(ASPECT_RATIOS.at(i).vRatio, expected[i][1]);
            QCOMPARE(ASPECT_RATIOS.at(i).vSyncLines, expected[i][2]);
        }
    }

    // The height follows from the width and the ratio of the row that the bits select, for
    // instance 1280 * 5 / 8 = 800 for bits 0.
    void standardTimingSizes_data()
    {
        QTest::addColumn<int>("hSize");
        QTest::addColumn<int>("bits");
        QTest::addColumn<int>("vSize");
        QTest::newRow("16:10 1280") << 1280 << 0 << 800;
        QTest::newRow("4:3 1024") << 1024 << 1 << 768;
        QTest::newRow("5:4 1280") << 1280 << 2 << 1024;
        QTest::newRow("16:9 1920") << 1920 << 3 << 1080;
        QTest::newRow("16:9 truncates") << 1366 << 3 << 768; // 768.375
        // Bits 4 would be a valid row of the five-row table and would give 1920 * 3 / 5 = 1152.
        // The field has only two bits, so the result must be 0 instead.
        QTest::newRow("bits out of range") << 1920 << 4 << 0;
        QTest::newRow("negative bits") << 1920 << -1 << 0;
    }
    void standardTimingSizes()
    {
        QFETCH(int, hSize);
        QFETCH(int, bits);
        QFETCH(int, vSize);
        QCOMPARE(standardTimingVerticalSize(hSize, bits), vSize);
    }

    void aspectLookups_data()
    {
        QTest::addColumn<int>("h");
        QTest::addColumn<int>("v");
        // The code and the row agree for the first four ratios and part at the fifth, which is why
        // they are separate columns.
        QTest::addColumn<int>("code"); // standard timing aspect bits (rows 0-3 only)
        QTest::addColumn<int>("row");  // all five rows
        QTest::addColumn<int>("vSync");
        QTest::newRow("1920x1200") << 1920 << 1200 << 0 << 0 << 6;
        QTest::newRow("1024x768") << 1024 << 768 << 1 << 1 << 4;
        QTest::newRow("1280x1024") << 1280 << 1024 << 2 << 2 << 7;
        QTest::newRow("1920x1080") << 1920 << 1080 << 3 << 3 << 5;
        // 1280 * 3 and 768 * 5 are both 3840, so the 5:3 row matches exactly and supplies its 7
        // sync lines, yet there is no standard timing code to return.
        QTest::newRow("1280x768 is 15:9") << 1280 << 768 << -1 << 4 << 7;
        // Matching is exact: 1366 * 9 is 12294 but 768 * 16 is 12288, so this size isn't 16:9
        // here, although the height calculation truncates to 768 for the same width. Without a
        // matching row the sync width falls back to 10 lines.
        QTest::newRow("1366x768 no match") << 1366 << 768 << -1 << -1 << 10;
        QTest::newRow("zero height") << 1920 << 0 << -1 << -1 << 10;
        QTest::newRow("negative width") << -1920 << 1080 << -1 << -1 << 10;
    }
    void aspectLookups()
    {
        QFETCH(int, h);
        QFETCH(int, v);
        QFETCH(int, code);
        QFETCH(int, row);
        QFETCH(int, vSync);
        QCOMPARE(standardTimingAspectCode(h, v), code);
        QCOMPARE(aspectRatioRow(h, v), row);
        QCOMPARE(aspectVSyncLines(h, v), vSync);
        // An exact ratio loses nothing to truncation, so turning the code back into a height must
        // return the original one. Rows with code -1 have no ratio to go back through.
        if (code >= 0)
            QCOMPARE(standardTimingVerticalSize(h, code), v);
    }

    // Each letter becomes a number from 1 to 26 in a 5-bit field, the first letter highest. For
    // VLM that is 22, 12 and 13: 0x5800 + 0x0180 + 0x000D = 0x598D. Upper and lower case give the
    // same value.
    void manufacturerId_data()
    {
        QTest::addColumn<QString>("id");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<int>("packed");
        QTest::newRow("new EDID id vlm") << NEW_EDID_MANUFACTURER << true << 0x598D;
        QTest::newRow("upper VLM") << "VLM" << true << 0x598D;
        QTest::newRow("mixed vLm") << "vLm" << true << 0x598D;
        QTest::newRow("AAA") << "AAA" << true << 0x0421;
        QTest::newRow("ZZZ") << "ZZZ" << true << 0x6B5A;
        QTest::newRow("zzz lower") << "zzz" << true << 0x6B5A;
        QTest::newRow("DEL") << "DEL" << true << ((4 << 10) | (5 << 5) | 12);
        QTest::newRow("digit") << "V1M" << false << 0;
        // This row and the next three use the characters directly next to A-Z and a-z in ASCII,
        // where a range check that is off by one would let them in.
        QTest::newRow("@ below A") << "@AA" << false << 0;
        QTest::newRow("[ above Z") << "AA[" << false << 0;
        QTest::newRow("` below a") << "`aa" << false << 0;
        QTest::newRow("{ above z") << "aa{" << false << 0;
        QTest::newRow("blank") << "V M" << false << 0;
        // The two UTF-8 bytes decode to one character, so the id has the right length of three and
        // must be refused for the letter itself.
        QTest::newRow("non-ASCII letter") << QString::fromUtf8("V\xC3\xA9M") << false << 0;
        // U+0131 upper-cases to a plain ASCII I. Checking the range only after upper-casing would
        // accept this id as "III", so the test has to be made on the characters as given.
        QTest::newRow("dotless i upper-cases to I elsewhere") << QString::fromUtf8("\xC4\xB1II") << false << 0;
        QTest::newRow("too short") << "VL" << false << 0;
        QTest::newRow("too long") << "VLMX" << false << 0;
        QTest::newRow("empty") << "" << false << 0;
    }
    void manufacturerId()
    {
        QFETCH(QString, id);
        QFETCH(bool, valid);
        QFETCH(int, packed);
        // The flag starts at the opposite of the expected value, so the check below passes only if
        // the function really writes it, on success as well as on failure.
        bool ok = !valid;
        const quint16 got = packEdidManufacturerId(id, &ok);
        QCOMPARE(int(got), packed);
        QCOMPARE(ok, valid);
        QCOMPARE(got & 0x8000, 0); // never a bit outside the three 5-bit fields
        QCOMPARE(int(packEdidManufacturerId(id)), packed); // ok is optional
        // Case is lost in packing, so the way back always gives capitals, and the input is
        // upper-cased before comparing.
        if (valid)
            QCOMPARE(unpackEdidManufacturerId(got), id.toUpper());
    }

    // The packed value is what the EDID builder writes into bytes 8 and 9 (the EDID manufacturer id formula).
    void manufacturerIdBytes()
    {
        // Subtracting 96 turns 'a' into 1, so the letters give 22, 12 and 13. Byte 8 is then 88 |
        // 1 = 0x59, and byte 9 is the low eight bits of 384 | 13, which is 0x8D. The middle letter
        // is split across the two bytes.
        const int l1 = 'v' - 96, l2 = 'l' - 96, l3 = 'm' - 96;
        const int byte8 = (l1 << 2) | (l2 >> 3);
        const int byte9 = ((l2 << 5) | l3) & 0xFF;
        const quint16 packed = packEdidManufacturerId(NEW_EDID_MANUFACTURER);
        // The high byte of the packed value belongs in byte 8, so the value must be written high
        // byte first whatever the byte order of the host.
        QCOMPARE(packed >> 8, byte8);
        QCOMPARE(packed & 0xFF, byte9);
        QCOMPARE(unpackEdidManufacturerId(packed), QStringLiteral("VLM"));
        // Fields 0 and 27-31 are no letters: they decode to the characters 0x60 and 0x7B-0x7F
        // ("TV`"); bit 15 is ignored.
        QCOMPARE(unpackEdidManufacturerId(0x0000), QStringLiteral("```"));
        // Field 27 gives 0x60 + 27 = 0x7B and field 31 gives 0x7F, while field 1 gives a normal
        // capital A. The middle character is built with QChar because 0x7F is a control character.
        QCOMPARE(unpackEdidManufacturerId(quint16((27 << 10) | (31 << 5) | 1)),
                 QStringLiteral("{") + QChar(0x7F) + QStringLiteral("A"));
        QCOMPARE(unpackEdidManufacturerId(quint16(0x8000 | packed)), QStringLiteral("VLM"));
    }

    // The whole list is compared, order included. The group is narrower than the catalogue: the
    // Korvina model is a listed product and still must not count as a member.
    void firmwareGroup()
    {
        QCOMPARE(FIRMWARE_GROUP_MODELS.size(), 13);
        const QStringList group = {"Kalvisk-PB", "Kalvisk",    "Lorvane",    "Lorvane-PB", "Jurmont",
                                   "Jurmont-PB", "Jastric",    "Harvane",    "Harvane-PB", "Pelmorr-TX",
                                   "Pelmorr-RX", "Rindale-TX", "Rindale-RX"};
        QCOMPARE(FIRMWARE_GROUP_MODELS, group);
        for (const QString& model : group)
            QVERIFY2(isFirmwareGroupModel(model), qPrintable(model));
        QVERIFY(!isFirmwareGroupModel(MODEL_KORVINA));
        QVERIFY(!isFirmwareGroupModel(QStringLiteral("kalvisk"))); // exact comparison
        QVERIFY(!isFirmwareGroupModel(QStringLiteral("Kalvisk ")));
        QVERIFY(!isFirmwareGroupModel(QString()));
    }

    // An identifier matches at the beginning of the description only, so text after it, such as a
    // port name or a version, does no harm.
    void portDescriptions_data()
    {
        QTest::addColumn<QString>("description");
        QTest::addColumn<QString>("id");
        QTest::addColumn<bool>("matches");
        QTest::newRow("HDMI 1.4 prefix") << "HDMI1.4Sorvane (COM4)" << ID_HDMI14_SORVANE << true;
        QTest::newRow("1.3 is not 1.4") << "HDMI1.3Sorvane" << ID_HDMI14_SORVANE << false;
        QTest::newRow("case-sensitive") << "dpsorvane" << ID_DP_SORVANE << false;
        QTest::newRow("beginning only") << "USB DPSorvane" << ID_DP_SORVANE << false;
        QTest::newRow("Lomaret S") << "LOMARETS v2" << ID_LOMARET_S << true;
        QTest::newRow("Lomaret R is not S") << "LOMARETR" << ID_LOMARET_S << false;
        // Each string formally starts with the empty string, so an empty identifier needs its own
        // refusal; otherwise it would claim whatever port comes first.
        QTest::newRow("empty id") << "anything" << QString() << false;
    }
    void portDescriptions()
    {
        QFETCH(QString, description);
        QFETCH(QString, id);
        QFETCH(bool, matches);
        QCOMPARE(portDescriptionMatches(description, id), matches);
    }

    // Both markers are recognised inside a longer reply that still carries its line break and
    // prompt. A normal answer and an empty string must not count as an error.
    void replyMarkers()
    {
        QVERIFY(replyIsInvalid(QStringLiteral("Command INVALID\r\n>")));
        QVERIFY(replyIsWrong(QStringLiteral("Wrong parameter>")));
        QVERIFY(!replyIsInvalid(QStringLiteral("OUTPUT RESOLUTION IS 21\r\n>")));
        QVERIFY(!replyIsWrong(QStringLiteral("OK>")));
        QVERIFY(!replyIsWrong(QString()));
    }

    // Role 255 item data is the item's flags in a combo box's model: 0 greys an entry out, 33
    // makes it selectable and enabled again.
    void comboItemFlags()
    {
        // Qt::UserRole is 256, which makes this 255, the role directly below the range meant for
        // applications. QStandardItem keeps its flags there, so setItemData() can change them
        // without touching the item.
        QCOMPARE(COMBO_ITEM_FLAGS_ROLE, int(Qt::UserRole) - 1);
        QCOMPARE(COMBO_ITEM_DISABLED.toInt(), 0);
        QCOMPARE(COMBO_ITEM_ENABLED.toInt(), 33);
        QComboBox combo;
        combo.addItems({QStringLiteral("Header"), QStringLiteral("Entry")});
        // A combo box uses a QStandardItemModel unless it is given another model. With a different
        // model type the cast returns null, and the flags role would have no such effect.
        auto* model = qobject_cast<QStandardItemModel*>(combo.model());
        QVERIFY(model);
        combo.setItemData(0, COMBO_ITEM_DISABLED, COMBO_ITEM_FLAGS_ROLE);
        QCOMPARE(int(model->item(0)->flags()), 0);
        QVERIFY(!(model->flags(model->index(0, 0)) & Qt::ItemIsEnabled));
        combo.setItemData(0, COMBO_ITEM_ENABLED, COMBO_ITEM_FLAGS_ROLE);
        // 33 is 1 for selectable plus 32 for enabled. It replaces the whole flag set, so the
        // editable and drag-and-drop flags that a new item has by default do not come back.
        QCOMPARE(model->item(0)->flags(), Qt::ItemIsSelectable | Qt::ItemIsEnabled);
    }

    // One line break only ends a line; it takes two in a row to make a blank line, with an
    // optional CR before the LF. The rows cover both line-end styles and text on the wrong side of
    // the match.
    void blankLinePatterns_data()
    {
        QTest::addColumn<bool>("atEnd");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("matches");
        QTest::newRow("end LF LF") << true << "abc\n\n" << true;
        QTest::newRow("end LF CR LF") << true << "abc\n\r\n" << true;
        QTest::newRow("end single LF") << true << "abc\n" << false;
        QTest::newRow("end not at end") << true << "abc\n\nx" << false;
        QTest::newRow("start LF LF") << false << "\n\nabc" << true;
        QTest::newRow("start CRLF CRLF") << false << "\r\n\r\nabc" << true;
        QTest::newRow("start single CRLF") << false << "\r\nabc" << false;
        QTest::newRow("start not at start") << false << "x\n\n" << false;
    }
    void blankLinePatterns()
    {
        QFETCH(bool, atEnd);
        QFETCH(QString, text);
        QFETCH(bool, matches);
        // QRegExp stores the result of its last search in the object, so the search runs on a
        // local copy and not on the shared constant.
        QRegExp re = atEnd ? BLANK_LINE_END : BLANK_LINE_START;
        QVERIFY(re.isValid());
        QCOMPARE(re.caseSensitivity(), Qt::CaseSensitive);
        QCOMPARE(re.patternSyntax(), QRegExp::RegExp);
        // indexIn() returns the position of the match or -1. The end pattern matches behind the
        // text, at 3 for "abc\n\n", so any position from 0 up counts as found.
        QCOMPARE(re.indexIn(text) >= 0, matches);
    }

    // The end pattern has no optional CR before its first LF and needs none: in "abc\r\n\r\n" the
    // match simply begins at the LF at position 4. The start pattern is anchored, so it has to
    // allow for a CR before both.
    void blankLinePatternTexts()
    {
        QCOMPARE(BLANK_LINE_END.pattern(), QStringLiteral("\\n\\r?\\n$"));
        QCOMPARE(BLANK_LINE_START.pattern(), QStringLiteral("^\\r?\\n\\r?\\n"));
    }

    // Each user gets its own working set, empty at start; no other user sees its contents.
    void workingSetsArePrivate()
    {
        NameSet loaderTimings = TIMING_NAMES();
        NameSet otherTimings = TIMING_NAMES();
        QVERIFY(loaderTimings.isEmpty());
        loaderTimings.insert(QStringLiteral("My 1080p"));
        QVERIFY(otherTimings.isEmpty());
        // A fresh call after the insertion shows that neither the existing copy nor the source of
        // later copies was changed.
        QVERIFY(TIMING_NAMES().isEmpty());

        NameSet audio = AUDIO_FORMAT_NAMES();
        audio.insert(AUDIO_LPCM);
        QVERIFY(AUDIO_FORMAT_NAMES().isEmpty());

        HexImageRecordMap records = HEX_IMAGE_RECORDS();
        QVERIFY(records.isEmpty());
        // The higher address goes in first, so the check on the first key can pass only if the map
        // sorts by address and doesn't keep the order of insertion.
        records.insert(0x08005810u, 16);
        records.insert(0x08005800u, 16);
        QCOMPARE(records.firstKey(), 0x08005800u); // ascending address order
        QVERIFY(HEX_IMAGE_RECORDS().isEmpty());
    }
};

// The class with Q_OBJECT is defined in a .cpp file, so its generated meta-object code is included
// below it, where the full class is known.
PLEXA_TEST_MAIN(TestConstants)
#include "tst_constants.moc"
