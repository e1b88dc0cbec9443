#pragma once
// Texts handed to the utility library are 8-bit in the local code page; the sources hold
// them as UTF-8.

#include <ZKQBase.h>

#include <QCoreApplication>

#include <string>

namespace zkqipc {

inline std::string localText(const char* utf8) {
    return zkq::qstr2str(QString::fromUtf8(utf8));
}

// A user message, translated once when the library is loaded.
inline std::string preparedMessage(const char* context, const char* utf8) {
    return zkq::qstr2str(QCoreApplication::translate(context, utf8));
}

} // namespace zkqipc
