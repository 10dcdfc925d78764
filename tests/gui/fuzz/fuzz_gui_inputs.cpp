// Feeds arbitrary bytes to the graphical program's readers of outside input:
// magnetic tracks (payment and identity cards), engine answers and stored
// lines read by field, values checked for import, the command line, typed
// amounts and the split lines of its own files. The first byte picks the
// reader, the second a field number or type; nothing may read past a text.
#include <cstddef>
#include <cstdint>

#include "app/engine_text.h"
#include "app/line_fields.h"
#include "app/nvxgui32_app.h"
#include "app/split_array.h"
#include "forms/card_swipe.h"
#include "forms/field_exchange.h"
#include "forms/form_model.h"
#include "forms/request_checker.h"

using namespace nvx;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    const int which = data[0] % 7;
    const int arg = data[1];
    const QString text = FromEngineText(reinterpret_cast<const char*>(data + 2), size - 2);
    switch (which) {
        case 0: {
            CardSwipeData s;
            const QStringList tracks = text.split('\n');
            s.track1 = tracks.value(0);
            s.track2 = tracks.value(1);
            s.track3 = tracks.value(2);
            s.Parse();
            (void)s.GetExpiry();
            break;
        }
        case 1: {
            IdSwipeData id;
            const QStringList tracks = text.split('\n');
            for (int i = 0; i < 3; ++i) id.fields[IdSwipeData::Track1 + i] = tracks.value(i);
            id.Parse();
            (void)id.GetBirthDate();
            (void)id.GetExpiry();
            break;
        }
        case 2:
            (void)GetQuotedField(text, arg % 32 - 1, arg & 1);
            (void)SetQuotedField(text, arg % 32 - 1, QStringLiteral("X"));
            break;
        case 3: {
            FieldInfo f;
            const char* tags[] = {"ACT", "EXP", "ZP1", "ZIP", "SUM",
                                  "RER", "AMT", "CMX", "ADD", "XYZ"};
            f.tag = QString::fromLatin1(tags[arg % 10]);
            f.fieldType = arg % 17;
            f.minLength = static_cast<int16_t>(arg % 5);
            f.maxLength = static_cast<int16_t>(arg % 40);
            f.required = arg & 1;
            NVXAnalysis* checker = NVXAnalysis::GetInstance();
            checker->amountMode = arg % 4;
            checker->dateFormat = arg % 3;
            checker->amountLimit = 100000.0;
            (void)checker->CheckQuotedValue(text, &f);
            break;
        }
        case 4: {
            CNVXgui32App app;
            (void)app.ParseCommandLine(text);
            break;
        }
        case 5:
            (void)AmountTextToDouble(text);
            (void)CheckAmountText(text, arg % 5);
            (void)FormatNumber(AmountTextToDouble(text), arg % 6);
            break;
        default: {
            const QList<int> listed{0, arg % 8};
            (void)CSplitArray(text, QStringLiteral(","));
            (void)CSplitArray(text, QStringLiteral(","), QStringLiteral("\""));
            (void)CSplitArray(text, QStringLiteral(","), QStringLiteral("\""), &listed);
            QString path = text;
            NormalizePath(path);
            break;
        }
    }
    return 0;
}
