/*
 * Reads, holds and writes the settings file: one line of quoted, comma-separated values per
 * section, the first line scrambled. The definitions must be loaded first, because a value has no
 * name in the file and finds its field by position alone. A read sets the fields to their
 * defaults, lays the file's values over them and then fills blanks that may not stay blank. Lines
 * after the sections are carried along and written back unchanged. The loaded flag ties the two
 * ends together: saving is refused until a read has succeeded.
 */
#include "app/settings_model.h"

#include <QFile>
#include <QTextStream>

#include "app/engine_text.h"
#include "app/file_utils.h"
#include "crypt/hex_crypt.h"

namespace nvx {

namespace {

constexpr int kListingLabelWidth = 30;

}  // namespace

QString ScrambleSettingsLine(const QString& plain) {
    // This and UnscrambleSettingsLine are a pair: the cipher argument and the text conversions
    // must stay the same in both, or saved files can no longer be read.
    return FromEngineText(CHexCrypt(2).Encode(true, ToEngineText(plain)));
}

QString UnscrambleSettingsLine(const QString& scrambled) {
    return FromEngineText(CHexCrypt(2).Decode(true, ToEngineText(scrambled)));
}

CNorvalexSET::CNorvalexSET(const QString& datPath, const QString& cdePath) {
    LoadDefinitions(datPath, cdePath);
}

CNorvalexSET::CNorvalexSET(const QString& setPath, const QString& datPath, const QString& cdePath) {
    LoadDefinitions(datPath, cdePath);
    Read(setPath);
}

CNorvalexSET::CNorvalexSET(const CNorvalexSET& other)
    : CNXSetupDAT(other), m_bSetLoaded(other.m_bSetLoaded), m_furtherLines(other.m_furtherLines) {}

CNorvalexSET& CNorvalexSET::operator=(const CNorvalexSET& other) {
    // Without this check, Clear would wipe the very object about to be copied.
    if (this == &other) return *this;
    Clear();
    CNXSetupDAT::operator=(other);
    m_bSetLoaded = other.m_bSetLoaded;
    m_furtherLines = other.m_furtherLines;
    return *this;
}

int CNorvalexSET::LoadDefinitions(const QString& datPath, const QString& cdePath) {
    return Load(datPath, cdePath);
}

int CNorvalexSET::Open(const QString& setPath) {
    // Without definitions nothing is read and the answer is the flag as it stood, which an earlier
    // read may have set.
    if (!IsDatLoaded() || !IsCdeLoaded()) return m_bSetLoaded;
    return Read(setPath);
}

int CNorvalexSET::Open(const QString& setPath, const QString& datPath, const QString& cdePath) {
    if (!LoadDefinitions(datPath, cdePath)) return m_bSetLoaded;
    return Read(setPath);
}

int CNorvalexSET::Read(const QString& setPath) {
    if (!IsDatLoaded() || !IsCdeLoaded()) return 0;
    m_strSetPath = setPath;
    QStringList lines;
    // On failure the values of an earlier read stay, but the cleared flag keeps Save from writing
    // them.
    m_bSetLoaded = ReadTextFile(setPath, lines);
    if (!m_bSetLoaded) return 0;
    return ReadLines(lines);
}

int CNorvalexSET::OpenArchive(QTextStream& archive) {
    if (!IsDatLoaded() || !IsCdeLoaded()) return m_bSetLoaded;
    // Only a stream on a file has a name to remember; with any other the path stays as it was.
    if (auto* file = qobject_cast<QFile*>(archive.device())) m_strSetPath = file->fileName();
    QStringList lines;
    m_bSetLoaded = ReadArchiveLines(archive, lines);
    if (!m_bSetLoaded) return 0;
    return ReadLines(lines);
}

QStringList CNorvalexSET::SplitSettingsLine(const QString& line) {
    QStringList values;
    if (line.isEmpty()) return values;
    QString current;
    bool quoted = false;
    for (QChar c : line) {
        // Quotes only switch the meaning of commas and are dropped, so a value cannot hold one.
        // The line "a,b","",c gives three values: a,b, then an empty one, then c.
        if (c == '"') {
            quoted = !quoted;
        } else if (c == ',' && !quoted) {
            values.append(current);
            current.clear();
        } else {
            current.append(c);
        }
    }
    values.append(current);
    return values;
}

int CNorvalexSET::ReadLines(QStringList lines) {
    // Defaults go in first, so that fields beyond the end of a short line, or of a missing one,
    // still have a value.
    ResetValues(true);
    // A line longer than a line may be is taken up to that length; the rest
    // of it is dropped and the following lines keep their sections.
    for (QString& line : lines)
        if (line.size() > kMaxLineLength) line.truncate(kMaxLineLength);
    for (int i = 0; i < lines.size() && i <= kSettingsLines; ++i) {
        const QString line = i == 0 ? UnscrambleSettingsLine(lines.at(0)) : lines.at(i);
        SetupSection* section = MutableSection(i + 1);
        if (!section) continue;
        const QStringList values = SplitSettingsLine(line);
        // Values beyond the section's last field are ignored, and fields beyond the last value
        // keep their default and stay unmarked.
        for (int j = 0; j < values.size() && j < section->fields.size(); ++j) {
            section->fields[j].value = values.at(j);
            section->fields[j].readFromFile = 1;
        }
    }
    m_furtherLines = lines.mid(kSettingsLines);
    // This second pass must follow the overlay: it replaces blanks that came from the file.
    ResetValues(false);
    return m_bSetLoaded;
}

void CNorvalexSET::ResetValues(bool all) {
    for (int s = kFirstSection; s <= kLastSection; ++s) {
        for (CNXSetupField& f : m_sections[s].fields) {
            // The default comes from the definition of the same name. In the second pass a
            // negative number4 lets a blank stand: with -1 an empty value stays empty, with 0 it
            // gets the default. The full reset ignores number4.
            const CNXSetupField* d = m_cde.FindFieldDefinition(f.name);
            if (all) {
                f.value = d ? d->value : QString();
            } else if (f.value.isEmpty() && (d ? d->number4 : f.number4) >= 0) {
                f.value = d ? d->value : QString();
            }
        }
    }
}

void CNorvalexSET::Clear() {
    for (int i = 0; i <= kLastSection; ++i) m_sections[i] = SetupSection{};
    m_cde.Clear();
    m_bSetLoaded = 0;
    m_furtherLines.clear();
}

bool CNorvalexSET::ComposeLines(QStringList& lines) const {
    lines.clear();
    for (int s = kFirstSection; s <= kLastSection; ++s) {
        QString line;
        const auto& fields = m_sections[s].fields;
        for (int j = 0; j < fields.size(); ++j) {
            if (j > 0) line += ',';
            // The quotes keep commas inside a value from splitting it on reading. A section
            // without fields still gives an empty line, so later sections keep their places.
            line += '"' + fields.at(j).value + '"';
        }
        if (s == 1) line = ScrambleSettingsLine(line);
        // Measured after scrambling, since that is the form in the file and the form ReadLines
        // cuts. Refusing here avoids writing a line that would come back shortened.
        if (line.size() > kMaxLineLength) return false;
        lines.append(line);
    }
    return true;
}

int CNorvalexSET::Save(const QString& path) {
    if (!m_bSetLoaded) return 0;
    QStringList lines;
    // All lines are composed before the file is touched, so a line that is too long leaves the old
    // file as it was.
    if (!ComposeLines(lines)) return 0;
    lines += m_furtherLines;
    return ReplaceTextFile(path, lines);
}

int CNorvalexSET::SaveArchive(QTextStream& archive) {
    if (!m_bSetLoaded) return 0;
    QStringList lines;
    if (!ComposeLines(lines)) return 0;
    lines += m_furtherLines;
    return WriteArchiveLines(archive, 1, lines);
}

QStringList CNorvalexSET::ListingLines() const {
    QStringList out;
    for (int s = kFirstSection; s <= kLastSection; ++s) {
        out.append(m_sections[s].name);
        out.append(QString());
        for (const CNXSetupField& f : m_sections[s].fields) {
            QString label = f.label.trimmed() + ':';
            // "Port" becomes "Port:" and 25 blanks, so values line up in column 31. A longer label
            // is kept whole and its value follows directly.
            if (label.size() < kListingLabelWidth)
                label = label.leftJustified(kListingLabelWidth, ' ');
            out.append(label + f.value);
        }
        out.append(QString());
    }
    return out;
}

int CNorvalexSET::WriteListing(const QString& path) const {
    // The loaded flag is not asked here, so a listing made before a read shows the fields as they
    // stand.
    return WriteTextFile(path, 1, ListingLines());
}

int CNorvalexSET::WriteListingArchive(QTextStream& archive) const {
    return WriteArchiveLines(archive, 1, ListingLines());
}

}  // namespace nvx
