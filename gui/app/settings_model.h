// The settings model: the settings file of a merchant installation read into
// the sections of the setup definitions. Line n (1..17) of the file holds the
// values of section n in the order of that section's fields, each in double
// quotes and separated by commas; line 1 is stored scrambled. The engine reads
// the same file with its own reader, and one more line after the 17th (the
// card-server line) that no section describes: the model keeps such lines as
// they were read and writes them back unchanged.
#pragma once
#include <QString>
#include <QStringList>

#include "app/setup_definitions.h"

class QTextStream;

namespace nvx {

class CNorvalexSET : public CNXSetupDAT {
  public:
    // A line of the file as written holds at most this many characters, so
    // the plain line 1 at most half of it.
    static constexpr int kMaxLineLength = 2047;
    static constexpr int kSettingsLines = 17;

    CNorvalexSET() = default;
    CNorvalexSET(const QString& datPath, const QString& cdePath);
    CNorvalexSET(const QString& setPath, const QString& datPath, const QString& cdePath);
    CNorvalexSET(const CNorvalexSET& other);
    CNorvalexSET& operator=(const CNorvalexSET& other);
    ~CNorvalexSET() override = default;

    int LoadDefinitions(const QString& datPath, const QString& cdePath);
    // Reads the settings file when both definition files are loaded;
    // otherwise the loaded flag as it is.
    int Open(const QString& setPath);
    int Open(const QString& setPath, const QString& datPath, const QString& cdePath);
    int Read(const QString& setPath);
    int OpenArchive(QTextStream& archive);

    // The seventeen lines (and the lines that followed them when the file
    // was read) written beside the file and renamed over it. 0 and nothing
    // written while nothing is loaded, when a line would be longer than
    // kMaxLineLength, or when the file cannot be written.
    int Save(const QString& path);
    int SaveArchive(QTextStream& archive);
    int WriteListing(const QString& path) const;
    int WriteListingArchive(QTextStream& archive) const;

    // all: every field takes its default; otherwise only the empty fields
    // whose definition does not keep an empty value.
    void ResetValues(bool all);
    void Clear();
    int IsSetLoaded() const { return m_bSetLoaded; }
    int IsDatLoaded() const { return IsLoaded(); }
    int IsCdeLoaded() const { return m_cde.IsLoaded(); }

    QString Path() const { return m_strSetPath; }
    // The lines after the 17th of the file last read.
    const QStringList& FurtherLines() const { return m_furtherLines; }

    // The values of one settings line, split at commas outside double
    // quotes, every double quote removed; an empty line has no values.
    static QStringList SplitSettingsLine(const QString& line);
    // The seventeen lines as Save writes them (line 1 scrambled); false when
    // one is too long.
    bool ComposeLines(QStringList& lines) const;
    QStringList ListingLines() const;

  private:
    int ReadLines(QStringList lines);

    QString m_strSetPath;
    int m_bSetLoaded = 0;
    QStringList m_furtherLines;
};

// The settings variant of the hex scrambler over a line of the settings
// file (Windows-1252 bytes).
QString ScrambleSettingsLine(const QString& plain);
QString UnscrambleSettingsLine(const QString& scrambled);

}  // namespace nvx
