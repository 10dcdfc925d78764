// printf-style formatting of resource texts that can never go wrong at run
// time: each conversion of the format takes the next argument and formats it
// the way the conversion asks, whatever the argument's type (a number for %s
// is written as its decimal text, a text for %d is read as a number); a
// missing argument formats as empty text or zero, extra arguments are
// ignored. The resource checker of the build makes sure that the formats and
// their uses agree; this makes a disagreement harmless all the same.
#pragma once
#include <QList>
#include <QString>
#include <string>
#include <variant>

namespace nvx {

class FormatArg {
  public:
    FormatArg(const QString& s) : v_(s) {}
    FormatArg(const char* s) : v_(QString::fromLatin1(s)) {}
    FormatArg(const std::string& s);
    FormatArg(QChar c) : v_(QString(c)) {}
    FormatArg(char c) : v_(QString(QChar::fromLatin1(c))) {}
    FormatArg(int n) : v_(static_cast<long long>(n)) {}
    FormatArg(long n) : v_(static_cast<long long>(n)) {}
    FormatArg(long long n) : v_(n) {}
    FormatArg(unsigned n) : v_(static_cast<long long>(n)) {}
    FormatArg(unsigned long n) : v_(static_cast<long long>(n)) {}
    FormatArg(double d) : v_(d) {}

    bool IsText() const { return std::holds_alternative<QString>(v_); }
    QString AsText() const;
    long long AsInteger() const;
    double AsReal() const;

  private:
    std::variant<QString, long long, double> v_;
};

// The format with its conversions (%s %c %d %i %u %x %X %o %f %e %g %ld %lu
// %lld, flags, width and precision, %%) filled in order from the arguments.
// Any other character after "%" is written as it stands.
QString FormatText(const QString& format, const QList<FormatArg>& args);

// The number of conversions that take an argument, and the letters that
// name them ("s", "d", ...), in order. -1 for a format with a conversion
// this formatter does not know.
int CountConversions(const QString& format, QString* kinds = nullptr);

}  // namespace nvx
