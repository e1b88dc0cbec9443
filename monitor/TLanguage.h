#pragma once

class QObject;
class QTranslator;

// Installs the interface translation for a language code of the run state (0 Chinese, the
// texts of the source; 1 English). Returns the installed translator, owned by owner and
// removed again when deleted, or null when the language needs none or it cannot be loaded.
QTranslator* installLanguage(int language, QObject* owner);
