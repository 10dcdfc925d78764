// The merchant table mrctable.gui in the start directory: the merchant list
// (each a four-character number followed by the name; the first is the
// current merchant) and, per merchant, the transactions chosen for each
// payment type's tabs.
//
// Layout, little-endian: the list (a count, then each text), then the
// choices (a count, then per pair the key as a text and the value as an
// object). A count is 16 bits, or 0xFFFF and 32 bits. A text is its length
// (one byte below 255; else 0xFF and 16 bits below 0xFFFE; else 0xFF,
// 0xFFFF and 32 bits) and its bytes. An object is a 16-bit tag and its
// data: the first object of the file has the new-class tag 0xFFFF, schema 1
// (16 bits), the length of the class name (16 bits) and "XActionsArray";
// each later one 0x8001 (the class, index 1); an object's data is its three
// lists of transaction codes, each a count and its texts.
#include <QFile>
#include <cerrno>
#include <cstring>

#include "app/debug_file.h"
#include "app/engine_text.h"
#include "app/file_utils.h"
#include "app/message_box.h"
#include "app/nvxgui32_app.h"
#include "app/profile.h"
#include "app/program_files.h"
#include "app/resources.h"
#include "mainwnd/main_frame.h"

namespace nvx {

namespace {

constexpr const char* kClassName = "XActionsArray";
constexpr uint16_t kNewClassTag = 0xFFFF;
constexpr uint16_t kClassTag = 0x8001;
constexpr uint16_t kNullTag = 0x0000;
constexpr uint16_t kSchema = 1;
constexpr int kMaxEntryLength = 44;
constexpr int kValidationAnswerLength = 255;
constexpr int kRemoteValidationLength = 10000;

class Writer {
  public:
    void U8(uint8_t v) { out_.append(static_cast<char>(v)); }
    void U16(uint16_t v) {
        U8(v & 0xFF);
        U8(v >> 8);
    }
    void U32(uint32_t v) {
        U16(v & 0xFFFF);
        U16(v >> 16);
    }
    void Count(qsizetype n) {
        if (n < 0xFFFF) {
            U16(static_cast<uint16_t>(n));
        } else {
            U16(0xFFFF);
            U32(static_cast<uint32_t>(n));
        }
    }
    void Text(const QString& text) {
        const std::string bytes = ToEngineText(text);
        const size_t n = bytes.size();
        if (n < 255) {
            U8(static_cast<uint8_t>(n));
        } else if (n < 0xFFFE) {
            U8(0xFF);
            U16(static_cast<uint16_t>(n));
        } else {
            U8(0xFF);
            U16(0xFFFF);
            U32(static_cast<uint32_t>(n));
        }
        out_.append(bytes.data(), static_cast<qsizetype>(n));
    }
    QByteArray out_;
};

class Reader {
  public:
    explicit Reader(const QByteArray& data) : data_(data) {}
    bool U8(uint8_t& v) {
        if (at_ >= data_.size()) return false;
        v = static_cast<uint8_t>(data_[at_++]);
        return true;
    }
    bool U16(uint16_t& v) {
        uint8_t a, b;
        if (!U8(a) || !U8(b)) return false;
        v = static_cast<uint16_t>(a | (b << 8));
        return true;
    }
    bool U32(uint32_t& v) {
        uint16_t a, b;
        if (!U16(a) || !U16(b)) return false;
        v = a | (static_cast<uint32_t>(b) << 16);
        return true;
    }
    // A count can never exceed the bytes left (every element takes one).
    bool Count(qsizetype& n) {
        uint16_t small;
        if (!U16(small)) return false;
        if (small != 0xFFFF) {
            n = small;
        } else {
            uint32_t large;
            if (!U32(large)) return false;
            n = large;
        }
        return n <= Left();
    }
    bool Text(QString& text) {
        uint8_t first;
        if (!U8(first)) return false;
        qsizetype n = first;
        if (first == 0xFF) {
            uint16_t mid;
            if (!U16(mid)) return false;
            n = mid;
            if (mid == 0xFFFF) {
                uint32_t large;
                if (!U32(large)) return false;
                n = large;
            }
        }
        if (n > Left()) return false;
        text = FromEngineText(data_.constData() + at_, static_cast<size_t>(n));
        at_ += n;
        return true;
    }
    qsizetype Left() const { return data_.size() - at_; }

  private:
    const QByteArray& data_;
    qsizetype at_ = 0;
};

bool ReadLists(Reader& r, XActionsArray& a) {
    for (int list = 0; list < 3; ++list) {
        qsizetype n = 0;
        if (!r.Count(n)) return false;
        for (qsizetype i = 0; i < n; ++i) {
            QString code;
            if (!r.Text(code)) return false;
            a.Add(list, code);
        }
    }
    return true;
}

}  // namespace

QByteArray WriteMerchantTable(const QStringList& merchants, const XActionsMap& actions) {
    Writer w;
    w.Count(merchants.size());
    for (const QString& m : merchants) w.Text(m);
    const QStringList keys = actions.Keys();
    w.Count(keys.size());
    bool first = true;
    for (const QString& key : keys) {
        w.Text(key);
        if (first) {
            w.U16(kNewClassTag);
            w.U16(kSchema);
            w.U16(static_cast<uint16_t>(qstrlen(kClassName)));
            w.out_.append(kClassName);
            first = false;
        } else {
            w.U16(kClassTag);
        }
        const XActionsArray* a = actions.Find(key);
        for (int list = 0; list < 3; ++list) {
            const int n = a ? a->GetCount(list) : 0;
            w.Count(n);
            for (int i = 0; i < n; ++i) w.Text(a->GetAt(list, i));
        }
    }
    return w.out_;
}

bool ReadMerchantTable(const QByteArray& data, QStringList& merchants, XActionsMap& actions) {
    merchants.clear();
    actions.RemoveAllArrays();
    Reader r(data);
    qsizetype n = 0;
    if (!r.Count(n)) return false;
    for (qsizetype i = 0; i < n; ++i) {
        QString m;
        if (!r.Text(m)) return false;
        merchants.append(m);
    }
    if (!r.Count(n)) return false;
    bool classSeen = false;
    // Objects in the order they appear, for a reference to one seen before
    // (index 2 is the first object: the class took index 1).
    QList<QString> objectKeys;
    for (qsizetype i = 0; i < n; ++i) {
        QString key;
        uint16_t tag;
        if (!r.Text(key) || !r.U16(tag)) return false;
        if (tag == kNullTag) continue;
        if (tag == kNewClassTag) {
            uint16_t schema, length;
            if (classSeen || !r.U16(schema) || !r.U16(length) || schema != kSchema ||
                length != qstrlen(kClassName) || r.Left() < length)
                return false;
            QString name;
            for (int c = 0; c < length; ++c) {
                uint8_t b = 0;
                if (!r.U8(b)) return false;
                name += QChar(b);
            }
            if (name != QLatin1String(kClassName)) return false;
            classSeen = true;
        } else if (tag == kClassTag) {
            if (!classSeen) return false;
        } else if (tag >= 2 && tag < 0x7FFF) {
            // An object seen before: this merchant has the same lists. They
            // replace what the key held, as a key read in full does; adding
            // them would let a damaged file that names an object again under
            // its own key double it on every mention until memory runs out.
            const qsizetype index = tag - 2;
            if (index >= objectKeys.size()) return false;
            const XActionsArray* from = actions.Find(objectKeys[index]);
            const XActionsArray same = from ? *from : XActionsArray();
            *actions.GetOrCreate(key) = same;
            continue;
        } else {
            return false;
        }
        if (actions.Find(key)) actions.Remove(key);
        if (!ReadLists(r, *actions.GetOrCreate(key))) return false;
        objectKeys.append(key);
    }
    return r.Left() == 0;
}

QString CMainFrame::MerchantTablePath() const {
    QString dir = m_strStartDir;
    if (!dir.endsWith('/')) dir += '/';
    return dir + kMerchantTableName;
}

void CMainFrame::LoadMerchantTable() {
    m_arrMerchants.clear();
    bool loaded = false;
    QFile file(MerchantTablePath());
    if (file.open(QIODevice::ReadOnly)) {
        loaded = ReadMerchantTable(file.readAll(), m_arrMerchants, m_mapMerchantActions);
        if (!loaded) {
            LogProgramEvent(QStringLiteral("Merchant table %1 is damaged; it is read as absent")
                                .arg(file.fileName()));
            m_arrMerchants.clear();
            m_mapMerchantActions.RemoveAllArrays();
        }
    }
    if (!loaded || m_arrMerchants.isEmpty()) {
        m_arrMerchants = {PlaceholderMerchant()};
        QStringList stored;
        if (ReadProfileList(StringId(11630), StringId(11633), StringId(11632), stored) > 0) {
            for (qsizetype i = stored.size() - 1; i >= 0; --i) {
                const QString e = stored[i].trimmed();
                if (e.size() > 4)
                    stored[i] = e.left(kMaxEntryLength);
                else
                    stored.removeAt(i);
            }
            for (qsizetype i = 0; i < stored.size(); ++i)
                for (qsizetype j = stored.size() - 1; j > i; --j)
                    if (stored[j].left(4).compare(stored[i].left(4), Qt::CaseInsensitive) == 0)
                        stored.removeAt(j);
            m_arrMerchants.append(stored);
        }
    }
    m_strMerchantNumber = m_arrMerchants[0].left(4);
    m_strMerchantName = m_arrMerchants[0].mid(4);
}

void CMainFrame::SaveMerchantTable() {
    if (m_arrMerchants.isEmpty()) return;
    for (const QString& key : m_mapMerchantActions.Keys()) {
        bool listed = false;
        for (const QString& m : m_arrMerchants)
            if (m.left(4).compare(key, Qt::CaseInsensitive) == 0) listed = true;
        if (!listed) {
            if (m_pMerchantActions == m_mapMerchantActions.Find(key)) m_pMerchantActions = nullptr;
            m_mapMerchantActions.Remove(key);
        }
    }
    // Written beside the old table and renamed over it: a failure leaves
    // the old table whole, and a link under its name is refused.
    const QByteArray data = WriteMerchantTable(m_arrMerchants, m_mapMerchantActions);
    if (!ReplaceFileWhole(MerchantTablePath(), data)) {
        const int error = errno;
        ShowMessageBox(ResString(13452) + QString::fromLocal8Bit(std::strerror(error)).left(255));
    }
}

int CMainFrame::ValidateMerchants() {
    if (!m_bMultiMerchant || m_arrMerchants.isEmpty() || !m_pApp) return 0;
    SetStatusPane(ResString(12120));
    QStringList accepted, refused;
    m_mapMerchantNames.clear();
    QString remoteAnswer;
    for (qsizetype i = 0; i < m_arrMerchants.size(); ++i) {
        const QString entry = m_arrMerchants[i];
        const QString number = entry.left(4).toLower();
        // The list's end marker is no merchant: the engine is not asked
        // about it, and it stays last.
        if (entry == PlaceholderMerchant() && !m_bRemoteMode) {
            refused.append(entry);
            continue;
        }
        QString line;
        if (m_bRemoteMode) {
            if (i == 0) {
                QString lines;
                for (const QString& m : m_arrMerchants) lines += "\"US\",\"" + m.left(4) + "\"\n";
                if (m_pApp->ProcessRequest(lines, remoteAnswer, kRemoteValidationLength, false,
                                           true, false) != 0) {
                    SetStatusPane(ResString(11842));
                    return 0;
                }
            }
            const qsizetype nl = remoteAnswer.indexOf('\n');
            if (nl >= 0) {
                line = remoteAnswer.left(nl);
                remoteAnswer = remoteAnswer.mid(nl + 1);
            }
        } else if (m_pApp->ProcessRequest("\"US\",\"" + number + "\"", line,
                                          kValidationAnswerLength, false, false, false) != 0) {
            ShowMessageBox(ResString(12121));
            SetStatusPane(ResString(11842));
            return 0;
        }
        line = line.trimmed();
        if (line.size() > 1 && line.startsWith('Y')) {
            const QString name = line.mid(1);
            accepted.append(number + name);
            m_mapMerchantNames.insert(number, name);
        } else {
            refused.append(number + entry.mid(4));
        }
    }
    SetStatusPane(ResString(11842));
    m_arrMerchants = accepted + refused;
    if (accepted.isEmpty()) return 0;
    m_strMerchantNumber = accepted.first().left(4);
    m_strMerchantName = accepted.first().mid(4);
    return 1;
}

}  // namespace nvx
