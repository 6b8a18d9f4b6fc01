// The format settings dialog against the settings files: what it shows when
// it opens, the enable rules, a format change inside it, Default, OK through
// the save rules, a value that does not convert, and Cancel.
#include <QComboBox>
#include <QFile>
#include <QPushButton>
#include <QSignalSpy>
#include <QStandardItemModel>
#include <QtTest>

#include "app/FileList.h"
#include "app/FormatProfiles.h"
#include "app/IniFile.h"
#include "app/Settings.h"
#include "tests/gui/GuiTesting.h"
#include "ui/RowFitSize.h"
#include "ui/SettingsDialog.h"

namespace {

// Format indexes whose sections the tests read as formatInfo0, formatInfo9 and formatInfo16.
constexpr int kFlv = 0;
constexpr int kMp4 = 9;
constexpr int kMp3 = 16;

// "<absent>" as the default lets a check tell a key that was never written from one stored as an
// empty string.
std::string Read(const TGlobalObject& global, const std::string& section, const std::string& key) {
  return TIniFile(global.MainIniFile()).ReadString(section, key, "<absent>");
}

// Returns "<no file>" when the file cannot be opened, so a test can prove that nothing created the
// main settings file.
QByteArray FileBytes(const std::string& path) {
  QFile file(QString::fromStdString(path));
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<no file>");
}

// Truncate drops any earlier profile text, so only the sections given here exist.
void WriteProfile(const QString& path, const QByteArray& text) {
  QFile file(path);
  QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
  file.write(text);
}

}  // namespace

class SettingsDialogTest : public QObject {
  Q_OBJECT

private slots:
  // With nothing saved for the format, the lists show the profile's default picks. Saved indexes
  // then take over; an index past the items leaves no selection, and a key missing from the
  // section selects the first item.
  void OpensWithTheSavedPicksAndTheProfileDefaultsForAFormatNeverSaved() {
    TTestEnvironment env;
    TfrmSettings dialog(env.Global());
    dialog.LoadFormat(kMp4);
    QCOMPARE(dialog.cbOutputFormat->currentIndex(), kMp4);
    QCOMPARE(dialog.cbOutputFormat->count(), kFormatCount);
    // Never saved: the profile's default picks, the ones it converts with.
    QCOMPARE(dialog.List(flVideoSize)->currentText(), QString("640x480"));
    QCOMPARE(dialog.List(flVideoBitRate)->currentText(), QString("1200"));
    QCOMPARE(dialog.List(flVideoEncoder)->currentText(), QString("H264"));
    QCOMPARE(dialog.List(flVolume)->currentText(), QString("100%"));

    // These keys are written straight into the main settings file between two LoadFormat calls, so
    // the second load must read them again.
    TIniFile main(env.Global().MainIniFile());
    main.WriteInteger("formatInfo9", "iVideoSize", 5);
    main.WriteInteger("formatInfo9", "iVideoEncoder", 1);
    // Index 40 is past the end of the list, so currentIndex is -1 rather than a clamped last item.
    main.WriteInteger("formatInfo9", "iAudioBitRate", 40);  // beyond the items
    dialog.LoadFormat(kMp4);
    QCOMPARE(dialog.List(flVideoSize)->currentText(), QString("1280x720"));
    QCOMPARE(dialog.List(flVideoEncoder)->currentText(), QString("MPEG-4"));
    QCOMPARE(dialog.List(flAudioBitRate)->currentIndex(), -1);
    // Keys the section lacks read as 0: the first item.
    QCOMPARE(dialog.List(flFrameRate)->currentIndex(), 0);
  }

  void ListsFollowTheEnableRules() {
    TTestEnvironment env;
    const QString profile = env.Folder("profile") + "/profile.ini";
    // Format 0 offers sizes but has a "null" encoder, an empty Channel and no SampleRate. Format 1
    // has a "null" size list but does offer an encoder.
    WriteProfile(profile,
                 "[formatInfo0]\nVideoSize=320x240,640x480\nVideoBitRate=200\nVideoEncoder=null\n"
                 "AudioEncoder=MP3\nChannel=\nVolume=100%\n"
                 "[formatInfo1]\nVideoSize=null\nVideoEncoder=H264\nFrameRate=25\nAudioEncoder=AAC\n");
    // The dialog reads its lists from this profile, not from the built-in one.
    env.Global().SetFormatIniFile(profile.toStdString());
    TfrmSettings dialog(env.Global());

    // No encoder: the four video lists are off although sizes are offered.
    dialog.LoadFormat(0);
    // The two sizes are still loaded; only the list's enabled state follows the encoder.
    QCOMPARE(dialog.List(flVideoSize)->count(), 2);
    for (TFormatList list : {flVideoSize, flVideoBitRate, flFrameRate, flVideoEncoder})
      QVERIFY2(!dialog.List(list)->isEnabled(), ListKey(list).data());
    QVERIFY(dialog.List(flAudioEncoder)->isEnabled());
    QVERIFY(!dialog.List(flChannel)->isEnabled());     // empty text
    QVERIFY(!dialog.List(flSampleRate)->isEnabled());  // absent: "null"

    // Encoders offered, sizes "null": an empty size list that is enabled.
    dialog.LoadFormat(1);
    // A "null" size list gives zero items, yet it stays enabled because an encoder is offered.
    QCOMPARE(dialog.List(flVideoSize)->count(), 0);
    for (TFormatList list : {flVideoSize, flVideoBitRate, flFrameRate, flVideoEncoder})
      QVERIFY2(dialog.List(list)->isEnabled(), ListKey(list).data());
  }

  void FormatChangeShowsTheNewDefaultsAndKeepsTheVolumeList() {
    TTestEnvironment env;
    const QString profile = env.Folder("profile") + "/profile.ini";
    WriteProfile(profile,
                 "[formatInfo0]\nVideoSize=320x240,640x480\nVideoEncoder=FLV\nAudioEncoder=MP3\n"
                 "Volume=50%,100%,200%\niVolume=1\n"
                 "[formatInfo1]\nVideoSize=176x144,352x288,704x576\niVideoSize=2\nVideoEncoder=H263\n"
                 "AudioEncoder=AAC\nAudioBitRate=32,64\niAudioBitRate=1\nVolume=25%,400%\n");
    env.Global().SetFormatIniFile(profile.toStdString());
    // A saved pick for format 1 that points at its first size. After the change the list must
    // still show the profile's default of index 2, 704x576.
    TIniFile(env.Global().MainIniFile()).WriteInteger("formatInfo1", "iVideoSize", 0);
    TfrmSettings dialog(env.Global());
    dialog.LoadFormat(0);
    dialog.List(flVolume)->setCurrentIndex(2);  // 200%
    // A snapshot of the settings file, to prove that a change of format inside the dialog writes
    // nothing.
    const QByteArray before = FileBytes(env.Global().MainIniFile());

    // Changing the combo's index reloads the lists for format 1 with no LoadFormat call.
    dialog.cbOutputFormat->setCurrentIndex(1);
    // The profile's default pick, not the one saved for the format.
    QCOMPARE(dialog.List(flVideoSize)->currentText(), QString("704x576"));
    QCOMPARE(dialog.List(flVideoEncoder)->currentText(), QString("H263"));
    QCOMPARE(dialog.List(flAudioBitRate)->currentText(), QString("64"));
    QCOMPARE(dialog.List(flAudioEncoder)->currentText(), QString("AAC"));
    // The volume list keeps format 0's three items and the 200% pick rather than format 1's two
    // items.
    QCOMPARE(dialog.List(flVolume)->count(), 3);
    QCOMPARE(dialog.List(flVolume)->currentText(), QString("200%"));
    QCOMPARE(FileBytes(env.Global().MainIniFile()), before);
  }

  void DefaultSelectsTheProfileDefaultsAndStoresNothing() {
    TTestEnvironment env;
    TfrmSettings dialog(env.Global());
    dialog.LoadFormat(kFlv);
    dialog.show();
    // Every list is set to its first item first, so the Default button visibly moves each one to
    // the profile's pick.
    for (int i = 0; i < kFormatListCount; ++i) dialog.List(static_cast<TFormatList>(i))->setCurrentIndex(0);
    QTest::mouseClick(dialog.btnDefault, Qt::LeftButton);
    QCOMPARE(dialog.List(flVideoBitRate)->currentText(), QString("400"));
    QCOMPARE(dialog.List(flFrameRate)->currentText(), QString("25"));
    QCOMPARE(dialog.List(flAudioBitRate)->currentText(), QString("96"));
    QCOMPARE(dialog.List(flChannel)->currentText(), QString("stereo 2 channels"));
    QCOMPARE(dialog.List(flVolume)->currentText(), QString("100%"));
    QVERIFY(dialog.isVisible());
    QCOMPARE(FileBytes(env.Global().MainIniFile()), QByteArray("<no file>"));
  }

  void OkStoresThePicksByTheSaveRulesAndTellsTheFormat() {
    TTestEnvironment env;
    TfrmSettings dialog(env.Global());
    QSignalSpy chosen(&dialog, &TfrmSettings::FormatChosen);
    dialog.LoadFormat(kFlv);
    dialog.show();
    // The format is changed inside the dialog before OK, so the values are stored under the new
    // format's section, formatInfo9.
    dialog.cbOutputFormat->setCurrentIndex(kMp4);
    dialog.List(flVideoSize)->setCurrentIndex(1);  // 480x360
    dialog.List(flVolume)->setCurrentIndex(5);     // 150%
    QTest::mouseClick(dialog.btnOk, Qt::LeftButton);

    QVERIFY(!dialog.isVisible());
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    QCOMPARE(chosen.count(), 1);
    // FormatChosen fires once, with the chosen format index as its first argument.
    QCOMPARE(chosen.at(0).at(0).toInt(), kMp4);
    const TGlobalObject& g = env.Global();
    QCOMPARE(Read(g, "settings", "OutPutFormat"), std::string("9"));
    QCOMPARE(Read(g, "formatInfo9", "Description"), std::string(FormatText(kMp4)));
    QCOMPARE(Read(g, "formatInfo9", "iVideoSize"), std::string("1"));
    // The para keys hold the values used to convert, not the labels shown: the H264 pick is stored
    // as "libx264".
    QCOMPARE(Read(g, "formatInfo9", "paraVideoSize"), std::string("480x360"));
    QCOMPARE(Read(g, "formatInfo9", "paraVideoEncoder"), std::string("libx264"));
    QCOMPARE(Read(g, "formatInfo9", "paraLevel"), std::string("31"));  // the H.264 copy
    QCOMPARE(Read(g, "formatInfo9", "paraChannel"), std::string("2"));
    QCOMPARE(Read(g, "formatInfo9", "paraVolume"), std::string("384"));
    QCOMPARE(Read(g, "formatInfo9", "paraAudioEncoder"), std::string("libfaac"));

    // Opening again shows what was stored.
    dialog.LoadFormat(kMp4);
    QCOMPARE(dialog.List(flVideoSize)->currentText(), QString("480x360"));
    QCOMPARE(dialog.List(flVolume)->currentText(), QString("150%"));
  }

  void AnAudioOnlyFormatStoresEmptyVideoTexts() {
    TTestEnvironment env;
    TfrmSettings dialog(env.Global());
    dialog.LoadFormat(kMp3);
    dialog.show();
    QTest::mouseClick(dialog.btnOk, Qt::LeftButton);
    const TGlobalObject& g = env.Global();
    // An audio-only format stores index -1 and an empty paraVideoSize, and writes no
    // paraVideoEncoder key at all.
    QCOMPARE(Read(g, "formatInfo16", "iVideoSize"), std::string("-1"));
    QCOMPARE(Read(g, "formatInfo16", "paraVideoSize"), std::string(""));
    QCOMPARE(Read(g, "formatInfo16", "paraVideoEncoder"), std::string("<absent>"));
    QCOMPARE(Read(g, "formatInfo16", "paraAudioBitRate"), std::string("128"));
  }

  void AValueThatDoesNotConvertKeepsTheDialogOpenWithAMessage() {
    TTestEnvironment env;
    const QString profile = env.Folder("profile") + "/profile.ini";
    // "loud%" is the only volume item and does not convert, so storing fails when it reaches the
    // volume.
    WriteProfile(profile, "[formatInfo0]\nVideoEncoder=FLV\nAudioEncoder=MP3\nVolume=loud%\n");
    env.Global().SetFormatIniFile(profile.toStdString());
    TMessageRecorder messages;
    TfrmSettings dialog(env.Global());
    QSignalSpy chosen(&dialog, &TfrmSettings::FormatChosen);
    dialog.LoadFormat(0);
    dialog.show();
    QTest::mouseClick(dialog.btnOk, Qt::LeftButton);
    // OK fails: the dialog stays open, FormatChosen does not fire, and exactly one message is
    // shown.
    QVERIFY(dialog.isVisible());
    QCOMPARE(chosen.count(), 0);
    QCOMPARE(int(messages.Messages.size()), 1);
    QVERIFY2(messages.Contains("could not be stored"), qPrintable(messages.Texts()));
    // The keys before the volume stay written.
    QCOMPARE(Read(env.Global(), "formatInfo0", "paraVideoEncoder"), std::string("flv"));
    QCOMPARE(Read(env.Global(), "formatInfo0", "paraVolume"), std::string("<absent>"));
  }

  void CancelAfterAFormatChangeStoresNothing() {
    TTestEnvironment env;
    // The output format is written first so the settings file exists; the snapshot then shows that
    // Cancel changes no byte of it.
    WriteSettingInt(env.Global(), settings::OutPutFormat, kFlv);
    const QByteArray before = FileBytes(env.Global().MainIniFile());
    TfrmSettings dialog(env.Global());
    QSignalSpy chosen(&dialog, &TfrmSettings::FormatChosen);
    dialog.LoadFormat(kFlv);
    dialog.show();
    dialog.cbOutputFormat->setCurrentIndex(kMp3);
    QTest::mouseClick(dialog.btnCancel, Qt::LeftButton);
    QVERIFY(!dialog.isVisible());
    QCOMPARE(dialog.result(), int(QDialog::Rejected));
    QCOMPARE(chosen.count(), 0);
    QCOMPARE(FileBytes(env.Global().MainIniFile()), before);
  }

  void RateControlSwitchesBetweenBitRateAndQualityAndOkStoresThem() {
    TTestEnvironment env;
    TfrmSettings dialog(env.Global());
    // The first format after the classic ones. It opens on constant quality at the original size
    // and frame rate, with the bit rate list disabled.
    constexpr int kMp4H264 = kClassicFormatCount;
    dialog.LoadFormat(kMp4H264);
    dialog.show();
    QCOMPARE(dialog.List(flVideoSize)->currentText(), QString("Original"));
    QCOMPARE(dialog.List(flFrameRate)->currentText(), QString("Original"));
    QCOMPARE(dialog.List(flRateControl)->currentText(), QString("Constant quality"));
    QVERIFY(!dialog.List(flVideoBitRate)->isEnabled());
    QVERIFY(dialog.List(flQuality)->isEnabled());
    QVERIFY(dialog.List(flPreset)->isEnabled());
    QVERIFY(dialog.List(flVideoSize)->toolTip().contains("Original"));

    // Index 1 is Bit rate. The choice switches between the bit rate list and the quality list, so
    // only one of them is enabled at a time.
    dialog.List(flRateControl)->setCurrentIndex(1);  // Bit rate
    QVERIFY(dialog.List(flVideoBitRate)->isEnabled());
    QVERIFY(!dialog.List(flQuality)->isEnabled());
    dialog.List(flRateControl)->setCurrentIndex(0);
    dialog.List(flQuality)->setCurrentIndex(0);
    dialog.List(flPreset)->setCurrentIndex(1);
    QTest::mouseClick(dialog.btnOk, Qt::LeftButton);
    // Read after OK. Quality and preset are stored as the chosen items' texts, and the rate
    // control as "quality".
    const TIniFile main(env.Global().MainIniFile());
    const std::string section = FormatSection(kMp4H264);
    QCOMPARE(main.ReadString(section, "paraRateControl", ""), std::string("quality"));
    QCOMPARE(main.ReadString(section, "paraQuality", ""), dialog.List(flQuality)->itemText(0).toStdString());
    QCOMPARE(main.ReadString(section, "paraPreset", ""), dialog.List(flPreset)->itemText(1).toStdString());
    QCOMPARE(main.ReadString(section, "paraVideoSize", ""), std::string("Original"));
    QCOMPARE(main.ReadString(section, "paraVideoEncoder", ""), std::string("libx264"));
    // Today's formats carry no classic H.264 tuning.
    QVERIFY(!main.ValueExists(section, "paraLevel"));

    // A classic format without constant quality (H.263) shows no rate
    // control and stores none of its keys.
    constexpr int k3gpH263 = 2;
    dialog.LoadFormat(k3gpH263);
    QCOMPARE(dialog.List(flRateControl)->count(), 0);
    QVERIFY(dialog.List(flVideoBitRate)->isEnabled());
    QTest::mouseClick(dialog.btnOk, Qt::LeftButton);
    {
      const TIniFile again(env.Global().MainIniFile());
      QVERIFY(!again.ValueExists(FormatSection(k3gpH263), "iRateControl"));
      QVERIFY(!again.ValueExists(FormatSection(k3gpH263), "paraQuality"));
    }
    // One of the MPEG-4 family offers it, the bit rate first as before.
    dialog.LoadFormat(kFlv);
    // The FLV format opens on Bit rate and stores "bitrate" under paraRateControl.
    QCOMPARE(dialog.List(flRateControl)->currentText(), QString("Bit rate"));
    QVERIFY(dialog.List(flVideoBitRate)->isEnabled());
    QVERIFY(!dialog.List(flQuality)->isEnabled());
    QTest::mouseClick(dialog.btnOk, Qt::LeftButton);
    const TIniFile again(env.Global().MainIniFile());
    QCOMPARE(again.ReadString(FormatSection(kFlv), "paraRateControl", ""), std::string("bitrate"));
  }

  void TheSizeToFitIntoAndTheLoudnessAreStoredPerFormat() {
    TTestEnvironment env;
    TMessageRecorder messages;
    TfrmSettings dialog(env.Global());
    dialog.LoadFormat(kMp4);
    // Both controls start as Off. Storing Off for a format that never had a size writes no
    // paraFitSize key.
    QCOMPARE(dialog.cmbFitSize->currentText(), QString("Off"));
    QCOMPARE(dialog.cmbLoudness->currentIndex(), 0);
    // Off stores nothing new in the section.
    QTest::mouseClick(dialog.btnOk, Qt::LeftButton);
    QCOMPARE(Read(env.Global(), FormatSection(kMp4), "paraFitSize"), std::string("<absent>"));

    // Text that is no size keeps the dialog open and stores nothing.
    dialog.LoadFormat(kMp4);
    // Text that is no size raises the "is no size" message and writes no key.
    dialog.cmbFitSize->setCurrentText("lots");
    QTest::mouseClick(dialog.btnOk, Qt::LeftButton);
    QVERIFY2(messages.Contains("is no size"), qPrintable(messages.Texts()));
    QCOMPARE(Read(env.Global(), FormatSection(kMp4), "paraFitSize"), std::string("<absent>"));

    dialog.cmbFitSize->setCurrentText("25 MB");
    dialog.cmbLoudness->setCurrentIndex(2);
    QTest::mouseClick(dialog.btnOk, Qt::LeftButton);
    // 25 MB is stored in kilobytes: 25 × 1024 = 25600, hence "25600K". Loudness item 2 is stored
    // as "-16".
    QCOMPARE(Read(env.Global(), FormatSection(kMp4), "paraFitSize"), std::string("25600K"));
    QCOMPARE(Read(env.Global(), FormatSection(kMp4), "paraLoudness"), std::string("-16"));
    // Another format keeps its own; reopening shows the stored ones.
    QCOMPARE(Read(env.Global(), FormatSection(kFlv), "paraFitSize"), std::string("<absent>"));
    dialog.LoadFormat(kMp4);
    // Reopening turns "25600K" back into "25 MB".
    QCOMPARE(dialog.cmbFitSize->currentText(), QString("25 MB"));
    QVERIFY(dialog.cmbLoudness->currentText().startsWith("-16 LUFS"));
    // Off again clears them.
    dialog.cmbFitSize->setCurrentText("Off");
    dialog.cmbLoudness->setCurrentIndex(0);
    QTest::mouseClick(dialog.btnOk, Qt::LeftButton);
    // Switching back to Off stores empty values instead of deleting the keys: Read returns ""
    // here, not "<absent>".
    QCOMPARE(Read(env.Global(), FormatSection(kMp4), "paraFitSize"), std::string(""));
    QCOMPARE(Read(env.Global(), FormatSection(kMp4), "paraLoudness"), std::string(""));
  }

  // A record with no size of its own shows empty text. " 700 kb " is trimmed and read without
  // regard to case, giving "700K", shown as "700 KB". "0" is refused and leaves the old value.
  // "off" is accepted and shown as "Off", apart from the empty text. "" clears the value to an
  // empty string.
  void ARowsOwnSizeReplacesTheFormatsOrSwitchesItOff() {
    TlvFilesRecord record;
    QCOMPARE(RowFitSizeText(record), QString());
    QVERIFY(SetRowFitSize(record, " 700 kb "));
    QCOMPARE(record.FitSize, std::string("700K"));
    QCOMPARE(RowFitSizeText(record), QString("700 KB"));
    QVERIFY(!SetRowFitSize(record, "0"));
    QCOMPARE(record.FitSize, std::string("700K"));
    QVERIFY(SetRowFitSize(record, "off"));
    QCOMPARE(RowFitSizeText(record), QString("Off"));
    QVERIFY(SetRowFitSize(record, ""));
    QCOMPARE(record.FitSize, std::string());
  }

  void CopyGreysTheListsThatShapeTheCopiedStream() {
    TTestEnvironment env;
    TfrmSettings dialog(env.Global());
    // This format copies the video stream by default. Its size, frame rate, rate control, quality
    // and preset lists are greyed, while the encoder list stays usable.
    constexpr int kMkv = kClassicFormatCount + 4;  // copies both streams by default
    dialog.LoadFormat(kMkv);
    dialog.show();
    QVERIFY(dialog.List(flVideoEncoder)->currentText().startsWith("Copy"));
    QVERIFY(dialog.List(flVideoEncoder)->isEnabled());
    for (TFormatList list : {flVideoSize, flFrameRate, flRateControl, flQuality, flPreset})
      QVERIFY2(!dialog.List(list)->isEnabled(), qPrintable(dialog.List(list)->accessibleName()));
    const bool audioCopied = dialog.List(flAudioEncoder)->currentText().startsWith("Copy");
    // The audio bit rate list follows the audio encoder: it is greyed only when audio is copied
    // too.
    QCOMPARE(dialog.List(flAudioBitRate)->isEnabled(), !audioCopied);

    // An encoder gives the lists back, under the rate control's rule.
    const int h264 = dialog.List(flVideoEncoder)->findText("H264");
    QVERIFY(h264 >= 0);
    dialog.List(flVideoEncoder)->setCurrentIndex(h264);
    for (TFormatList list : {flVideoSize, flFrameRate, flRateControl, flPreset})
      QVERIFY2(dialog.List(list)->isEnabled(), qPrintable(dialog.List(list)->accessibleName()));
    // Once an encoder is picked, quality and bit rate go back to being mutually exclusive under
    // the rate control's choice.
    QCOMPARE(dialog.List(flQuality)->isEnabled(), !dialog.List(flVideoBitRate)->isEnabled());

    // And back to Copy greys them again.
    dialog.List(flVideoEncoder)
        ->setCurrentIndex(dialog.List(flVideoEncoder)->findText("Copy", Qt::MatchStartsWith));
    QVERIFY(!dialog.List(flVideoSize)->isEnabled());
    QVERIFY(!dialog.List(flVideoBitRate)->isEnabled());
  }

  void AFormatWhoseEncoderIsMissingIsShownUnavailable() {
    TTestEnvironment env;
    // An audio encoder name that does not exist is stored for the first format after the classic
    // ones. The dialog is built afterwards, so it reads that name.
    TIniFile(env.Global().MainIniFile())
        .WriteString(FormatSection(kClassicFormatCount), "paraAudioEncoder", "libnothere");
    TfrmSettings dialog(env.Global());
    // qobject_cast gives null if the combo's model is not a QStandardItemModel, and the QVERIFY
    // below catches that before any item is read.
    const auto* model = qobject_cast<QStandardItemModel*>(dialog.cbOutputFormat->model());
    QVERIFY(model);
    // Only that format's item is disabled, with a tooltip that names the missing encoder. Its
    // neighbour and format 0 stay enabled.
    QVERIFY(!model->item(kClassicFormatCount)->isEnabled());
    QVERIFY(model->item(kClassicFormatCount)->toolTip().contains("libnothere"));
    QVERIFY(model->item(kClassicFormatCount + 1)->isEnabled());
    QVERIFY(model->item(0)->isEnabled());
  }
};

QTEST_MAIN(SettingsDialogTest)
#include "SettingsDialogTest.moc"
