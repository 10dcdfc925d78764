// The engine and the program's data files speak bytes in the Windows-1252
// code page; the windows speak Unicode. Every text crosses between the two
// here and nowhere else.
//
// The conversion is lossless for bytes: every byte 0..255 has a character
// (the five bytes that Windows-1252 leaves unassigned map to the C1 control
// characters of the same number), so a value read from the engine and written
// back is the same bytes. A character that the code page cannot hold becomes
// "?" on the way to the engine.
#pragma once
#include <QByteArray>
#include <QString>
#include <string>

namespace nvx {

QString FromEngineText(const char* bytes, size_t length);
QString FromEngineText(const std::string& bytes);
QString FromEngineText(const QByteArray& bytes);

std::string ToEngineText(const QString& text);
QByteArray ToEngineBytes(const QString& text);

}  // namespace nvx
