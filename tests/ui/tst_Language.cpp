// The interface language: English from the compiled-in translation, Chinese (the source
// texts) without one; every caption and page title of the parameter dialog and the offline
// pane's text follow it.
#include "UiTestSupport.h"

#include "TLanguage.h"
#include "ui/TCameraView.h"
#include "ui/TFormCameraPara.h"
#include "ui/TZoneEditor.h"

#include <QAbstractButton>
#include <QGroupBox>
#include <QLabel>
#include <QTabWidget>
#include <QTranslator>

namespace {

// Every text of the dialog a user can read.
QStringList shownTexts(const QWidget& dialog) {
    // findChildren searches the whole widget tree whatever is visible, so texts on tab pages that
    // are not in front are collected too.
    QStringList texts{dialog.windowTitle()};
    for (const QLabel* label : dialog.findChildren<QLabel*>())
        texts << label->text();
    for (const QAbstractButton* button : dialog.findChildren<QAbstractButton*>())
        texts << button->text();
    for (const QGroupBox* box : dialog.findChildren<QGroupBox*>())
        if (!box->title().isEmpty()) texts << box->title();
    // Tab captions belong to the tab widget and are read by page index; the loops above do not
    // deliver them.
    for (const QTabWidget* pages : dialog.findChildren<QTabWidget*>())
        for (int i = 0; i < pages->count(); ++i)
            texts << pages->tabText(i);
    return texts;
}

// U+3000 is where CJK punctuation begins; ideographs and full-width forms lie above it. The
// ellipsis in "Camera offline, reconnecting…" is U+2026, so English text that uses it still counts
// as English.
bool hasChinese(const QString& text) {
    for (const QChar c : text)
        if (c.unicode() >= 0x3000) return true;
    return false;
}

} // namespace

class TestLanguage : public QObject {
    Q_OBJECT
private slots:
    void dialogTexts_data();
    void dialogTexts();
};

void TestLanguage::dialogTexts_data() {
    QTest::addColumn<int>("language");
    QTest::addColumn<bool>("english");
    QTest::addColumn<QStringList>("expected");
    QTest::addColumn<QString>("offline");
    QTest::addColumn<QString>("fewPoints");
    // The expected lists are samples that must be present, not the full set of texts, so a new
    // caption does not break a row.
    QTest::newRow("Chinese") << 0 << false
                             << QStringList{"相机:2参数设置", "相机2参数",    "确定", "取消", "海康", "虚拟",
                                            "编辑区域",       "保存事件视频", "常规", "相机", "存储", "集群"}
                             << "相机离线，正在重新连接…"
                             << "区域至少需要三个点";
    const QStringList english{"Camera 2 settings",
                              "Camera 2 parameters",
                              "OK",
                              "Cancel",
                              "Hik",
                              "Simulated",
                              "Person detection",
                              "Protocol",
                              "Edit zones",
                              "Clear zones",
                              "Danger zones: whole picture",
                              "Person hold (ms)",
                              "Save event clips",
                              "Clip before the event (s)",
                              "Clip after the event (s)",
                              "Longest clip (s)",
                              "General",
                              "Camera",
                              "Storage",
                              "Fleet",
                              "Danger zones",
                              "Detection and display",
                              "Disk space",
                              "Event clips"};
    QTest::newRow("English") << 1 << true << english << "Camera offline, reconnecting…"
                             << "An area needs at least three points";
}

void TestLanguage::dialogTexts() {
    QFETCH(int, language);
    QFETCH(bool, english);
    QFETCH(QStringList, expected);
    QFETCH(QString, offline);
    QFETCH(QString, fewPoints);
    // Declared before the dialog and therefore destroyed after it.
    QObject owner;
    QTranslator* translator = installLanguage(language, &owner);
    // The Chinese row expects a null translator, because the source texts are already Chinese.
    QCOMPARE(translator != nullptr, english);
    // tr() looks a text up when it is called, so the language has to be installed before the
    // dialog is built.
    TFormCameraPara dialog(nullptr);
    // The index counts from zero while the captions count from one: 1 gives "Camera 2 settings".
    dialog.showCameraPara(1);
    const QStringList texts = shownTexts(dialog);
    // QStringList::contains compares whole entries, so "Camera" is not satisfied by "Camera 2
    // settings".
    for (const QString& text : expected)
        QVERIFY2(texts.contains(text), qPrintable(text + " not in " + texts.join(" | ")));
    // This catches captions missing from the expected list: anything still in Chinese fails here.
    if (english) {
        for (const QString& text : texts)
            QVERIFY2(!hasChinese(text), qPrintable("untranslated: " + text));
    }
    dialog.close();
    QCOMPARE(TCameraView::tr("相机离线，正在重新连接…"), offline);
    // Texts drawn on the pane while zones are drawn.
    QCOMPARE(TZoneEditor::tr("区域至少需要三个点"), fewPoints);
    // Only the script is checked here, so the English wording may change freely.
    QCOMPARE(hasChinese(TZoneEditor::tr("区域的边不能相交，也不能在一条直线上")), !english);
    // The gaps in this text are ideographic spaces (U+3000), which hasChinese counts, so a
    // translation that keeps even one of them fails.
    QCOMPARE(hasChinese(TZoneEditor::tr("左键：加点　双击或回车：闭合区域　退格：删除上一点　Esc：取消　"
                                        "无点时回车或右键：完成")),
             !english);
}

ZKV_UI_TEST_MAIN(TestLanguage)
#include "tst_Language.moc"
