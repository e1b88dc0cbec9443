/*
 * Loads the English texts from the built-in resources for code 1; any other code keeps the source
 * texts.
 */
#include "TLanguage.h"

#include <zkvFunctions.h>

#include <QCoreApplication>
#include <QTranslator>

QTranslator* installLanguage(int language, QObject* owner) {
    if (language != 1) return nullptr;
    auto* translator = new QTranslator(owner);
    if (!translator->load(":/translations/zkvmonitor_en.qm") ||
        !QCoreApplication::installTranslator(translator)) {
        zkv::APPshowMessage("English interface texts cannot be loaded; showing Chinese", zkv::LK_FAILURE);
        // Freed now, or it would stay with owner unused.
        delete translator;
        return nullptr;
    }
    return translator;
}
